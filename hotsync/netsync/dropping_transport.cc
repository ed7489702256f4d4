#include "hotsync/netsync/dropping_transport.h"

#include <string>

namespace hotsync::netsync {

using vornsync::Status;

size_t DroppingTransport::Allowed(size_t size) const {
  if (dropped_ || passed_ >= dropAfter_) return 0;
  // Cannot wrap, since passed_ is known to be below dropAfter_; with a limit of 7 and 5 passed, a
  // read of 4 is allowed 2.
  const uint64_t left = dropAfter_ - passed_;
  return left < size ? static_cast<size_t>(left) : size;
}

Status DroppingTransport::Drop() {
  dropped_ = true;
  inner_->Close();
  return Status::IoError("the connection was dropped after " + std::to_string(passed_) + " bytes");
}

Status DroppingTransport::ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) {
  if (dropped_) return Status::IoError("reading a dropped connection");
  const size_t allowed = Allowed(size);
  if (allowed > 0) {
    if (Status read = inner_->ReadExactly(buffer, allowed, deadline); !read.ok()) return read;
    // Counted only once the inner read succeeds, so its failure leaves passed_ and dropped_ as
    // they were.
    passed_ += allowed;
  }
  return allowed == size ? Status::Ok() : Drop();
}

Status DroppingTransport::WriteAll(const uint8_t* data, size_t size, Deadline deadline) {
  if (dropped_) return Status::IoError("writing a dropped connection");
  const size_t allowed = Allowed(size);
  if (allowed > 0) {
    if (Status written = inner_->WriteAll(data, allowed, deadline); !written.ok()) return written;
    passed_ += allowed;
  }
  return allowed == size ? Status::Ok() : Drop();
}

}  // namespace hotsync::netsync
