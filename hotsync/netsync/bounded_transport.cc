#include "hotsync/netsync/bounded_transport.h"

#include <string>

namespace hotsync::netsync {

using vornsync::Status;

Deadline BoundedTransport::Bound(Deadline deadline, bool* clamped) const {
  *clamped = sessionEnds_ <= deadline;
  return *clamped ? sessionEnds_ : deadline;
}

Status BoundedTransport::Reached(Limit limit) {
  limit_ = limit;
  inner_->Close();
  return Status::IoError(limit == Limit::kBytes
                             ? "the peer sent more than " + std::to_string(maxBytesRead_) +
                                   " bytes, the most one session may bring"
                             : std::string("the session lasted as long as it may"));
}

Status BoundedTransport::ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) {
  if (limit_ != Limit::kNone) return Reached(limit_);
  if (Clock::now() >= sessionEnds_) return Reached(Limit::kDuration);
  if (size > maxBytesRead_ - bytesRead_) return Reached(Limit::kBytes);
  bool clamped = false;
  const Deadline bound = Bound(deadline, &clamped);
  Status status = inner_->ReadExactly(buffer, size, bound);
  if (!status.ok()) {
    if (clamped && Clock::now() >= bound) return Reached(Limit::kDuration);
    return status;
  }
  bytesRead_ += size;
  return Status::Ok();
}

Status BoundedTransport::WriteAll(const uint8_t* data, size_t size, Deadline deadline) {
  if (limit_ != Limit::kNone) return Reached(limit_);
  if (Clock::now() >= sessionEnds_) return Reached(Limit::kDuration);
  bool clamped = false;
  const Deadline bound = Bound(deadline, &clamped);
  Status status = inner_->WriteAll(data, size, bound);
  if (!status.ok() && clamped && Clock::now() >= bound) return Reached(Limit::kDuration);
  return status;
}

}  // namespace hotsync::netsync
