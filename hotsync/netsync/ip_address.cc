#include "hotsync/netsync/ip_address.h"

#include <string>
#include <vector>

#include "util/number_text.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;

// Four parts of one to three decimal digits (no leading zero) up to 255, between dots.
bool ParseIpv4(std::string_view text, uint8_t out[4]) {
  for (int part = 0; part < 4; ++part) {
    const size_t end = part < 3 ? text.find('.') : text.size();
    if (end == std::string_view::npos) return false;
    const std::string_view digits = text.substr(0, end);
    if (digits.size() > 3 || (digits.size() > 1 && digits[0] == '0') ||
        !vornsync::ParseDecimal(digits, &out[part])) {
      return false;
    }
    text.remove_prefix(part < 3 ? end + 1 : end);
  }
  return true;
}

// Reads groups "g:g:...:g" (empty text: none) into *groups, as 16-bit values; the last may be
// IPv4 (two groups) when ipv4Tail.
bool ParseGroups(std::string_view text, bool ipv4Tail, std::vector<uint16_t>* groups) {
  if (text.empty()) return true;
  size_t at = 0;
  for (;;) {
    size_t end = text.find(':', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view group = text.substr(at, end - at);
    if (end == text.size() && ipv4Tail && group.find('.') != std::string_view::npos) {
      uint8_t v4[4];
      if (!ParseIpv4(group, v4)) return false;
      groups->push_back(static_cast<uint16_t>(v4[0] << 8 | v4[1]));
      groups->push_back(static_cast<uint16_t>(v4[2] << 8 | v4[3]));
      return true;
    }
    uint16_t value = 0;
    if (group.size() > 4 || !vornsync::ParseHex(group, &value)) return false;
    groups->push_back(value);
    if (end == text.size()) return true;
    at = end + 1;
  }
}

bool ParseIpv6(std::string_view text, std::array<uint8_t, 16>* bytes) {
  std::vector<uint16_t> head, tail;
  const size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!ParseGroups(text, true, &head) || head.size() != 8) return false;
  } else {
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    if (!ParseGroups(text.substr(0, gap), false, &head) ||
        !ParseGroups(text.substr(gap + 2), true, &tail) || head.size() + tail.size() > 7) {
      return false;
    }
    head.resize(8 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
  }
  for (size_t i = 0; i < 8; ++i) {
    (*bytes)[2 * i] = static_cast<uint8_t>(head[i] >> 8);
    (*bytes)[2 * i + 1] = static_cast<uint8_t>(head[i] & 0xFF);
  }
  return true;
}

}  // namespace

Status ParseIpAddress(std::string_view text, IpAddress* address) {
  std::string_view bare = text;
  const bool bracketed = bare.size() >= 2 && bare.front() == '[' && bare.back() == ']';
  if (bracketed) bare = bare.substr(1, bare.size() - 2);
  IpAddress result;
  bool read = false;
  if (bare.find(':') == std::string_view::npos) {
    uint8_t v4[4];
    read = !bracketed && ParseIpv4(bare, v4);
    if (read) {
      result.bytes[10] = 0xFF;
      result.bytes[11] = 0xFF;
      for (int i = 0; i < 4; ++i) result.bytes[12 + i] = v4[i];
    }
  } else {
    if (const size_t zone = bare.find('%'); zone != std::string_view::npos) {
      read = zone + 1 < bare.size();  // a zone is not empty
      bare = bare.substr(0, zone);
    } else {
      read = true;
    }
    read = read && ParseIpv6(bare, &result.bytes);
  }
  if (!read) {
    return Status::Invalid("\"" + std::string(text) +
                           "\" is not an IPv4 or IPv6 address (names are not looked up)");
  }
  *address = result;
  return Status::Ok();
}

}  // namespace hotsync::netsync
