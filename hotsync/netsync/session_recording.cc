#include "hotsync/netsync/session_recording.h"

#include <utility>

#include "util/number_text.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;

class JsonCursor {
 public:
  explicit JsonCursor(const std::string& text) : text_(text) {}

  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  // Takes c after any space.
  bool Take(char c) {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool String(std::string* out) {
    if (!Take('"')) return false;
    out->clear();
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c == '\\') {
        if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\\')) return false;
        c = text_[at_++];
      }
      out->push_back(c);
    }
    return Take('"');
  }
  size_t position() const { return at_; }
  bool AtEnd() {
    SkipSpace();
    return at_ == text_.size();
  }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

// Hexadecimal digits, two a byte; none are no bytes.
bool HexBytes(const std::string& hex, Bytes* out) {
  if (hex.empty()) {
    out->clear();
    return true;
  }
  return vornsync::ParseHexBytes(hex, hex.size() / 2, out);
}

Status Fault(const JsonCursor& cursor, const std::string& what) {
  return Status::Corrupt("a session recording: " + what + " at byte " +
                         std::to_string(cursor.position()));
}

}  // namespace

Status ParseSessionRecording(const std::string& text, std::vector<RecordedChunk>* chunks) {
  JsonCursor cursor(text);
  std::vector<RecordedChunk> result;
  if (!cursor.Take('[')) return Fault(cursor, "no array");
  if (!cursor.Take(']')) {
    do {
      if (!cursor.Take('{')) return Fault(cursor, "no object");
      std::string type;
      std::string data;
      bool hasType = false;
      bool hasData = false;
      do {
        std::string key;
        std::string value;
        if (!cursor.String(&key) || !cursor.Take(':') || !cursor.String(&value)) {
          return Fault(cursor, "not a key and a text");
        }
        // If a key is repeated, the last value counts.
        if (key == "type") {
          type = value;
          hasType = true;
        } else if (key == "data") {
          data = value;
          hasData = true;
        }
      } while (cursor.Take(','));
      if (!cursor.Take('}')) return Fault(cursor, "no end of an object");
      if (!hasType || !hasData || (type != "read" && type != "write")) {
        return Fault(cursor, "an entry without a type of read or write and data");
      }
      RecordedChunk chunk;
      chunk.fromHandheld = type == "read";
      if (!HexBytes(data, &chunk.data)) return Fault(cursor, "data that is not hexadecimal");
      result.push_back(std::move(chunk));
    } while (cursor.Take(','));
    if (!cursor.Take(']')) return Fault(cursor, "no end of the array");
  }
  // Without this, a second array or stray text after the first would be ignored.
  if (!cursor.AtEnd()) return Fault(cursor, "text after the array");
  *chunks = std::move(result);
  return Status::Ok();
}

}  // namespace hotsync::netsync
