#include "hotsync/services/registry_value_edit.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/registry_file.h"

namespace hotsync::services {
namespace {

using vornsync::platform::EqualIgnoringAsciiCase;
using vornsync::platform::StripTrailingBackslashes;
using vornsync::platform::TrimRegistryBlanks;

// UTF-16LE code units (after the byte-order mark) as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes) {
  std::string text;
  auto unit = [&bytes](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8);
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t code = unit(i);
    if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

void AppendUnit(uint32_t unit, std::string* bytes) {
  bytes->push_back(static_cast<char>(unit & 0xFF));
  bytes->push_back(static_cast<char>(unit >> 8));
}

// UTF-8 as UTF-16LE code units; a byte that starts no well-formed sequence is taken as the
// character of its number.
std::string Utf8ToUtf16(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    uint32_t code = lead;
    bool wellFormed = length > 0 && i + length <= text.size();
    if (wellFormed && length > 1) {
      code = lead & (0xFF >> (length + 1));
      for (size_t k = 1; k < length && wellFormed; ++k) {
        const auto next = static_cast<uint8_t>(text[i + k]);
        wellFormed = (next & 0xC0) == 0x80;
        code = (code << 6) | (next & 0x3F);
      }
    }
    if (!wellFormed) {
      code = lead;
      length = 1;
    }
    if (code >= 0x10000) {
      AppendUnit(0xD800 + ((code - 0x10000) >> 10), &bytes);
      AppendUnit(0xDC00 + ((code - 0x10000) & 0x3FF), &bytes);
    } else {
      AppendUnit(code, &bytes);
    }
    i += length;
  }
  return bytes;
}

// The key path of a section line ("[HKEY_CURRENT_USER\path]"), or false for any other line (a
// removal "[-...]" and keys of other hives included).
bool SectionKey(std::string_view line, std::string* key) {
  line = TrimRegistryBlanks(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']' || line[1] == '-') return false;
  std::string_view path = line.substr(1, line.size() - 2);
  const size_t separator = path.find('\\');
  const std::string root(path.substr(0, separator));
  if (!EqualIgnoringAsciiCase(root, "HKEY_CURRENT_USER") && !EqualIgnoringAsciiCase(root, "HKCU")) {
    return false;
  }
  *key = separator == std::string_view::npos
             ? std::string()
             : std::string(StripTrailingBackslashes(path.substr(separator + 1)));
  return true;
}

// Whether the line sets the value named name; *continued tells whether the value goes on to the
// next line (a hex value whose line ends with a backslash).
bool SetsValue(std::string_view line, const std::string& name, bool* continued) {
  line = TrimRegistryBlanks(line);
  if (line.empty() || line.front() != '"') return false;
  std::string found;
  size_t i = 1;
  for (; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    found += line[i];
  }
  if (i >= line.size() || !EqualIgnoringAsciiCase(found, name)) return false;
  std::string_view rest = TrimRegistryBlanks(line.substr(i + 1));
  if (rest.empty() || rest.front() != '=') return false;
  rest = TrimRegistryBlanks(rest.substr(1));
  *continued = rest.substr(0, 3) == "hex" && !rest.empty() && rest.back() == '\\';
  return true;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// The edit over text (UTF-8 or single bytes), as SetRegistryTextValue describes it.
bool SetInText(const std::string& key, const std::string& name, const std::string& value,
               std::string* text) {
  struct Line {
    std::string_view content;  // without its end
    std::string_view end;      // "\r\n", "\n" or "" for a last line without one
  };
  std::vector<Line> lines;
  for (size_t start = 0; start < text->size();) {
    size_t end = text->find('\n', start);
    const size_t next = end == std::string::npos ? text->size() : end + 1;
    size_t contentEnd = end == std::string::npos ? text->size() : end;
    if (contentEnd > start && (*text)[contentEnd - 1] == '\r') --contentEnd;
    lines.push_back({std::string_view(*text).substr(start, contentEnd - start),
                     std::string_view(*text).substr(contentEnd, next - contentEnd)});
    start = next;
  }
  const std::string_view lineEnd =
      !lines.empty() && lines.front().end == "\r\n" ? std::string_view("\r\n") : "\n";
  const std::string newLine = Quoted(name) + "=" + Quoted(value);

  bool inKey = false, found = false, replaced = false, continuing = false;
  size_t insertAfter = 0;  // the line after which a missing value goes
  std::vector<std::string> out(lines.size());
  std::vector<bool> dropped(lines.size(), false);
  for (size_t i = 0; i < lines.size(); ++i) {
    out[i] = std::string(lines[i].content) + std::string(lines[i].end);
    if (continuing) {
      dropped[i] = true;
      continuing = TrimRegistryBlanks(lines[i].content).ends_with('\\');
      continue;
    }
    std::string section;
    if (SectionKey(lines[i].content, &section)) {
      inKey = EqualIgnoringAsciiCase(section, key);
      if (inKey) {
        found = true;
        insertAfter = i;
      }
      continue;
    }
    if (TrimRegistryBlanks(lines[i].content).starts_with('[')) {
      inKey = false;
      continue;
    }
    if (!inKey) continue;
    bool continued = false;
    if (SetsValue(lines[i].content, name, &continued)) {
      out[i] = newLine + std::string(lines[i].end.empty() ? lineEnd : lines[i].end);
      replaced = true;
      continuing = continued;
    }
    if (!TrimRegistryBlanks(lines[i].content).empty()) insertAfter = i;
  }
  if (!found) return false;
  std::string edited;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (dropped[i]) continue;
    edited += out[i];
    if (!replaced && i == insertAfter) {
      if (lines[i].end.empty()) edited += lineEnd;
      edited += newLine + std::string(lineEnd);
    }
  }
  *text = std::move(edited);
  return true;
}

}  // namespace

bool SetRegistryTextValue(const std::string& key, const std::string& name, const std::string& text,
                          std::string* bytes) {
  const std::string_view raw(*bytes);
  if (raw.starts_with("\xFF\xFE")) {
    std::string content = Utf16ToUtf8(raw.substr(2));
    if (!SetInText(key, name, text, &content)) return false;
    *bytes = "\xFF\xFE" + Utf8ToUtf16(content);
    return true;
  }
  const std::string mark = raw.starts_with("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "";
  std::string content = bytes->substr(mark.size());
  if (!SetInText(key, name, text, &content)) return false;
  *bytes = mark + content;
  return true;
}

}  // namespace hotsync::services
