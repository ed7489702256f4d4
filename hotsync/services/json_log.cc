#include "hotsync/services/json_log.h"

#include <cstdio>
#include <utility>

#include "hotsync/description/text_escape.h"
#include "hotsync/description/windows_1252.h"
#include "util/number_text.h"

namespace hotsync::services {

namespace {

// text, Windows-1252 bytes, as the characters of a JSON string (without its quotes).
void AppendJsonText(std::string* out, std::string_view text) {
  for (char c : text) {
    uint8_t byte = static_cast<uint8_t>(c);
    switch (byte) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      case '\b':
        *out += "\\b";
        break;
      case '\f':
        *out += "\\f";
        break;
      default:
        if (byte < 0x20 || description::IsUnassignedWindows1252Byte(byte)) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          *out += escape;
        } else {
          description::AppendUtf8(out, description::Windows1252Character(byte));
        }
    }
  }
}

}  // namespace

std::string JsonLogLine(const session::LogLine& line) {
  std::string out = "{\"activity\": " + std::to_string(line.activity) + ", \"text\": \"";
  AppendJsonText(&out, line.text);
  out += "\"}";
  return out;
}

std::string JsonLogDetail(const session::LogDetail& detail) {
  std::string out = "{\"detail\": {\"file\": \"";
  AppendJsonText(&out, detail.file);
  out += "\", \"line\": " + std::to_string(detail.line) + ", \"text\": \"";
  AppendJsonText(&out, detail.text);
  out += "\"}}";
  return out;
}

namespace {

// The byte of a character of a log text; false for a character that no byte gives.
bool LogTextByte(char32_t character, uint8_t* byte) {
  if (character <= 0xFF) {
    *byte = static_cast<uint8_t>(character);
    return true;
  }
  return description::Windows1252Byte(character, byte);
}

class JsonReader {
 public:
  JsonReader(std::string_view json, std::string* error) : json_(json), error_(error) {}

  // Columns count bytes from 1, so a multi-byte character before the error adds more than one. The
  // constant false lets callers return the call directly.
  bool Fail(const std::string& what) {
    *error_ = what + " at column " + std::to_string(pos_ + 1);
    return false;
  }
  void SkipBlanks() {
    while (pos_ < json_.size() && (json_[pos_] == ' ' || json_[pos_] == '\t' ||
                                   json_[pos_] == '\r' || json_[pos_] == '\n')) {
      ++pos_;
    }
  }
  bool Expect(char c) {
    SkipBlanks();
    if (pos_ >= json_.size() || json_[pos_] != c) {
      return Fail(std::string("expected '") + c + "'");
    }
    ++pos_;
    return true;
  }
  // Consumes blanks but not the character, and sets no error, so it suits choosing between two
  // valid continuations.
  bool Peek(char c) {
    SkipBlanks();
    return pos_ < json_.size() && json_[pos_] == c;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= json_.size();
  }

  // A string each of whose characters stands for a byte (LogTextByte), as those bytes.
  bool String(std::string* bytes) {
    if (!Expect('"')) return false;
    bytes->clear();
    while (true) {
      if (pos_ >= json_.size()) return Fail("unterminated string");
      uint8_t c = static_cast<uint8_t>(json_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return Fail("unescaped control character in a string");
      if (c == '\\') {
        if (++pos_ >= json_.size()) return Fail("unterminated escape");
        char e = json_[pos_++];
        switch (e) {
          case '"':
            bytes->push_back('"');
            break;
          case '\\':
            bytes->push_back('\\');
            break;
          case '/':
            bytes->push_back('/');
            break;
          case 'b':
            bytes->push_back('\b');
            break;
          case 'f':
            bytes->push_back('\f');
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
          case 'u': {
            if (pos_ + 4 > json_.size()) return Fail("short \\u escape");
            unsigned value = 0;
            for (int i = 0; i < 4; ++i) {
              const int digit = vornsync::HexDigitValue(json_[pos_++]);
              if (digit < 0) return Fail("bad \\u escape");
              value = value * 16 + static_cast<unsigned>(digit);
            }
            uint8_t byte;
            if (!LogTextByte(value, &byte)) return Fail("a character that no byte gives");
            bytes->push_back(static_cast<char>(byte));
            break;
          }
          default:
            return Fail("unknown escape");
        }
        continue;
      }
      if (c < 0x80) {
        bytes->push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      size_t start = pos_;
      char32_t character;
      uint8_t byte;
      if (!description::ReadUtf8(json_, &pos_, &character)) return Fail("bad UTF-8");
      if (!LogTextByte(character, &byte)) {
        pos_ = start;
        return Fail("a character that no byte gives");
      }
      bytes->push_back(static_cast<char>(byte));
    }
  }

  bool Integer(int32_t* value) {
    SkipBlanks();
    size_t start = pos_;
    if (pos_ < json_.size() && json_[pos_] == '-') ++pos_;
    size_t digits = pos_;
    while (pos_ < json_.size() && json_[pos_] >= '0' && json_[pos_] <= '9') ++pos_;
    if (pos_ == digits) return Fail("expected a number");
    if (!vornsync::ParseSignedDecimal(json_.substr(start, pos_ - start), value)) {
      return Fail("number out of range");
    }
    return true;
  }

 private:
  std::string_view json_;
  std::string* error_;
  size_t pos_ = 0;
};

// ParseJsonLogLine with the reader's message in *error.
bool ReadLogLine(std::string_view json, session::LogLine* line, std::string* error) {
  JsonReader reader(json, error);
  session::LogLine result;
  bool haveActivity = false, haveText = false;
  if (!reader.Expect('{')) return false;
  if (!reader.Peek('}')) {
    do {
      std::string key;
      if (!reader.String(&key) || !reader.Expect(':')) return false;
      if (key == "activity" && !haveActivity) {
        if (!reader.Integer(&result.activity)) return false;
        haveActivity = true;
      } else if (key == "text" && !haveText) {
        if (!reader.String(&result.text)) return false;
        haveText = true;
      } else {
        return reader.Fail("unexpected member \"" + description::TerminalText(key) + "\"");
      }
    } while (reader.Peek(',') && reader.Expect(','));
  }
  if (!reader.Expect('}')) return false;
  if (!reader.AtEnd()) return reader.Fail("text after the object");
  if (!haveActivity || !haveText) {
    *error = "an object needs both \"activity\" and \"text\"";
    return false;
  }
  *line = std::move(result);
  return true;
}

}  // namespace

vornsync::Status ParseJsonLogLine(std::string_view json, session::LogLine* line) {
  std::string error;
  if (!ReadLogLine(json, line, &error)) return vornsync::Status::Corrupt(std::move(error));
  return vornsync::Status::Ok();
}

}  // namespace hotsync::services
