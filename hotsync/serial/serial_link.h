// The two ends of a serial connection, over a byte stream (a serial port, or TCP to an
// emulator's redirected port): the CMP opening (cmp_packet.h) with its switch of speed, then
// Desktop Link messages as PADP messages (padp_endpoint.h). They offer what the NetSync links
// of hotsync/netsync/link.h offer (a request exchanged for its answer; a request received and
// answered), so that the Desktop Link layer above can run over either.
//
// Every wait is bounded: a fragment is sent at most PadpOptions::maxSends times, each waiting
// ackTimeout (and its time on the line) for the acknowledgement, and a message is awaited at
// most timeout after the last sign of the other side (a fragment of it or a tickle).
#ifndef HOTSYNC_SERIAL_SERIAL_LINK_H_
#define HOTSYNC_SERIAL_SERIAL_LINK_H_

#include <chrono>
#include <cstdint>

#include "hotsync/netsync/transport.h"
#include "hotsync/serial/cmp_packet.h"
#include "hotsync/serial/padp_endpoint.h"
#include "hotsync/serial/slp_channel.h"
#include "util/status.h"

namespace hotsync::serial {

// The speed of the line under a link; the serial port's transport has one, a TCP connection
// none (a link without one leaves the speed as it is).
class LineSpeedControl {
 public:
  virtual ~LineSpeedControl() = default;
  // Waits until every byte written has left (at most until the deadline), then switches to
  // the speed (bits per second).
  virtual vornsync::Status SwitchSpeed(uint32_t bitsPerSecond, Deadline deadline) = 0;
};

struct SerialLinkOptions {
  PadpOptions padp;
  // The desktop: the fastest speed it offers (`--baud`); the handheld: the fastest it says it
  // can do in its wake-up.
  uint32_t maxSpeed = kCmpDefaultMaxSpeed;
  // How long a message is awaited after the last sign of the other side.
  std::chrono::milliseconds timeout{30000};
  // How long the desktop waits after a switch of speed before its first request: the
  // handheld switches once its acknowledgement of the init has left, a little later.
  std::chrono::milliseconds speedSettle{50};
  // The handheld: whether its wake-up offers PADP's long form.
  bool offerLongForm = true;
};

// What went over the line, for figures and tests.
struct SerialLinkCounts {
  PadpCounts padp;
  SlpChannelCounts line;
  SlpDecodeCounts decoded;
};

class SerialDesktopLink {
 public:
  // The transport (and speed, which may be null) stay the caller's and outlive the link.
  SerialDesktopLink(netsync::Transport* transport, LineSpeedControl* speed,
                    SerialLinkOptions options = {});

  // Waits until the deadline for the handheld's wake-up, answers it with the init (or with an
  // abort for a handheld of another version: Invalid), and switches the line's speed.
  vornsync::Status Open(Deadline deadline);
  // Sends the request under the next transaction id and receives its answer. Invalid before
  // the opening.
  vornsync::Status Exchange(const Bytes& request, Bytes* answer);
  // A tickle, for a handheld that waits while the desktop works.
  vornsync::Status KeepAlive();

  // The id of the last request sent (0 before the first).
  uint8_t lastTransactionId() const { return lastId_; }
  const CmpPacket& wakeUp() const { return wakeUp_; }
  const CmpPacket& init() const { return init_; }
  // The line's speed after the opening (kCmpInitialSpeed before).
  uint32_t speed() const { return speed_; }
  SerialLinkCounts counts() const;

 private:
  SlpChannel channel_;
  PadpEndpoint padp_;
  LineSpeedControl* speedControl_;
  SerialLinkOptions options_;
  bool open_ = false;
  uint8_t lastId_ = 0;
  uint32_t speed_ = kCmpInitialSpeed;
  CmpPacket wakeUp_;
  CmpPacket init_;
};

class SerialHandheldLink {
 public:
  SerialHandheldLink(netsync::Transport* transport, LineSpeedControl* speed,
                     SerialLinkOptions options = {});

  // Sends the wake-up until the desktop acknowledges it (at most until the deadline), takes
  // its init and switches the line's speed. An IoError for the desktop's abort.
  vornsync::Status Open(Deadline deadline);
  // Receives the next request, waiting at most the timeout after the desktop's last sign (or
  // until the deadline given). Invalid before the opening.
  vornsync::Status ReceiveRequest(Bytes* request);
  vornsync::Status ReceiveRequest(Deadline deadline, Bytes* request);
  // Answers the last request received, under its id; Invalid before any request or twice.
  vornsync::Status SendAnswer(const Bytes& answer);
  // A tickle, for a desktop that waits while the handheld works.
  vornsync::Status KeepAlive();

  uint8_t requestTransactionId() const { return requestId_; }
  const CmpPacket& wakeUp() const { return wakeUp_; }
  const CmpPacket& init() const { return init_; }
  uint32_t speed() const { return speed_; }
  SerialLinkCounts counts() const;

 private:
  SlpChannel channel_;
  PadpEndpoint padp_;
  LineSpeedControl* speedControl_;
  SerialLinkOptions options_;
  bool open_ = false;
  uint8_t requestId_ = 0;
  bool answerDue_ = false;
  uint32_t speed_ = kCmpInitialSpeed;
  CmpPacket wakeUp_;
  CmpPacket init_;
};

}  // namespace hotsync::serial

#endif  // HOTSYNC_SERIAL_SERIAL_LINK_H_
