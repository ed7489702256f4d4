// Windows-1252, the desktop's character set: bytes 0x00-0x7F are ASCII, 0xA0-0xFF the characters
// U+00A0-U+00FF, and the 27 assigned bytes of 0x80-0x9F the characters Windows-1252 gives them
// (0x80 the euro sign U+20AC, 0x93 U+201C, ...). The five bytes it leaves unassigned (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) are the characters of the same number (U+0081, ...), as the desktop's
// tools show them, so that every byte has one character and each of those characters its byte.
#ifndef VORNSYNC_UTIL_WINDOWS_1252_H_
#define VORNSYNC_UTIL_WINDOWS_1252_H_

#include <cstdint>

namespace vornsync {

// The character of a byte.
char32_t Windows1252Character(uint8_t byte);
// The byte of a character; false for a character that no byte gives.
bool Windows1252ByteOf(char32_t character, uint8_t* byte);
// Whether the byte is one of the five that Windows-1252 leaves unassigned.
bool IsUnassignedWindows1252Byte(uint8_t byte);

}  // namespace vornsync

#endif  // VORNSYNC_UTIL_WINDOWS_1252_H_
