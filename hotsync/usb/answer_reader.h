// Reads the fields of a handheld's answer to a USB control request, which are little-endian
// (the order of USB itself), and never past the answer's end. A read that does not fit fails,
// and so does every read after it: a decoder reads all its fields and then asks ok() once, and
// takes none of them when it is false.
#ifndef HOTSYNC_USB_ANSWER_READER_H_
#define HOTSYNC_USB_ANSWER_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace hotsync::usb {

class AnswerReader {
 public:
  AnswerReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // False once a read did not fit.
  bool ok() const { return ok_; }
  size_t remaining() const { return ok_ ? size_ - at_ : 0; }

  // Each gives 0 (or zero bytes) once the reader has failed.
  uint8_t Byte() {
    const uint8_t* p = Take(1);
    return p == nullptr ? 0 : p[0];
  }
  uint16_t Little16() {
    const uint8_t* p = Take(2);
    return p == nullptr ? 0 : static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  // Four bytes as they come, first byte first.
  std::array<uint8_t, 4> Four() {
    std::array<uint8_t, 4> bytes{};
    const uint8_t* p = Take(4);
    if (p != nullptr) {
      for (int i = 0; i < 4; ++i) bytes[i] = p[i];
    }
    return bytes;
  }
  void Skip(size_t n) { Take(n); }

 private:
  const uint8_t* Take(size_t n) {
    if (!ok_ || n > size_ - at_) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* p = data_ + at_;
    at_ += n;
    return p;
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace hotsync::usb

#endif  // HOTSYNC_USB_ANSWER_READER_H_
