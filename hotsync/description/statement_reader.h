// Reads the tokens of one statement of a description in order: words, texts, numbers and
// "key value" fields, each with the message a person reads when the statement does not have
// it. The first fault is kept as a Corrupt status, "line N: what is wrong".
#ifndef VORNSYNC_HOTSYNC_DESCRIPTION_STATEMENT_READER_H_
#define VORNSYNC_HOTSYNC_DESCRIPTION_STATEMENT_READER_H_

#include <cstdint>
#include <set>
#include <string>

#include "hotsync/description/lexer.h"
#include "util/status.h"

namespace hotsync::description {

// Decimal (with an optional minus) or 0x hexadecimal, within [min, max].
bool ParseNumber(const std::string& text, int64_t min, int64_t max, int64_t* value);

class StatementReader {
 public:
  // Reads *line from its first token on. REQUIRES: *line outlives the reading.
  void Start(const Line& line) {
    line_ = &line;
    next_ = 0;
  }

  const Line& line() const { return *line_; }
  bool AtEnd() const { return next_ >= line_->tokens.size(); }
  const Token* Peek() const { return AtEnd() ? nullptr : &line_->tokens[next_]; }
  void Skip() { ++next_; }

  // Each reads what it names into its out-parameter and steps over it; false, with the fault
  // kept, when the statement has something else there.
  bool Word(const char* what, std::string* word);
  // One or more texts, joined.
  bool Text(const std::string& what, std::string* text);
  bool Number(const std::string& what, int64_t min, int64_t max, int64_t* value);
  // True at the end of the statement.
  bool End();

  // Reads "key value" pairs until the end of the statement; each key at most once. The handler
  // reads the value of a key and answers 1, or -1 with the fault kept, or 0 for a key that is
  // not a field of the form.
  template <typename Handler>
  bool KeyValues(const char* form, Handler handler) {
    std::set<std::string> seen;
    while (!AtEnd()) {
      std::string key;
      if (!Word("a field name", &key)) return false;
      if (!seen.insert(key).second) return Fail("field \"" + key + "\" given twice");
      int result = handler(key);
      if (result < 0) return false;
      if (result == 0) return UnknownField(key, form);
    }
    return true;
  }

  // The handler's answer for a number or text field of a form.
  template <typename T>
  int NumberField(const std::string& key, int64_t min, int64_t max, T* field) {
    int64_t value;
    if (!Number(key, min, max, &value)) return -1;
    *field = static_cast<T>(value);
    return 1;
  }
  int TextField(const std::string& key, std::string* field) { return Text(key, field) ? 1 : -1; }

  // Keeps "line N: message" for the statement's line, or for line number; false.
  bool Fail(const std::string& message) { return FailAt(line_->number, message); }
  bool FailAt(int number, const std::string& message);

  // The fault kept, or Ok.
  const vornsync::Status& status() const { return status_; }

 private:
  bool UnknownField(const std::string& key, const char* form);

  const Line* line_ = nullptr;
  size_t next_ = 0;
  vornsync::Status status_;
};

}  // namespace hotsync::description

#endif  // VORNSYNC_HOTSYNC_DESCRIPTION_STATEMENT_READER_H_
