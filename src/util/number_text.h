// Numbers written as text, read strictly: digits only (a '-' first where a sign is allowed),
// no blanks, no '+', no prefix. Every reader of a number in a file, a setting or a command line
// goes through these, so that they all agree on what is a number and on where it overflows.
#ifndef VORNSYNC_UTIL_NUMBER_TEXT_H_
#define VORNSYNC_UTIL_NUMBER_TEXT_H_

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vornsync {

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lowercase hexadecimal digit of value (0-15).
constexpr char HexDigitChar(unsigned value) { return "0123456789abcdef"[value & 15]; }

// Reads text, decimal digits only, into *value; false (and *value untouched) when text is
// empty, holds anything but digits, or is greater than max. Leading zeros are allowed.
bool ParseDecimal(std::string_view text, uint64_t max, uint64_t* value);
// The same in hexadecimal digits (either case), without a "0x".
bool ParseHex(std::string_view text, uint64_t max, uint64_t* value);
// An optional '-' and decimal digits, between min and max; false for "", "-", a '+' and what
// ParseDecimal refuses.
bool ParseSignedDecimal(std::string_view text, int64_t min, int64_t max, int64_t* value);

// The same into an integer type, whose whole range is allowed.
template <typename T>
bool ParseDecimal(std::string_view text, T* value) {
  static_assert(std::is_unsigned_v<T>, "ParseSignedDecimal reads signed numbers");
  uint64_t read;
  if (!ParseDecimal(text, std::numeric_limits<T>::max(), &read)) return false;
  *value = static_cast<T>(read);
  return true;
}
template <typename T>
bool ParseHex(std::string_view text, T* value) {
  static_assert(std::is_unsigned_v<T>);
  uint64_t read;
  if (!ParseHex(text, std::numeric_limits<T>::max(), &read)) return false;
  *value = static_cast<T>(read);
  return true;
}
template <typename T>
bool ParseSignedDecimal(std::string_view text, T* value) {
  static_assert(std::is_signed_v<T>);
  int64_t read;
  if (!ParseSignedDecimal(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                          &read)) {
    return false;
  }
  *value = static_cast<T>(read);
  return true;
}

// Bytes as two lowercase hexadecimal digits each.
std::string HexBytesText(const std::vector<uint8_t>& bytes);
// Back: false (and *bytes untouched) for an empty text, an odd number of digits, anything but
// digits, or more than maxBytes bytes.
bool ParseHexBytes(std::string_view text, size_t maxBytes, std::vector<uint8_t>* bytes);

}  // namespace vornsync

#endif  // VORNSYNC_UTIL_NUMBER_TEXT_H_
