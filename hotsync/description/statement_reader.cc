#include "hotsync/description/statement_reader.h"

#include "hotsync/description/text_escape.h"
#include "util/number_text.h"

namespace hotsync::description {

bool ParseNumber(const std::string& text, int64_t min, int64_t max, int64_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  const bool hex =
      text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
  if (hex) i += 2;
  // Far beyond any field's range, and far inside int64's.
  constexpr uint64_t kMost = uint64_t{1} << 40;
  const std::string_view digits = std::string_view(text).substr(i);
  uint64_t result = 0;
  if (!(hex ? vornsync::ParseHex(digits, kMost, &result)
            : vornsync::ParseDecimal(digits, kMost, &result))) {
    return false;
  }
  int64_t signedValue = negative ? -static_cast<int64_t>(result) : static_cast<int64_t>(result);
  if (signedValue < min || signedValue > max) return false;
  *value = signedValue;
  return true;
}

bool StatementReader::Word(const char* what, std::string* word) {
  const Token* token = Peek();
  if (token == nullptr || token->kind != TokenKind::kWord) {
    return Fail(std::string("expected ") + what);
  }
  *word = token->text;
  ++next_;
  return true;
}

bool StatementReader::Text(const std::string& what, std::string* text) {
  const Token* token = Peek();
  if (token == nullptr || token->kind != TokenKind::kString) {
    return Fail("expected a text in double quotes for " + what);
  }
  // Cleared only once a text is known to be there, so a failed call leaves *text as it was.
  text->clear();
  while ((token = Peek()) != nullptr && token->kind == TokenKind::kString) {
    *text += token->text;
    ++next_;
  }
  return true;
}

bool StatementReader::Number(const std::string& what, int64_t min, int64_t max, int64_t* value) {
  std::string word;
  if (!Word(("a number for " + what).c_str(), &word)) return false;
  // Word has already stepped over the token here, so a number out of range is reported with the
  // reader past it.
  if (!ParseNumber(word, min, max, value)) {
    return Fail(what + " must be a number from " + std::to_string(min) + " to " +
                std::to_string(max) + ", not \"" + TerminalText(word) + "\"");
  }
  return true;
}

bool StatementReader::End() {
  if (AtEnd()) return true;
  const Token& token = line_->tokens[next_];
  std::string shown = token.kind == TokenKind::kWord     ? TerminalText(token.text)
                      : token.kind == TokenKind::kString ? QuoteBytes(token.text)
                                                         : "<...>";
  return Fail("unexpected " + shown + " at the end of the statement");
}

bool StatementReader::FailAt(int number, const std::string& message) {
  // This replaces any fault stored before, so the first fault is the one kept only if callers stop
  // at the first false.
  status_ = vornsync::Status::Corrupt(LinePrefix(number) + message);
  return false;
}

bool StatementReader::UnknownField(const std::string& key, const char* form) {
  return Fail("\"" + TerminalText(key) + "\" is not a field of " + form);
}

}  // namespace hotsync::description
