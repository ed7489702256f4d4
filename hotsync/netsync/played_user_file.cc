// The played handheld's user file: lines of "KEY VALUE" beside the image's databases.
#include "hotsync/netsync/played_user_file.h"

#include <cstdio>
#include <string_view>
#include <utility>

namespace hotsync::netsync {
namespace {

using vornsync::Status;

// Far more than a user file of six lines ever holds.
constexpr uint64_t kMaxUserFileBytes = 1 << 16;

std::string EscapeName(const std::string& name) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool UnescapeName(std::string_view text, std::string* name) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  *name = std::move(out);
  return true;
}

std::string DateText(const DlpDate& date) {
  if (!date.isSet()) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{date.year},
                unsigned{date.month}, unsigned{date.day}, unsigned{date.hour},
                unsigned{date.minute}, unsigned{date.second});
  return text;
}

bool ParseDigits(std::string_view text, unsigned* value) {
  if (text.empty()) return false;
  unsigned result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<unsigned>(c - '0');
  }
  *value = result;
  return true;
}

bool ParseDate(std::string_view text, DlpDate* date) {
  if (text == "none") {
    *date = DlpDate();
    return true;
  }
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
      text[13] != ':' || text[16] != ':') {
    return false;
  }
  unsigned year, month, day, hour, minute, second;
  if (!ParseDigits(text.substr(0, 4), &year) || !ParseDigits(text.substr(5, 2), &month) ||
      !ParseDigits(text.substr(8, 2), &day) || !ParseDigits(text.substr(11, 2), &hour) ||
      !ParseDigits(text.substr(14, 2), &minute) || !ParseDigits(text.substr(17, 2), &second)) {
    return false;
  }
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  *date = DlpDate{static_cast<uint16_t>(year), static_cast<uint8_t>(month),
                  static_cast<uint8_t>(day),   static_cast<uint8_t>(hour),
                  static_cast<uint8_t>(minute), static_cast<uint8_t>(second), 0};
  return true;
}

bool ParseNumber(std::string_view text, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  if (result > 0xFFFFFFFFu) return false;
  *value = static_cast<uint32_t>(result);
  return true;
}

// Bytes as two lowercase hexadecimal digits each, and back; false for text that is not an
// even number of digits of at most 255 bytes.
std::string HexText(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

bool ParseHex(std::string_view text, Bytes* bytes) {
  if (text.empty() || text.size() % 2 != 0 || text.size() > 2 * 255) return false;
  Bytes result;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    result.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  *bytes = std::move(result);
  return true;
}

// Reads "KEY VALUE" into *user; false for a key it does not know or a value it cannot read.
bool ReadUserLine(std::string_view line, HandheldUser* user) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view key = line.substr(0, space);
  const std::string_view value = line.substr(space + 1);
  if (key == "name") return UnescapeName(value, &user->name);
  if (key == "user-id") return ParseNumber(value, &user->userId);
  if (key == "viewer-id") return ParseNumber(value, &user->viewerId);
  if (key == "last-sync-pc") return ParseNumber(value, &user->lastSyncPc);
  if (key == "last-sync") return ParseDate(value, &user->lastSync);
  if (key == "last-successful-sync") return ParseDate(value, &user->lastSuccessfulSync);
  if (key == "password-digest") return ParseHex(value, &user->passwordDigest);
  return false;
}

}  // namespace

Status LoadHandheldUser(store::ImageStore* store, HandheldUser* user, bool* found) {
  *user = HandheldUser();
  *found = false;
  const std::string path = store->PathOf(kUserFileName);
  std::vector<uint8_t> bytes;
  Status read = store->ReadOwnFile(kUserFileName, kMaxUserFileBytes, &bytes);
  if (read.IsNotFound()) return Status::Ok();
  if (!read.ok()) return read.WithContext("cannot read the handheld's user file " + path + ": ");
  const std::string text(bytes.begin(), bytes.end());
  HandheldUser result;
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (!ReadUserLine(line, &result)) {
      return Status::Corrupt("the handheld's user file " + path + " cannot be read: line " +
                             std::to_string(number) +
                             " is not one of name, user-id, viewer-id, last-sync-pc, last-sync, "
                             "last-successful-sync or password-digest with its value");
    }
  }
  *user = std::move(result);
  *found = true;
  return Status::Ok();
}

Status SaveHandheldUser(store::ImageStore* store, const HandheldUser& user) {
  const std::string text =
      "# The handheld's user, as the desktop last wrote it (hotsync handheld serve).\n"
      "name " + EscapeName(user.name) + "\n" +
      "user-id " + std::to_string(user.userId) + "\n" +
      "viewer-id " + std::to_string(user.viewerId) + "\n" +
      "last-sync-pc " + std::to_string(user.lastSyncPc) + "\n" +
      "last-sync " + DateText(user.lastSync) + "\n" +
      "last-successful-sync " + DateText(user.lastSuccessfulSync) + "\n" +
      (user.passwordDigest.empty() ? ""
                                   : "password-digest " + HexText(user.passwordDigest) + "\n");
  Status written = store->WriteOwnFile(kUserFileName, text);
  return written.WithContext("cannot write the handheld's user file " +
                             store->PathOf(kUserFileName) + ": ");
}

}  // namespace hotsync::netsync
