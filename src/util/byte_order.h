// Big-endian fields of handheld records and blocks, and a bounded reader over record bytes.
#ifndef VORNSYNC_UTIL_BYTE_ORDER_H_
#define VORNSYNC_UTIL_BYTE_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vornsync {

// A four-character code as a 32-bit number whose most significant byte is the first character.
constexpr uint32_t FourCC(const char (&code)[5]) {
  return (uint32_t{static_cast<uint8_t>(code[0])} << 24) |
         (uint32_t{static_cast<uint8_t>(code[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(code[2])} << 8) | uint32_t{static_cast<uint8_t>(code[3])};
}

inline void PutBig16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBig32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline uint16_t GetBig16(const uint8_t* p) {
  return static_cast<uint16_t>((uint16_t{p[0]} << 8) | p[1]);
}
inline uint32_t GetBig32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reads fields from [data, data + size) and never past its end: a read that does not fit
// returns false (or an empty/partial text, as documented) and leaves the reader at the end.
class BoundedReader {
 public:
  BoundedReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool Skip(size_t n) {
    if (n > remaining()) {
      pos_ = size_;
      return false;
    }
    pos_ += n;
    return true;
  }
  bool ReadU8(uint8_t* v) {
    if (remaining() < 1) return Fail();
    *v = data_[pos_++];
    return true;
  }
  bool ReadBig16(uint16_t* v) {
    if (remaining() < 2) return Fail();
    *v = GetBig16(data_ + pos_);
    pos_ += 2;
    return true;
  }
  bool ReadBig32(uint32_t* v) {
    if (remaining() < 4) return Fail();
    *v = GetBig32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  // Reads a zero-terminated text. Without a terminator before the end the text runs to the end
  // of the data, and the result is false (the text still holds what was there).
  bool ReadCString(std::string* text) {
    size_t end = pos_;
    while (end < size_ && data_[end] != 0) ++end;
    text->assign(reinterpret_cast<const char*>(data_ + pos_), end - pos_);
    bool terminated = end < size_;
    pos_ = terminated ? end + 1 : size_;
    return terminated;
  }

 private:
  bool Fail() {
    pos_ = size_;
    return false;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace vornsync

#endif  // VORNSYNC_UTIL_BYTE_ORDER_H_
