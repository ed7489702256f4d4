// How the program writes outside bytes (handheld texts, log lines, file names): quoted with
// escapes in descriptions, made harmless for a terminal, or as hexadecimal.
#ifndef VORNSYNC_HOTSYNC_DESCRIPTION_TEXT_ESCAPE_H_
#define VORNSYNC_HOTSYNC_DESCRIPTION_TEXT_ESCAPE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/status.h"

namespace hotsync::program {

// The bytes between double quotes, with the escapes that the description format reads back:
// \0 \n \r \t \\ \" and \xHH for every other byte outside 0x20-0x7E.
std::string QuoteBytes(std::string_view bytes);

// Reads the escapes of QuoteBytes (the text between the quotes, without them). Corrupt for an
// unknown escape or a \x without two hexadecimal digits.
vornsync::Status UnescapeBytes(std::string_view escaped, std::string* bytes);

// A text fit to be written to a terminal: bytes 0xA0-0xFF become the characters U+00A0-U+00FF
// (UTF-8), and control bytes (0x00-0x1F, 0x7F-0x9F) become \xHH, so that no outside text can
// move the cursor or change the terminal. keepLayout keeps line feeds and tabs as they are.
std::string TerminalText(std::string_view bytes, bool keepLayout = false);
// The same status with its message made TerminalText (success stays success).
vornsync::Status TerminalStatus(const vornsync::Status& status);

// Bytes 0x80-0xFF as the characters U+0080-U+00FF, in UTF-8; other bytes unchanged.
std::string Latin1ToUtf8(std::string_view bytes);

// "00 01 ff", lower case, one blank between bytes.
std::string HexBytes(const uint8_t* data, size_t size);

// A four-character code as its four characters when they are printable, else as 0xHHHHHHHH.
std::string FourCCDisplay(uint32_t code);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_DESCRIPTION_TEXT_ESCAPE_H_
