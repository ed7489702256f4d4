#include "util/number_text.h"

#include <utility>

namespace vornsync {
namespace {

// Digits of base into *value, refusing one that would pass max before it is read whole.
bool ParseDigits(std::string_view text, unsigned base, uint64_t max, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t result = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
    if (result > (max - static_cast<uint64_t>(digit)) / base) return false;
    result = result * base + static_cast<uint64_t>(digit);
  }
  *value = result;
  return true;
}

}  // namespace

bool ParseDecimal(std::string_view text, uint64_t max, uint64_t* value) {
  return ParseDigits(text, 10, max, value);
}

bool ParseHex(std::string_view text, uint64_t max, uint64_t* value) {
  return ParseDigits(text, 16, max, value);
}

bool ParseSignedDecimal(std::string_view text, int64_t min, int64_t max, int64_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // The magnitude's limit: -min for a negative number (computed without overflowing at the
  // lowest int64), max for another.
  uint64_t limit = 0;
  if (negative) {
    if (min >= 0)
      limit = 0;
    else
      limit = static_cast<uint64_t>(-(min + 1)) + 1;
  } else {
    if (max < 0) return false;
    limit = static_cast<uint64_t>(max);
  }
  uint64_t magnitude;
  if (!ParseDigits(text, 10, limit, &magnitude)) return false;
  const int64_t result = negative ? (magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1)
                                  : static_cast<int64_t>(magnitude);
  if (result < min || result > max) return false;
  *value = result;
  return true;
}

std::string HexBytesText(const std::vector<uint8_t>& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    text += HexDigitChar(byte >> 4);
    text += HexDigitChar(byte & 15);
  }
  return text;
}

bool ParseHexBytes(std::string_view text, size_t maxBytes, std::vector<uint8_t>* bytes) {
  if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > maxBytes) return false;
  std::vector<uint8_t> result;
  result.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    result.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  *bytes = std::move(result);
  return true;
}

}  // namespace vornsync
