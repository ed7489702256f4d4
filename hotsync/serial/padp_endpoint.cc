#include "hotsync/serial/padp_endpoint.h"

#include <algorithm>
#include <string>
#include <utility>

namespace hotsync::serial {

using vornsync::Status;

namespace {

// The bytes of an acknowledgement on the line (a long-form one), for the time to wait for it.
constexpr size_t kAckFrameBytes = kSlpHeaderSize + kPadpLongHeaderSize + kSlpCrcSize;

// now + wait, or until when that is earlier (without overflowing for a far-away until).
Deadline Earlier(Clock::duration wait, Deadline until) {
  const Clock::time_point now = Clock::now();
  return until - now < wait ? until : now + wait;
}

}  // namespace

PadpEndpoint::PadpEndpoint(SlpChannel* channel, PadpRole role, PadpOptions options)
    : channel_(channel), role_(role), options_(options) {
  options_.maxFragment = std::clamp<size_t>(options_.maxFragment, 1, kPadpMaxFragment);
  options_.maxSends = std::max(options_.maxSends, 1);
}

std::chrono::microseconds PadpEndpoint::LineTime(size_t bytes) const {
  if (lineSpeed_ == 0) return std::chrono::microseconds(0);
  // A byte is ten bits on the line: a start bit, eight data bits and a stop bit.
  return std::chrono::microseconds(static_cast<int64_t>(bytes) * 10 * 1000000 / lineSpeed_);
}

Status PadpEndpoint::Acknowledge(uint8_t transactionId, const PadpHeader& fragment,
                                 uint8_t extraFlags) {
  PadpHeader ack;
  ack.type = kPadpAck;
  ack.size = fragment.size;
  if (role_ == PadpRole::kDesktop) {
    ack.flags = kPadpFirst | kPadpLast;
  } else {
    ack.flags = fragment.flags & (kPadpFirst | kPadpLast);
    if (longFormAgreed_) ack.flags |= kPadpLongForm;
  }
  if (ack.size > 0xFFFF) ack.flags |= kPadpLongForm;
  ack.flags |= extraFlags;
  SlpPacket packet;
  packet.transactionId = transactionId;
  Status status = EncodePadpFragment(ack, nullptr, 0, &packet.body);
  if (!status.ok()) return status;
  status = channel_->Send(packet,
                          Earlier(options_.ackTimeout + LineTime(kAckFrameBytes), Deadline::max()));
  if (status.ok()) ++counts_.acksSent;
  return status;
}

Status PadpEndpoint::Send(uint8_t transactionId, const uint8_t* data, size_t size, int maxSends,
                          Deadline until) {
  const bool needsLongForm = size > 0xFFFF;
  if (needsLongForm && !longFormAgreed_) {
    return Status::TooLarge("a message of " + std::to_string(size) +
                            " bytes needs the long form of PADP, which the other side did "
                            "not take");
  }
  if (size > 0xFFFFFFFFu) {
    return Status::TooLarge("a message of " + std::to_string(size) + " bytes is too large");
  }
  const bool longForm = needsLongForm || (role_ == PadpRole::kHandheld && longFormAgreed_);
  size_t offset = 0;
  do {
    const size_t n = std::min(options_.maxFragment, size - offset);
    const bool last = offset + n == size;
    PadpHeader header;
    header.type = kPadpData;
    header.flags = static_cast<uint8_t>((offset == 0 ? kPadpFirst : 0) | (last ? kPadpLast : 0) |
                                        (longForm ? kPadpLongForm : 0));
    header.size = static_cast<uint32_t>(offset == 0 ? size : offset);
    SlpPacket packet;
    packet.transactionId = transactionId;
    Status status = EncodePadpFragment(header, data + offset, n, &packet.body);
    if (!status.ok()) return status;
    status = SendFragment(packet, header, last, maxSends, until);
    if (!status.ok()) return status;
    offset += n;
  } while (offset < size);
  ++counts_.messagesSent;
  counts_.bytesSent += size;
  return Status::Ok();
}

Status PadpEndpoint::SendFragment(const SlpPacket& packet, const PadpHeader& header, bool last,
                                  int maxSends, Deadline until) {
  const size_t frameBytes = kSlpHeaderSize + packet.body.size() + kSlpCrcSize;
  const Clock::duration wait = options_.ackTimeout + LineTime(frameBytes + kAckFrameBytes);
  for (int sends = 0;; ++sends) {
    if (sends == maxSends) {
      return Status::IoError("no acknowledgement of a PADP fragment (transaction " +
                             std::to_string(packet.transactionId) + ") after " +
                             std::to_string(sends) + " sends");
    }
    if (Clock::now() >= until) {
      return Status::TimedOut("timed out sending a PADP message (transaction " +
                              std::to_string(packet.transactionId) + ")");
    }
    Status status = channel_->Send(packet, Earlier(wait, until));
    if (!status.ok()) return status;
    ++counts_.fragmentsSent;
    if (sends > 0) ++counts_.fragmentsResent;
    const Deadline ackBy = Earlier(wait, until);
    for (;;) {
      SlpPacket reply;
      bool timedOut = false;
      status = channel_->Receive(ackBy, &reply, &timedOut);
      if (!status.ok()) {
        if (timedOut) break;  // send it again
        return status;
      }
      PadpHeader got;
      size_t headerSize = 0;
      if (reply.type != kSlpTypePadp ||
          !DecodePadpFragment(reply.body.data(), reply.body.size(), &got, &headerSize).ok()) {
        ++counts_.packetsIgnored;
        continue;
      }
      if (got.type == kPadpAck && reply.transactionId == packet.transactionId &&
          got.size == header.size) {
        if (got.flags & kPadpNoMemory) {
          return Status::TooLarge("the other side has no memory for the message (transaction " +
                                  std::to_string(packet.transactionId) + ")");
        }
        return Status::Ok();
      }
      if (got.type == kPadpAbort) {
        return Status::IoError("the other side ended the connection (a PADP abort)");
      }
      if (got.type != kPadpData) {
        ++(got.type == kPadpTickle ? counts_.ticklesReceived : counts_.packetsIgnored);
        continue;
      }
      if (IsRepeat(reply)) {
        status = Acknowledge(reply.transactionId, got, 0);
        if (!status.ok()) return status;
        ++counts_.repeatsAcknowledged;
        continue;
      }
      // The start of the next message while the acknowledgement of this one's last fragment is
      // awaited: the acknowledgement was lost, the message arrived. The desktop's next message
      // is the answer under its request's id; any new message comes next on the handheld.
      if (last && (got.flags & kPadpFirst) &&
          (role_ == PadpRole::kHandheld || reply.transactionId == packet.transactionId)) {
        pending_ = std::move(reply);
        ++counts_.acksTakenFromAnswers;
        return Status::Ok();
      }
      ++counts_.packetsIgnored;
    }
  }
}

Status PadpEndpoint::Receive(std::optional<uint8_t> answering, std::chrono::milliseconds quiet,
                             Deadline until, Bytes* message, uint8_t* transactionId) {
  message->clear();
  bool started = false;
  uint8_t current = 0;
  uint32_t total = 0;
  Deadline quietEnds = Earlier(quiet, until);
  for (;;) {
    SlpPacket packet;
    if (pending_) {
      packet = std::move(*pending_);
      pending_.reset();
    } else {
      bool timedOut = false;
      const Status status = channel_->Receive(quietEnds, &packet, &timedOut);
      if (!status.ok()) {
        if (!timedOut) return status;
        return Status::TimedOut(std::string("timed out waiting for ") +
                                (started ? "the rest of a PADP message" : "a PADP message") + " (" +
                                status.message() + ")");
      }
    }
    PadpHeader header;
    size_t headerSize = 0;
    if (packet.type != kSlpTypePadp ||
        !DecodePadpFragment(packet.body.data(), packet.body.size(), &header, &headerSize).ok()) {
      ++counts_.packetsIgnored;
      continue;
    }
    if (header.type == kPadpTickle) {
      ++counts_.ticklesReceived;
      quietEnds = Earlier(quiet, until);
      continue;
    }
    if (header.type == kPadpAbort) {
      return Status::IoError("the other side ended the connection (a PADP abort)");
    }
    if (header.type != kPadpData) {
      ++counts_.packetsIgnored;
      continue;
    }
    const uint8_t id = packet.transactionId;
    // The message being received, the answer awaited, or (on the handheld) any new message;
    // a repeat of the last message received is none of them.
    const bool ours = started ? id == current : answering ? id == *answering : !IsRepeat(packet);
    if (!ours) {
      if (IsRepeat(packet)) {
        const Status status = Acknowledge(id, header, 0);
        if (!status.ok()) return status;
        ++counts_.repeatsAcknowledged;
      } else {
        ++counts_.packetsIgnored;
      }
      continue;
    }
    const uint8_t* data = packet.body.data() + headerSize;
    const size_t size = packet.body.size() - headerSize;
    if (!started) {
      if (!(header.flags & kPadpFirst)) {  // the rest of a message whose start went by
        ++counts_.packetsIgnored;
        continue;
      }
      if (header.size > options_.maxMessage) {
        Acknowledge(id, header, kPadpNoMemory);  // the sender stops; the refusal is ours
        return Status::TooLarge("a PADP message of " + std::to_string(header.size) +
                                " bytes, more than the " + std::to_string(options_.maxMessage) +
                                " taken");
      }
      if (size > header.size) {
        return Status::Corrupt("the first PADP fragment holds " + std::to_string(size) +
                               " bytes of a message of " + std::to_string(header.size));
      }
      started = true;
      current = id;
      total = header.size;
      message->reserve(total);
    } else if (header.flags & kPadpFirst || header.size < message->size()) {
      // A fragment taken before, whose acknowledgement was lost.
      if (header.flags & kPadpFirst ? header.size == total
                                    : header.size + size <= message->size()) {
        const Status status = Acknowledge(id, header, 0);
        if (!status.ok()) return status;
        ++counts_.repeatsAcknowledged;
      } else {
        ++counts_.packetsIgnored;
      }
      continue;
    } else if (header.size > message->size()) {  // after a gap: not one to acknowledge
      ++counts_.packetsIgnored;
      continue;
    } else if (size > total - message->size()) {
      return Status::Corrupt("a PADP fragment runs past the " + std::to_string(total) +
                             " bytes of its message");
    }
    message->insert(message->end(), data, data + size);
    const Status status = Acknowledge(id, header, 0);
    if (!status.ok()) return status;
    quietEnds = Earlier(quiet, until);
    if (header.flags & kPadpLast) {
      if (message->size() != total) {
        return Status::Corrupt("a PADP message ended after " + std::to_string(message->size()) +
                               " of its " + std::to_string(total) + " bytes");
      }
      haveLast_ = true;
      lastId_ = current;
      *transactionId = current;
      ++counts_.messagesReceived;
      counts_.bytesReceived += message->size();
      return Status::Ok();
    }
  }
}

Status PadpEndpoint::SendTickle(uint8_t transactionId) {
  PadpHeader tickle;
  tickle.type = kPadpTickle;
  tickle.flags = kPadpFirst | kPadpLast;
  SlpPacket packet;
  packet.transactionId = transactionId;
  Status status = EncodePadpFragment(tickle, nullptr, 0, &packet.body);
  if (!status.ok()) return status;
  return channel_->Send(packet, Earlier(options_.ackTimeout, Deadline::max()));
}

}  // namespace hotsync::serial
