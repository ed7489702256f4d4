#include "hotsync/store/image_file_name.h"

#include <cstring>

namespace hotsync::store {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(text[text.size() - n + i]) != suffix[i]) return false;
  }
  return true;
}

// Windows treats these as devices whatever extension follows them.
bool IsReservedDeviceName(const std::string& stem) {
  static const char* const kNames[] = {"con", "prn", "aux", "nul"};
  std::string lower;
  for (char c : stem) lower += Lower(c);
  while (!lower.empty() && lower.back() == ' ') lower.pop_back();
  for (const char* name : kNames) {
    if (lower == name) return true;
  }
  return lower.size() == 4 &&
         (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0) && lower[3] >= '1' &&
         lower[3] <= '9';
}

bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c >= 0x7F || std::strchr("/\\:*?\"<>|%", c) != nullptr;
}

void AppendEscaped(unsigned char c, std::string* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  *out += '%';
  *out += kDigits[c >> 4];
  *out += kDigits[c & 0xF];
}

}  // namespace

bool IsDatabaseFileName(const std::string& fileName) {
  return fileName.size() > 4 &&
         (EndsWithNoCase(fileName, ".pdb") || EndsWithNoCase(fileName, ".prc"));
}

std::string DatabaseFileBaseName(const std::string& databaseName) {
  const size_t n = databaseName.size();
  const std::string stem = databaseName.substr(0, databaseName.find('.'));
  const bool reserved = IsReservedDeviceName(stem);
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(databaseName[i]);
    const bool escape = NeedsEscape(c) || (i == 0 && (c == '.' || reserved)) ||
                        (i + 1 == n && (c == '.' || c == ' '));
    if (escape) {
      AppendEscaped(c, &out);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace hotsync::store
