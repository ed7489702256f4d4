// Handheld and desktop texts are Windows-1252 bytes; the program shows and writes them as
// UTF-8. Bytes 0x00-0x7F are ASCII, 0xA0-0xFF the characters U+00A0-U+00FF, and the 27
// assigned bytes of 0x80-0x9F the characters Windows-1252 gives them (0x80 the euro sign
// U+20AC, 0x93 U+201C, ...). The five bytes it leaves unassigned (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) become the characters of the same number (U+0081, ...), so every byte string has one
// text and every such text gives its bytes back.
#ifndef VORNSYNC_HOTSYNC_DESCRIPTION_WINDOWS_1252_H_
#define VORNSYNC_HOTSYNC_DESCRIPTION_WINDOWS_1252_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "util/windows_1252.h"

namespace hotsync::description {

// The character of a byte, the byte of a character, the unassigned bytes: those of the
// conduit's decoder (util/windows_1252.h).
using vornsync::IsUnassignedWindows1252Byte;
using vornsync::Windows1252Character;
inline bool Windows1252Byte(char32_t character, uint8_t* byte) {
  return vornsync::Windows1252ByteOf(character, byte);
}

// The bytes as UTF-8 text.
std::string Windows1252ToUtf8(std::string_view bytes);
// The bytes of a UTF-8 text; false (and *bytes unspecified) for text that is not UTF-8 or holds
// a character that no byte gives.
bool Utf8ToWindows1252(std::string_view text, std::string* bytes);

// Appends the character in UTF-8. REQUIRES: character <= U+10FFFF, not a surrogate.
void AppendUtf8(std::string* out, char32_t character);
// Reads the UTF-8 sequence that starts at text[*pos] (shortest form only, no surrogates) and
// moves *pos past it; false, with *pos unchanged, when no valid sequence starts there.
bool ReadUtf8(std::string_view text, size_t* pos, char32_t* character);

}  // namespace hotsync::description

#endif  // VORNSYNC_HOTSYNC_DESCRIPTION_WINDOWS_1252_H_
