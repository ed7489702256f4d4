// A transport that passes everything through to another one until a given number of bytes has
// gone through it, counting reads and writes alike, and then drops the connection: the read or
// write that reaches the number moves only the bytes before it, closes the other transport and
// fails, as when a handheld's link breaks in the middle of a packet. For tests of what a
// synchronization leaves when its connection is lost at any point; with kNeverDrop it only
// counts, which tells how many bytes a whole session moves.
#ifndef HOTSYNC_NETSYNC_DROPPING_TRANSPORT_H_
#define HOTSYNC_NETSYNC_DROPPING_TRANSPORT_H_

#include <cstddef>
#include <cstdint>
#include <limits>

#include "hotsync/netsync/transport.h"

namespace hotsync::netsync {

inline constexpr uint64_t kNeverDrop = std::numeric_limits<uint64_t>::max();

class DroppingTransport : public Transport {
 public:
  // REQUIRES: inner outlives this transport. dropAfter bytes pass before the drop (0: the first
  // read or write drops it).
  DroppingTransport(Transport* inner, uint64_t dropAfter) : inner_(inner), dropAfter_(dropAfter) {}

  vornsync::Status ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) override;
  vornsync::Status WriteAll(const uint8_t* data, size_t size, Deadline deadline) override;
  void Close() override { inner_->Close(); }

  // Bytes read and written so far, those of the call that dropped the connection included.
  uint64_t bytesPassed() const { return passed_; }
  bool dropped() const { return dropped_; }

 private:
  // How many of size bytes may still pass.
  size_t Allowed(size_t size) const;
  vornsync::Status Drop();

  Transport* inner_;
  uint64_t dropAfter_;
  uint64_t passed_ = 0;
  bool dropped_ = false;
};

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_DROPPING_TRANSPORT_H_
