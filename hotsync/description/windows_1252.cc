#include "hotsync/description/windows_1252.h"

namespace hotsync::description {

void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // The top four bits go into the lead byte and six into each that follows: U+20AC becomes E2 82
    // AC.
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool ReadUtf8(std::string_view text, size_t* pos, char32_t* character) {
  size_t at = *pos;
  if (at >= text.size()) return false;
  uint8_t lead = static_cast<uint8_t>(text[at]);
  size_t length;
  char32_t value;
  char32_t smallest;
  if (lead < 0x80) {
    *character = lead;
    *pos = at + 1;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    // A continuation byte without a lead (0x80-0xBF) or a byte from 0xF8 up starts no sequence.
    return false;
  }
  // Checked before the loop reads on; at is below the size here, so the subtraction cannot wrap.
  if (text.size() - at < length) return false;
  for (size_t i = 1; i < length; ++i) {
    uint8_t next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // The bit patterns alone would let these through: C0 AF gives 0x2F, below the smallest value for
  // two bytes, ED A0 80 gives the surrogate U+D800, and F4 90 80 80 gives 0x110000.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *character = value;
  *pos = at + length;
  return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(&out, Windows1252Character(static_cast<uint8_t>(c)));
  return out;
}

bool Utf8ToWindows1252(std::string_view text, std::string* bytes) {
  bytes->clear();
  bytes->reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t character;
    uint8_t byte;
    // The order matters: character is set only when ReadUtf8 succeeds.
    if (!ReadUtf8(text, &pos, &character) || !Windows1252Byte(character, &byte)) return false;
    bytes->push_back(static_cast<char>(byte));
  }
  return true;
}

}  // namespace hotsync::description
