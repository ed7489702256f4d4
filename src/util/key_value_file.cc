#include "util/key_value_file.h"

#include <utility>

#include "util/number_text.h"

namespace vornsync {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

KeyValueLine SplitLine(int number, std::string_view line) {
  size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  KeyValueLine split;
  split.number = number;
  split.key = line.substr(start, end - start);
  if (end < line.size()) split.value = line.substr(end + 1);
  return split;
}

}  // namespace

Status ForEachKeyValueLine(std::string_view text,
                           const std::function<Status(const KeyValueLine& line)>& visit) {
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (Status visited = visit(SplitLine(number, line)); !visited.ok()) return visited;
  }
  return Status::Ok();
}

std::string EscapeKeyValueText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7F || c == '%') {
      text += '%';
      text += kUpperDigits[c >> 4];
      text += kUpperDigits[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

bool UnescapeKeyValueText(std::string_view text, std::string* bytes) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexDigitValue(text[i + 1]);
    const int low = HexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    result += static_cast<char>(high * 16 + low);
    i += 2;
  }
  *bytes = std::move(result);
  return true;
}

void KeyValueWriter::Comment(std::string_view line) {
  text_ += "# ";
  text_ += line;
  text_ += '\n';
}

void KeyValueWriter::Line(std::string_view key, std::string_view value) {
  text_ += key;
  text_ += ' ';
  text_ += value;
  text_ += '\n';
}

void KeyValueWriter::TextLine(std::string_view key, std::string_view bytes) {
  Line(key, EscapeKeyValueText(bytes));
}

void KeyValueWriter::NumberLine(std::string_view key, uint64_t number) {
  Line(key, std::to_string(number));
}

}  // namespace vornsync
