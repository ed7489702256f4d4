// The two ends of a NetSync connection, each keeping the transaction id rules of packet.h:
// the desktop numbers its requests and accepts only an answer that carries the number; the
// handheld answers each request with the request's number.
#ifndef HOTSYNC_NETSYNC_LINK_H_
#define HOTSYNC_NETSYNC_LINK_H_

#include <chrono>
#include <cstdint>

#include "hotsync/netsync/packet.h"
#include "hotsync/netsync/transport.h"

namespace hotsync::netsync {

struct LinkOptions {
  // How long one read or write of a packet may take.
  std::chrono::milliseconds timeout{30000};
  uint32_t maxPayload = kMaxPayloadSize;
};

class DesktopLink {
 public:
  // The transport stays the caller's and must outlive the link.
  explicit DesktopLink(Transport* transport, LinkOptions options = {})
      : transport_(transport), options_(options) {}

  // Sends the request under the next transaction id and reads its answer. Corrupt when the
  // answer carries another id.
  vornsync::Status Exchange(const Bytes& request, Bytes* answer);
  // Reads a packet that answers no request (the handheld's first one); its id in *id.
  vornsync::Status ReceiveUnrequested(Bytes* payload, uint8_t* id);

  // The id of the last request sent (0 before the first).
  uint8_t lastTransactionId() const { return lastId_; }
  Transport* transport() { return transport_; }

 private:
  Transport* transport_;
  LinkOptions options_;
  uint8_t lastId_ = 0;
};

class HandheldLink {
 public:
  explicit HandheldLink(Transport* transport, LinkOptions options = {})
      : transport_(transport), options_(options) {}

  // Sends a packet that answers no request (the first of the opening), id 0xFF.
  vornsync::Status SendUnrequested(const Bytes& payload);
  // Reads the next request, waiting at most the timeout (or until the deadline given).
  vornsync::Status ReceiveRequest(Bytes* request);
  vornsync::Status ReceiveRequest(Deadline deadline, Bytes* request);
  // Answers the last request read, under its id; Invalid before any request or twice.
  vornsync::Status SendAnswer(const Bytes& answer);

  uint8_t requestTransactionId() const { return requestId_; }
  Transport* transport() { return transport_; }

 private:
  Transport* transport_;
  LinkOptions options_;
  uint8_t requestId_ = 0;
  bool answerDue_ = false;
};

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_LINK_H_
