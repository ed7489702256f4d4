#include "hotsync/serial/serial_link.h"

#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "hotsync/netsync/packet.h"

namespace hotsync::serial {

using vornsync::Status;

namespace {

std::string VersionText(const CmpPacket& packet) {
  return std::to_string(packet.majorVersion) + "." + std::to_string(packet.minorVersion);
}

Deadline After(std::chrono::milliseconds wait) { return netsync::DeadlineIn(wait); }

// The time left until the deadline, for a wait that may take all of it.
std::chrono::milliseconds Until(Deadline deadline) {
  const Clock::duration left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

SerialLinkCounts CountsOf(const PadpEndpoint& padp, const SlpChannel& channel) {
  return {padp.counts(), channel.counts(), channel.decodeCounts()};
}

}  // namespace

SerialDesktopLink::SerialDesktopLink(netsync::Transport* transport, LineSpeedControl* speed,
                                     SerialLinkOptions options)
    : channel_(transport),
      padp_(&channel_, PadpRole::kDesktop, options.padp),
      speedControl_(speed),
      options_(options) {
  // A line with a speed starts at the speed of every opening.
  if (speedControl_ != nullptr) padp_.set_lineSpeed(kCmpInitialSpeed);
}

Status SerialDesktopLink::Open(Deadline deadline) {
  Bytes message;
  uint8_t id = 0;
  for (;;) {
    // Whatever comes before the wake-up (a desktop may find a line that still carries the end
    // of another session) is passed over. The handheld may come at any time until the
    // deadline.
    Status status = padp_.Receive(std::nullopt, Until(deadline), deadline, &message, &id);
    if (!status.ok()) return status.WithContext("waiting for the handheld's wake-up: ");
    if (DecodeCmpPacket(message.data(), message.size(), &wakeUp_).ok() &&
        wakeUp_.type == kCmpWakeUp) {
      break;
    }
  }
  init_ = DesktopAnswer(wakeUp_, options_.maxSpeed, speed_);
  Status status = padp_.Send(id, EncodeCmpPacket(init_));
  if (!status.ok()) return status.WithContext("answering the handheld's wake-up: ");
  if (init_.type == kCmpAbort) {
    return Status::Invalid("the handheld speaks version " + VersionText(wakeUp_) +
                           " of the connection protocol, which this desktop does not");
  }
  padp_.set_longFormAgreed((init_.flags & kCmpLongForm) != 0);
  if ((init_.flags & kCmpChangeSpeed) && speedControl_ != nullptr) {
    status = speedControl_->SwitchSpeed(init_.speed, After(options_.padp.ackTimeout));
    if (!status.ok()) {
      return status.WithContext("switching to " + std::to_string(init_.speed) +
                                " bits per second: ");
    }
    speed_ = init_.speed;
    padp_.set_lineSpeed(speed_);
    std::this_thread::sleep_for(options_.speedSettle);
  }
  open_ = true;
  return Status::Ok();
}

Status SerialDesktopLink::Exchange(const Bytes& request, Bytes* answer) {
  if (!open_) return Status::Invalid("a request before the serial connection's opening");
  const uint8_t id = netsync::NextTransactionId(lastId_);
  Status status = padp_.Send(id, request);
  if (!status.ok()) return status.WithContext("sending a request: ");
  lastId_ = id;
  uint8_t got = 0;
  status = padp_.Receive(id, options_.timeout, Deadline::max(), answer, &got);
  if (!status.ok()) return status.WithContext("waiting for the answer: ");
  return Status::Ok();
}

Status SerialDesktopLink::KeepAlive() { return padp_.SendTickle(lastId_); }

SerialLinkCounts SerialDesktopLink::counts() const { return CountsOf(padp_, channel_); }

SerialHandheldLink::SerialHandheldLink(netsync::Transport* transport, LineSpeedControl* speed,
                                       SerialLinkOptions options)
    : channel_(transport),
      padp_(&channel_, PadpRole::kHandheld, options.padp),
      speedControl_(speed),
      options_(options) {
  if (speedControl_ != nullptr) padp_.set_lineSpeed(kCmpInitialSpeed);
}

Status SerialHandheldLink::Open(Deadline deadline) {
  wakeUp_ = HandheldWakeUp(options_.maxSpeed, options_.offerLongForm);
  const Bytes wakeUp = EncodeCmpPacket(wakeUp_);
  // A handheld calls until a desktop answers: as often as it takes, up to the deadline.
  Status status = padp_.Send(kCmpWakeUpTransactionId, wakeUp.data(), wakeUp.size(),
                             std::numeric_limits<int>::max(), deadline);
  if (!status.ok()) return status.WithContext("waking the desktop up: ");
  Bytes message;
  uint8_t id = 0;
  status = padp_.Receive(std::nullopt, options_.timeout, deadline, &message, &id);
  if (!status.ok()) return status.WithContext("waiting for the desktop's init: ");
  status = DecodeCmpPacket(message.data(), message.size(), &init_);
  if (!status.ok()) return status.WithContext("the desktop's answer to the wake-up: ");
  if (init_.type == kCmpAbort) {
    return Status::IoError("the desktop refused the connection (a connection abort, flags " +
                           std::to_string(init_.flags) + ")");
  }
  if (init_.type != kCmpInit) {
    return Status::Corrupt("the desktop answered the wake-up with a connection packet of type " +
                           std::to_string(init_.type));
  }
  if (init_.flags & kCmpChangeSpeed) {
    if (!IsCmpSpeed(init_.speed) || init_.speed > options_.maxSpeed) {
      return Status::Invalid("the desktop asks for " + std::to_string(init_.speed) +
                             " bits per second; the handheld offered at most " +
                             std::to_string(options_.maxSpeed));
    }
    if (speedControl_ != nullptr) {
      status = speedControl_->SwitchSpeed(init_.speed, After(options_.padp.ackTimeout));
      if (!status.ok()) {
        return status.WithContext("switching to " + std::to_string(init_.speed) +
                                  " bits per second: ");
      }
      speed_ = init_.speed;
      padp_.set_lineSpeed(speed_);
    }
  }
  padp_.set_longFormAgreed((wakeUp_.flags & kCmpLongForm) && (init_.flags & kCmpLongForm));
  open_ = true;
  return Status::Ok();
}

Status SerialHandheldLink::ReceiveRequest(Bytes* request) {
  return ReceiveRequest(Deadline::max(), request);
}

Status SerialHandheldLink::ReceiveRequest(Deadline deadline, Bytes* request) {
  if (!open_)
    return Status::Invalid("waiting for a request before the serial connection's opening");
  uint8_t id = 0;
  const Status status = padp_.Receive(std::nullopt, options_.timeout, deadline, request, &id);
  if (!status.ok()) return status.WithContext("waiting for a request: ");
  requestId_ = id;
  answerDue_ = true;
  return Status::Ok();
}

Status SerialHandheldLink::SendAnswer(const Bytes& answer) {
  if (!answerDue_) return Status::Invalid("an answer without a request to answer");
  answerDue_ = false;
  const Status status = padp_.Send(requestId_, answer);
  if (!status.ok()) return status.WithContext("sending an answer: ");
  return Status::Ok();
}

Status SerialHandheldLink::KeepAlive() { return padp_.SendTickle(requestId_); }

SerialLinkCounts SerialHandheldLink::counts() const { return CountsOf(padp_, channel_); }

}  // namespace hotsync::serial
