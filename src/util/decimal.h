// Reading plain decimal numbers out of texts that people write (dates, rates, counts).
#ifndef VORNSYNC_UTIL_DECIMAL_H_
#define VORNSYNC_UTIL_DECIMAL_H_

#include <cstdint>
#include <string_view>

namespace vornsync {

// Reads text, digits 0-9 only, into *value; false (and *value untouched) when text is empty,
// holds anything but digits, or is greater than limit.
inline bool ParseDecimalDigits(std::string_view text, uint64_t limit, uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  if (result > limit) return false;
  *value = result;
  return true;
}

}  // namespace vornsync

#endif  // VORNSYNC_UTIL_DECIMAL_H_
