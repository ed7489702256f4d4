// Files of "KEY VALUE" lines that the program keeps for itself (its state, the handheld user a
// home is bound to, the played handheld's user): one line a value, the key a word, its value
// what follows the key's one blank to the end of the line. Lines ending in CR LF read as those
// ending in LF; empty lines and those that start with '#' are left out. A value that may hold
// any byte (a name) is written escaped (EscapeKeyValueText), so that it stays on its line.
//
// Text in, text out: the caller reads and writes the file (through the Env).
#ifndef VORNSYNC_UTIL_KEY_VALUE_FILE_H_
#define VORNSYNC_UTIL_KEY_VALUE_FILE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/status.h"

namespace vornsync {

struct KeyValueLine {
  int number = 0;          // counting from 1 over every line of the text, left out or not
  std::string_view key;    // the line's first word (blanks before it skipped)
  std::string_view value;  // what follows the one blank after the key, as it stands ("" when
                           // nothing does)
};

// Calls visit for each line that is neither empty nor a comment, in order. Returns the first
// failure visit returns, else Ok.
Status ForEachKeyValueLine(std::string_view text,
                           const std::function<Status(const KeyValueLine& line)>& visit);

// A value's bytes with those below 0x20, 0x7F and '%' as %XX (two uppercase hexadecimal
// digits), and back: false for a '%' without two hexadecimal digits after it.
std::string EscapeKeyValueText(std::string_view bytes);
bool UnescapeKeyValueText(std::string_view text, std::string* bytes);

// The text of such a file, a line at a time.
class KeyValueWriter {
 public:
  // "# line".
  void Comment(std::string_view line);
  // "key value", the value as it stands (it holds no line end).
  void Line(std::string_view key, std::string_view value);
  // "key value", the value escaped.
  void TextLine(std::string_view key, std::string_view bytes);
  // "key N", in decimal.
  void NumberLine(std::string_view key, uint64_t number);

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace vornsync

#endif  // VORNSYNC_UTIL_KEY_VALUE_FILE_H_
