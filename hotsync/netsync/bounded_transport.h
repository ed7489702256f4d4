// A transport that bounds a whole session over another one, so that the peer at the other end
// can hold the desktop only so long and make it read only so much, whatever it sends: no read
// or write waits past the session's deadline, and the peer may send at most a number of bytes
// in all. A read or write that reaches either limit fails (an IoError that says which, never
// TimedOut) and closes the other transport; limitReached() tells which limit it was.
#ifndef HOTSYNC_NETSYNC_BOUNDED_TRANSPORT_H_
#define HOTSYNC_NETSYNC_BOUNDED_TRANSPORT_H_

#include <cstddef>
#include <cstdint>

#include "hotsync/netsync/transport.h"

namespace hotsync::netsync {

class BoundedTransport : public Transport {
 public:
  enum class Limit { kNone, kDuration, kBytes };

  // REQUIRES: inner outlives this transport.
  BoundedTransport(Transport* inner, Deadline sessionEnds, uint64_t maxBytesRead)
      : inner_(inner), sessionEnds_(sessionEnds), maxBytesRead_(maxBytesRead) {}

  vornsync::Status ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) override;
  vornsync::Status WriteAll(const uint8_t* data, size_t size, Deadline deadline) override;
  void Close() override { inner_->Close(); }

  Limit limitReached() const { return limit_; }
  uint64_t bytesRead() const { return bytesRead_; }
  uint64_t maxBytesRead() const { return maxBytesRead_; }

 private:
  // The earlier of deadline and the session's end; *clamped when it is the session's end.
  Deadline Bound(Deadline deadline, bool* clamped) const;
  vornsync::Status Reached(Limit limit);

  Transport* inner_;
  Deadline sessionEnds_;
  uint64_t maxBytesRead_;
  uint64_t bytesRead_ = 0;
  Limit limit_ = Limit::kNone;
};

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_BOUNDED_TRANSPORT_H_
