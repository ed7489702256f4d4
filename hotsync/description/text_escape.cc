#include "hotsync/description/text_escape.h"

#include "hotsync/description/windows_1252.h"
#include "util/number_text.h"

namespace hotsync::description {
namespace {

void AppendHexEscape(std::string* out, uint8_t byte) {
  out->append("\\x");
  out->push_back(vornsync::HexDigitChar(byte >> 4));
  out->push_back(vornsync::HexDigitChar(byte & 0xF));
}

}  // namespace

std::string QuoteBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out.push_back('"');
  for (char c : bytes) {
    uint8_t byte = static_cast<uint8_t>(c);
    switch (byte) {
      case 0:
        out.append("\\0");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '"':
        out.append("\\\"");
        break;
      default:
        if (byte < 0x20 || byte > 0x7E) {
          AppendHexEscape(&out, byte);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

vornsync::Status UnescapeBytes(std::string_view escaped, std::string* bytes) {
  bytes->clear();
  for (size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c != '\\') {
      bytes->push_back(c);
      continue;
    }
    if (i + 1 >= escaped.size()) {
      return vornsync::Status::Corrupt("a text ends with a lone backslash");
    }
    char e = escaped[++i];
    switch (e) {
      case '0':
        bytes->push_back('\0');
        break;
      case 'n':
        bytes->push_back('\n');
        break;
      case 'r':
        bytes->push_back('\r');
        break;
      case 't':
        bytes->push_back('\t');
        break;
      case '\\':
        bytes->push_back('\\');
        break;
      case '"':
        bytes->push_back('"');
        break;
      case 'x': {
        int high = i + 1 < escaped.size() ? vornsync::HexDigitValue(escaped[i + 1]) : -1;
        int low = i + 2 < escaped.size() ? vornsync::HexDigitValue(escaped[i + 2]) : -1;
        if (high < 0 || low < 0) {
          return vornsync::Status::Corrupt("\\x must be followed by two hexadecimal digits");
        }
        bytes->push_back(static_cast<char>(high * 16 + low));
        i += 2;
        break;
      }
      default:
        return vornsync::Status::Corrupt(std::string("unknown escape \\") +
                                         TerminalText(std::string_view(&e, 1)) +
                                         " (use \\0 \\n \\r \\t \\\\ \\\" or \\xHH)");
    }
  }
  return vornsync::Status::Ok();
}

std::string TerminalText(std::string_view bytes, bool keepLayout) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    uint8_t byte = static_cast<uint8_t>(c);
    // A carriage return is escaped even with keepLayout, since it would move the cursor back over
    // the line.
    if (keepLayout && (byte == '\n' || byte == '\t')) {
      out.push_back(c);
    } else if (byte < 0x20 || byte == 0x7F || IsUnassignedWindows1252Byte(byte)) {
      AppendHexEscape(&out, byte);
    } else {
      AppendUtf8(&out, Windows1252Character(byte));
    }
  }
  return out;
}

std::string PathText(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  size_t pos = 0;
  while (pos < path.size()) {
    size_t start = pos;
    char32_t character;
    if (!ReadUtf8(path, &pos, &character)) {
      // ReadUtf8 leaves pos alone when it fails, so this step is what moves the loop on. Only one
      // byte is given up and reading starts again at the next: a cut-off E2 82 becomes \xe2\x82.
      AppendHexEscape(&out, static_cast<uint8_t>(path[pos++]));
    } else if (character < 0x20 || (character >= 0x7F && character < 0xA0)) {
      // A control character may take two bytes, and each is escaped: U+009B is C2 9B and becomes
      // \xc2\x9b.
      for (size_t i = start; i < pos; ++i) AppendHexEscape(&out, static_cast<uint8_t>(path[i]));
    } else {
      out.append(path.substr(start, pos - start));
    }
  }
  return out;
}

vornsync::Status TerminalStatus(const vornsync::Status& status) {
  using vornsync::Status;
  if (status.ok()) return status;
  // The maker of the status's own code makes it again with the new message.
  for (Status (*make)(std::string) :
       {Status::NotFound, Status::Exists, Status::Busy, Status::TooLarge, Status::Corrupt,
        Status::Invalid, Status::TimedOut}) {
    if (make("").code() == status.code()) {
      return make(TerminalText(status.message())).WithCause(status.cause());
    }
  }
  return Status::IoError(TerminalText(status.message())).WithCause(status.cause());
}

std::string HexBytes(const uint8_t* data, size_t size) {
  std::string out;
  out.reserve(size * 3);
  for (size_t i = 0; i < size; ++i) {
    if (i > 0) out.push_back(' ');
    out.push_back(vornsync::HexDigitChar(data[i] >> 4));
    out.push_back(vornsync::HexDigitChar(data[i] & 0xF));
  }
  return out;
}

std::string FourCCDisplay(uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((code >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) {
      std::string hex = "0x";
      for (int s = 28; s >= 0; s -= 4) hex.push_back(vornsync::HexDigitChar((code >> s) & 0xF));
      return hex;
    }
    text.push_back(c);
  }
  return text;
}

}  // namespace hotsync::description
