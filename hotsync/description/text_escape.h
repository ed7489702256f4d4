// How the program writes outside bytes (handheld texts, log lines, file names): quoted with
// escapes in descriptions, made harmless for a terminal, or as hexadecimal.
#ifndef VORNSYNC_HOTSYNC_DESCRIPTION_TEXT_ESCAPE_H_
#define VORNSYNC_HOTSYNC_DESCRIPTION_TEXT_ESCAPE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/status.h"

namespace hotsync::description {

// The bytes between double quotes, with the escapes that the description format reads back:
// \0 \n \r \t \\ \" and \xHH for every other byte outside 0x20-0x7E.
std::string QuoteBytes(std::string_view bytes);

// Reads the escapes of QuoteBytes (the text between the quotes, without them). Corrupt for an
// unknown escape or a \x without two hexadecimal digits.
vornsync::Status UnescapeBytes(std::string_view escaped, std::string* bytes);

// A text fit to be written to a terminal: the bytes are Windows-1252 (windows_1252.h) and
// become their characters in UTF-8, except control bytes (0x00-0x1F, 0x7F and the five bytes
// that Windows-1252 leaves unassigned, whose characters are controls), which become \xHH, so
// that no outside text can move the cursor or change the terminal. keepLayout keeps line feeds
// and tabs as they are.
std::string TerminalText(std::string_view bytes, bool keepLayout = false);
// A file-system path fit to be written to a terminal: paths are bytes that are most often
// UTF-8, so each valid UTF-8 character stays as it is, and control characters (U+0000-U+001F,
// U+007F-U+009F) and bytes outside a valid UTF-8 sequence become \xHH.
std::string PathText(std::string_view path);
// The same status with its message made TerminalText (success stays success).
vornsync::Status TerminalStatus(const vornsync::Status& status);

// "00 01 ff", lower case, one blank between bytes.
std::string HexBytes(const uint8_t* data, size_t size);

// A four-character code as its four characters when they are printable, else as 0xHHHHHHHH.
std::string FourCCDisplay(uint32_t code);

}  // namespace hotsync::description

#endif  // VORNSYNC_HOTSYNC_DESCRIPTION_TEXT_ESCAPE_H_
