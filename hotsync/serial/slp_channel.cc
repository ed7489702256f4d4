#include "hotsync/serial/slp_channel.h"

namespace hotsync::serial {

using vornsync::Status;

Status SlpChannel::Send(const SlpPacket& packet, Deadline deadline) {
  Status status = EncodeSlpPacket(packet, &frame_);
  if (!status.ok()) return status;
  status = transport_->WriteAll(frame_.data(), frame_.size(), deadline);
  if (!status.ok()) return status;
  ++counts_.packetsSent;
  counts_.bytesSent += frame_.size();
  return Status::Ok();
}

Status SlpChannel::Receive(Deadline deadline, SlpPacket* packet, bool* timedOut) {
  *timedOut = false;
  while (!decoder_.Next(packet)) {
    const size_t want = decoder_.BytesWanted();
    scratch_.resize(want);
    const Status status = transport_->ReadExactly(scratch_.data(), want, deadline);
    if (!status.ok()) {
      // A transport says "timed out" in its own words; the clock says it the same way for all.
      *timedOut = Clock::now() >= deadline;
      return status;
    }
    counts_.bytesRead += want;
    decoder_.Feed(scratch_.data(), want);
  }
  return Status::Ok();
}

}  // namespace hotsync::serial
