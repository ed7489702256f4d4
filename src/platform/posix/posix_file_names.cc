// File names on POSIX: UTF-8, of at most NAME_MAX bytes.
#include <limits.h>

#include <cstdint>

#include "platform/file_names.h"
#include "util/windows_1252.h"

namespace vornsync::platform {
namespace {

// The character of a desktop text's byte.
char32_t CharacterOf(char c) { return Windows1252Character(static_cast<uint8_t>(c)); }

}  // namespace

std::string FileNameFromDesktopText(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (char c : text) {
    // Every character of Windows-1252 lies below U+10000: three bytes at most.
    const char32_t character = CharacterOf(c);
    if (character < 0x80) {
      name += static_cast<char>(character);
    } else if (character < 0x800) {
      name += static_cast<char>(0xC0 | (character >> 6));
      name += static_cast<char>(0x80 | (character & 0x3F));
    } else {
      name += static_cast<char>(0xE0 | (character >> 12));
      name += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
      name += static_cast<char>(0x80 | (character & 0x3F));
    }
  }
  return name;
}

size_t FileNameLengthOf(char c) {
  const char32_t character = CharacterOf(c);
  return character < 0x80 ? 1 : character < 0x800 ? 2 : 3;
}

size_t MaxFileNameLength(const std::string& /*folder*/) { return NAME_MAX; }

}  // namespace vornsync::platform
