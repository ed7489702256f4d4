#include "hotsync/description/lexer.h"

#include "hotsync/description/text_escape.h"
#include "util/number_text.h"

namespace hotsync::description {
namespace {

// Counting \r as a blank lets files with CRLF line ends read like those with plain \n.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

vornsync::Status LineFault(int number, const std::string& message) {
  return vornsync::Status::Corrupt(LinePrefix(number) + message);
}

// Splits one physical line into tokens, appending to *tokens.
vornsync::Status TokenizeLine(std::string_view line, int number, std::vector<Token>* tokens) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      size_t start = ++i;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      if (i >= line.size()) return LineFault(number, "a text has no closing double quote");
      Token token{TokenKind::kString, {}};
      vornsync::Status unescaped = UnescapeBytes(line.substr(start, i - start), &token.text);
      if (!unescaped.ok()) return unescaped.WithContext(LinePrefix(number));
      tokens->push_back(std::move(token));
      ++i;
    } else if (c == '<') {
      Token token{TokenKind::kBytes, {}};
      int high = -1;
      for (++i; i < line.size() && line[i] != '>'; ++i) {
        if (IsBlank(line[i])) continue;
        int digit = vornsync::HexDigitValue(line[i]);
        if (digit < 0) {
          return LineFault(number, "only hexadecimal digits may stand between < and >");
        }
        if (high < 0) {
          high = digit;
        } else {
          token.text.push_back(static_cast<char>(high * 16 + digit));
          high = -1;
        }
      }
      if (i >= line.size()) return LineFault(number, "a byte group has no closing >");
      if (high >= 0) {
        return LineFault(number, "a byte group has an odd number of hexadecimal digits");
      }
      tokens->push_back(std::move(token));
      ++i;
    } else {
      size_t start = i;
      while (i < line.size() && !IsBlank(line[i]) && line[i] != '"' && line[i] != '<' &&
             line[i] != '#') {
        ++i;
      }
      tokens->push_back({TokenKind::kWord, std::string(line.substr(start, i - start))});
    }
  }
  return vornsync::Status::Ok();
}

}  // namespace

std::string LinePrefix(int number) { return "line " + std::to_string(number) + ": "; }

vornsync::Status SplitLines(std::string_view text, std::vector<Line>* lines) {
  size_t pos = 0;
  int number = 0;
  bool continuing = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view physical = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!continuing) lines->push_back({number, {}});
    Line& line = lines->back();
    vornsync::Status tokenized = TokenizeLine(physical, number, &line.tokens);
    if (!tokenized.ok()) return tokenized;
    continuing = !line.tokens.empty() && line.tokens.back().kind == TokenKind::kWord &&
                 line.tokens.back().text == "\\";
    if (continuing) line.tokens.pop_back();
  }
  if (continuing) {
    return LineFault(number, "the description ends with a line that goes on (\\)");
  }
  return vornsync::Status::Ok();
}

}  // namespace hotsync::description
