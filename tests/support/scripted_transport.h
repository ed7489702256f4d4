// A byte stream played from memory, for fuzz targets and tests: reads give the bytes one after
// the other and fail, as a closed stream does, once too few are left; writes are counted and
// dropped. Nothing ever waits.
#ifndef VORNSYNC_TESTS_SUPPORT_SCRIPTED_TRANSPORT_H_
#define VORNSYNC_TESTS_SUPPORT_SCRIPTED_TRANSPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hotsync/netsync/transport.h"

namespace hotsync::serial::testing {

class ScriptedTransport : public netsync::Transport {
 public:
  ScriptedTransport(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  vornsync::Status ReadExactly(uint8_t* buffer, size_t size, netsync::Deadline) override {
    if (closed_ || size > size_ - at_) {
      return vornsync::Status::IoError("the script ended after " + std::to_string(at_) + " bytes");
    }
    if (size > 0) std::memcpy(buffer, data_ + at_, size);
    at_ += size;
    return vornsync::Status::Ok();
  }
  vornsync::Status WriteAll(const uint8_t*, size_t size, netsync::Deadline) override {
    if (closed_) return vornsync::Status::IoError("writing a closed script");
    written_ += size;
    ++writes_;
    return vornsync::Status::Ok();
  }
  void Close() override { closed_ = true; }

  size_t read() const { return at_; }
  size_t written() const { return written_; }
  size_t writes() const { return writes_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  size_t written_ = 0;
  size_t writes_ = 0;
  bool closed_ = false;
};

}  // namespace hotsync::serial::testing

#endif  // VORNSYNC_TESTS_SUPPORT_SCRIPTED_TRANSPORT_H_
