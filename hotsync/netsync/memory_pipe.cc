#include "hotsync/netsync/memory_pipe.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace hotsync::netsync {
namespace {

using vornsync::Status;

// The bytes travelling one way, and whether the writing end has closed.
struct Direction {
  std::deque<uint8_t> bytes;
  bool closed = false;
};

// What both ends share: one direction each way under one lock.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  Direction directions[2];
};

class PipeEnd : public Transport {
 public:
  // This end writes into directions[side] and reads from directions[1 - side].
  PipeEnd(std::shared_ptr<Shared> shared, int side) : shared_(std::move(shared)), side_(side) {}
  // Wakes a peer that is waiting to read; the shared block itself lives on until the other end
  // lets go of it too.
  ~PipeEnd() override { Close(); }

  Status ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) override {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    Direction& in = shared_->directions[1 - side_];
    const bool ready = shared_->changed.wait_until(
        lock, deadline, [&] { return closed_ || in.bytes.size() >= size || in.closed; });
    if (closed_) return Status::IoError("reading a closed pipe");
    if (in.bytes.size() < size) {
      const std::string got = std::to_string(in.bytes.size()) + " of " + std::to_string(size);
      if (!ready) return Status::TimedOut("reading the pipe timed out after " + got + " bytes");
      return Status::IoError("the other end closed the pipe after " + got + " bytes");
    }
    for (size_t i = 0; i < size; ++i) buffer[i] = in.bytes[i];
    in.bytes.erase(in.bytes.begin(), in.bytes.begin() + static_cast<std::ptrdiff_t>(size));
    return Status::Ok();
  }

  // Never waits for the reader, because the queue has no size limit; hence the unused deadline.
  Status WriteAll(const uint8_t* data, size_t size, Deadline) override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (closed_) return Status::IoError("writing a closed pipe");
    if (shared_->directions[1 - side_].closed) {
      return Status::IoError("writing a pipe whose other end is closed");
    }
    shared_->directions[side_].bytes.insert(shared_->directions[side_].bytes.end(), data,
                                            data + size);
    shared_->changed.notify_all();
    return Status::Ok();
  }

  void Close() override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    closed_ = true;
    // Marking the outgoing direction serves both of the peer's calls: its reads stop waiting, and
    // its writes are refused.
    shared_->directions[side_].closed = true;
    shared_->changed.notify_all();
  }

 private:
  std::shared_ptr<Shared> shared_;
  int side_;
  bool closed_ = false;  // under shared_->mutex
};

}  // namespace

std::pair<std::unique_ptr<Transport>, std::unique_ptr<Transport>> MakeMemoryPipe() {
  auto shared = std::make_shared<Shared>();
  return {std::make_unique<PipeEnd>(shared, 0), std::make_unique<PipeEnd>(shared, 1)};
}

}  // namespace hotsync::netsync
