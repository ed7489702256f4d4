// PADP, the reliable messages of the serial link: a message goes out as fragments of at most
// 1,024 bytes (padp_fragment.h), one serial link packet each under the message's transaction
// id, and each fragment is sent again until the other side acknowledges it, at most a bounded
// number of times. A receiver acknowledges every fragment it takes, and again every repeat of
// one it took (whose acknowledgement was lost), so the sender moves on; it takes a fragment
// only in order, and a message only whole.
//
// The two sides differ in who numbers the messages:
//  - the desktop sends each request under a new id and takes only the answer under that id;
//  - the handheld answers under the request's id, and takes as a new request anything but a
//    repeat of the last message it received.
// The answer itself stands for a lost acknowledgement of a message's last fragment: a desktop
// waiting for it that receives the start of the answer (or a handheld that receives the next
// request) knows the message arrived, and keeps the packet for the next Receive.
//
// Acknowledgements take the form each side was recorded using: the desktop's are marked first
// and last and use the short form unless the size needs four bytes; the handheld's repeat the
// fragment's first and last flags and use the long form once both sides took it. Likewise the
// handheld sends its messages in the long form once agreed, the desktop only a message that
// needs it (above 65,535 bytes).
//
// A tickle keeps a waiting receiver from giving up; none is acknowledged.
#ifndef HOTSYNC_SERIAL_PADP_ENDPOINT_H_
#define HOTSYNC_SERIAL_PADP_ENDPOINT_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "hotsync/netsync/packet.h"
#include "hotsync/serial/padp_fragment.h"
#include "hotsync/serial/slp_channel.h"
#include "util/status.h"

namespace hotsync::serial {

enum class PadpRole { kDesktop, kHandheld };

struct PadpOptions {
  // How long a sender waits for a fragment's acknowledgement before it sends the fragment
  // again, besides the time that the fragment and the acknowledgement take on the line.
  std::chrono::milliseconds ackTimeout{2000};
  // How many times a fragment is sent at most before the link counts as lost.
  int maxSends = 10;
  // The largest fragment sent: kPadpMaxFragment, or less for a peer that wants less.
  size_t maxFragment = kPadpMaxFragment;
  // The largest message taken; a larger one is acknowledged with the no-memory flag, as a
  // handheld does, and refused.
  uint32_t maxMessage = netsync::kMaxPayloadSize;
};

struct PadpCounts {
  uint64_t messagesSent = 0;
  uint64_t messagesReceived = 0;
  uint64_t bytesSent = 0;      // of the messages
  uint64_t bytesReceived = 0;  // of the messages
  uint64_t fragmentsSent = 0;  // resends included
  uint64_t fragmentsResent = 0;
  uint64_t acksSent = 0;
  uint64_t repeatsAcknowledged = 0;   // fragments that came again and were acknowledged again
  uint64_t acksTakenFromAnswers = 0;  // lost acknowledgements that the next message stood for
  uint64_t ticklesReceived = 0;
  uint64_t packetsIgnored = 0;  // of no use where they came (stale acknowledgements, ...)
};

class PadpEndpoint {
 public:
  // REQUIRES: channel outlives the endpoint.
  PadpEndpoint(SlpChannel* channel, PadpRole role, PadpOptions options = {});

  // Whether both sides took the long form at the opening.
  void set_longFormAgreed(bool agreed) { longFormAgreed_ = agreed; }
  bool longFormAgreed() const { return longFormAgreed_; }
  // The line's speed in bits per second, for the time a fragment takes on it; 0 for a line
  // without one (a TCP connection).
  void set_lineSpeed(uint32_t bitsPerSecond) { lineSpeed_ = bitsPerSecond; }

  // Sends the message under the id, each fragment at most maxSends times and never after
  // until. An IoError when no acknowledgement came (or the transport failed), TimedOut when
  // until passed first, TooLarge when the receiver has no memory for it or it needs the long
  // form that was not agreed.
  vornsync::Status Send(uint8_t transactionId, const uint8_t* data, size_t size, int maxSends,
                        Deadline until);
  vornsync::Status Send(uint8_t transactionId, const Bytes& message) {
    return Send(transactionId, message.data(), message.size(), options_.maxSends, Deadline::max());
  }

  // Receives the next message into *message and its id into *transactionId: the desktop the
  // one under answering, the handheld (answering empty) any but a repeat. Gives up
  // (TimedOut) when quiet passes without a fragment of it or a tickle, or at until; Corrupt
  // for a message whose fragments do not add up to its size, TooLarge for one above
  // maxMessage.
  vornsync::Status Receive(std::optional<uint8_t> answering, std::chrono::milliseconds quiet,
                           Deadline until, Bytes* message, uint8_t* transactionId);

  // A keep-alive for a receiver that waits on this side.
  vornsync::Status SendTickle(uint8_t transactionId);

  const PadpCounts& counts() const { return counts_; }
  const PadpOptions& options() const { return options_; }

 private:
  // Sends one fragment until it is acknowledged.
  vornsync::Status SendFragment(const SlpPacket& packet, const PadpHeader& header, bool last,
                                int maxSends, Deadline until);
  vornsync::Status Acknowledge(uint8_t transactionId, const PadpHeader& fragment,
                               uint8_t extraFlags);
  // A data fragment of the last message received, which came again.
  bool IsRepeat(const SlpPacket& packet) const {
    return haveLast_ && packet.transactionId == lastId_;
  }
  // The time that bytes take on the line at its speed.
  std::chrono::microseconds LineTime(size_t bytes) const;

  SlpChannel* channel_;
  PadpRole role_;
  PadpOptions options_;
  bool longFormAgreed_ = false;
  uint32_t lineSpeed_ = 0;
  std::optional<SlpPacket> pending_;  // the start of the next message, come early
  bool haveLast_ = false;
  uint8_t lastId_ = 0;  // of the last message received
  Bytes body_;          // the fragment being sent
  PadpCounts counts_;
};

}  // namespace hotsync::serial

#endif  // HOTSYNC_SERIAL_PADP_ENDPOINT_H_
