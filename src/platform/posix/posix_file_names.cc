// File names on POSIX: UTF-8, of at most NAME_MAX bytes.
#include <limits.h>

#include <cstdint>

#include "platform/file_names.h"

namespace vornsync::platform {
namespace {

// The characters of bytes 0x80-0x9F; the five that Windows-1252 leaves unassigned keep their
// own number. Every other byte is the character of its number.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

char32_t CharacterOf(char c) {
  const uint8_t byte = static_cast<uint8_t>(c);
  return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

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
