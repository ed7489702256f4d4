// Hexadecimal texts as bytes, for the tests of the serial stack.
#ifndef HOTSYNC_SERIAL_SERIAL_TEST_BYTES_H_
#define HOTSYNC_SERIAL_SERIAL_TEST_BYTES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace hotsync::serial {

// "beefed03" as {0xBE, 0xEF, 0xED, 0x03}; spaces are skipped.
inline std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline std::string HexText(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

}  // namespace hotsync::serial

#endif  // HOTSYNC_SERIAL_SERIAL_TEST_BYTES_H_
