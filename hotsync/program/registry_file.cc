/*
 * Reads a registry export into a sorted map of keys and their values, and finds the conduit's
 * entry in it. LoadRegistryFile reads the bytes and hands them to Parse, which turns them into
 * 8-bit text and walks the lines while it remembers the current key. FindConduitEntry then asks
 * HasKey and Find about one numbered key after another. Names are lowered both when they are
 * stored and when they are looked up; case is ignored only because both sides do so.
 * InitialRegistryText writes text in the form that Parse reads.
 */
#include "hotsync/program/registry_file.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "hotsync/program/text_escape.h"

namespace hotsync::program {
namespace {

constexpr char kVersion4Header[] = "REGEDIT4";
constexpr char kVersion5Header[] = "Windows Registry Editor Version 5.00";
// In lower case because key names are lowered before they meet it. Stored keys keep their root, so
// a key under another root, such as HKEY_LOCAL_MACHINE, is never found by HasKey or Find.
constexpr char kUserRoot[] = "hkey_current_user\\";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Writes one code point as one to four bytes: the first carries the length and the top bits, each
// later one six bits more. 0xE9 becomes 0xC3 0xA9. Surrogates must be replaced before the call, as
// Utf16ToUtf8 does.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16LE (after its byte-order mark) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  size_t i = 2;
  auto unit = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8);
  };
  while (i + 1 < bytes.size()) {
    uint32_t cp = unit(i);
    i += 2;
    // A high surrogate is joined only with a low one right after it: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. Without a partner it is replaced alone, and the next unit is
    // read on its own.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < bytes.size() && unit(i) >= 0xDC00 &&
        unit(i) < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i) - 0xDC00);
      i += 2;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(&out, cp);
  }
  return out;
}

std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// Reads a quoted text from text[*pos] (at its opening quote) with the escapes \\ and \"; any
// other backslash stays as it is, as the conduit reads the file.
bool ReadQuoted(const std::string& text, size_t* pos, std::string* out) {
  // On success *pos ends just after the closing quote, so the caller can check what follows. On
  // failure it is unchanged, and *out holds the text read so far.
  out->clear();
  size_t i = *pos + 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    // C:\out\\x reads as C:\out\x: the single backslash stays and the pair becomes one. Taking
    // both characters in one step keeps an escaped quote from ending the text.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out->push_back(text[i + 1]);
      i += 2;
      continue;
    }
    out->push_back(c);
    ++i;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "00,1f,ff" (blanks allowed) as bytes.
bool ParseHexList(const std::string& list, std::vector<uint8_t>* bytes) {
  std::string item;
  std::stringstream stream(list);
  bytes->clear();
  if (Trim(list).empty()) return true;
  while (std::getline(stream, item, ',')) {
    item = Trim(item);
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) return false;
    bytes->push_back(static_cast<uint8_t>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
  }
  return true;
}

}  // namespace

std::optional<std::string> RegistryValue::Text() const {
  if (type != kRegistrySz) return std::nullopt;
  std::string text(data.begin(), data.end());
  // A value written as hex(1) is a text too, and its bytes may hold a zero anywhere or none at
  // all, so the text is cut at the first zero found.
  size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

bool RegistryFile::Parse(const std::string& raw, RegistryFile* file, std::string* error) {
  std::string text;
  // Utf16ToUtf8 skips the UTF-16 mark itself. The UTF-8 mark is cut off here, since it would
  // otherwise stand before the header and make the comparison fail.
  if (raw.size() >= 2 && static_cast<uint8_t>(raw[0]) == 0xFF &&
      static_cast<uint8_t>(raw[1]) == 0xFE) {
    text = Utf16ToUtf8(raw);
  } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = raw.substr(3);
  } else {
    text = raw;
  }

  // Built aside and moved to *file only at the end, so a refused text leaves the caller's object
  // as it was.
  RegistryFile result;
  std::map<std::string, RegistryValue>* key = nullptr;  // nullptr: before the first key
  bool haveHeader = false;
  int number = 0;
  size_t pos = 0;
  auto fail = [&](int line, const std::string& what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  auto nextLine = [&](std::string* line) {
    // The last line needs no newline, and a final newline gives no extra empty line. Lines that
    // continue hex data are taken and counted here too.
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    *line = text.substr(pos, end - pos);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    pos = end + 1;
    ++number;
    return true;
  };

  std::string line;
  while (nextLine(&line)) {
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    if (!haveHeader) {
      if (trimmed != kVersion4Header && trimmed != kVersion5Header) {
        return fail(number, "not a registry export: the first line must be \"REGEDIT4\" or \"" +
                                std::string(kVersion5Header) + "\"");
      }
      haveHeader = true;
      continue;
    }
    if (trimmed[0] == '[') {
      if (trimmed.back() != ']' || trimmed.size() < 3) {
        return fail(number, "a key line must end with ]");
      }
      std::string name = trimmed.substr(1, trimmed.size() - 2);
      bool remove = !name.empty() && name[0] == '-';
      if (remove) name.erase(0, 1);
      name = Lower(name);
      // [HKCU\A] is stored as hkey_current_user\a, so both spellings of the root lead to the same
      // key.
      if (name.rfind("hkcu\\", 0) == 0) name = kUserRoot + name.substr(5);
      while (!name.empty() && name.back() == '\\') name.pop_back();
      if (remove) {
        // Removes the key and every key below it.
        result.keys_.erase(name);
        std::string below = name + "\\";
        // Keys with the same beginning are neighbours in the sorted map. The walk starts at "a\b\"
        // and not at "a\b", because "a\b c" sorts between them (a blank is less than a backslash)
        // and would end the loop before "a\b\c" is reached.
        for (auto it = result.keys_.lower_bound(below);
             it != result.keys_.end() && it->first.rfind(below, 0) == 0;) {
          it = result.keys_.erase(it);
        }
        // A value line after a removed key has no key to go to and is refused until the next [key]
        // line.
        key = nullptr;
      } else {
        // A key that is named twice keeps its earlier values and gains the later ones. The pointer
        // stays valid while other keys are added, because std::map does not move its nodes.
        key = &result.keys_[name];
      }
      continue;
    }
    if (trimmed[0] != '"' && trimmed[0] != '@') {
      return fail(number, "neither a [key] nor a \"name\"=value line: " + TerminalText(trimmed));
    }
    // Kept apart because nextLine moves number on when hex data runs over several lines; messages
    // name the line where the value starts.
    int valueLine = number;
    std::string valueName;
    size_t at = 0;
    if (trimmed[0] == '@') {
      at = 1;
    } else if (!ReadQuoted(trimmed, &at, &valueName)) {
      return fail(valueLine, "a value name has no closing double quote");
    }
    while (at < trimmed.size() && (trimmed[at] == ' ' || trimmed[at] == '\t')) ++at;
    if (at >= trimmed.size() || trimmed[at] != '=') {
      return fail(valueLine, "expected = after the value name");
    }
    std::string data = Trim(trimmed.substr(at + 1));
    if (key == nullptr) {
      return fail(valueLine, "a value before the first [key] line (or in a removed key)");
    }
    std::string shownName = "\"" + TerminalText(valueName) + "\"";
    RegistryValue value;
    if (data == "-") {
      key->erase(Lower(valueName));
      continue;
    }
    if (!data.empty() && data[0] == '"') {
      std::string textValue;
      size_t end = 0;
      if (!ReadQuoted(data, &end, &textValue)) {
        return fail(valueLine, "the text of value " + shownName + " has no closing double quote");
      }
      if (!Trim(data.substr(end)).empty()) {
        return fail(valueLine, "unexpected text after the value of " + shownName);
      }
      value.type = kRegistrySz;
      value.data.assign(textValue.begin(), textValue.end());
      value.data.push_back(0);
    } else if (Lower(data.substr(0, 6)) == "dword:") {
      std::string digits = data.substr(6);
      if (digits.empty() || digits.size() > 8) {
        return fail(valueLine, "a dword value needs 1 to 8 hexadecimal digits");
      }
      uint32_t number32 = 0;
      for (char c : digits) {
        if (HexDigit(c) < 0) return fail(valueLine, "a dword value needs hexadecimal digits");
        number32 = number32 * 16 + static_cast<uint32_t>(HexDigit(c));
      }
      value.type = kRegistryDword;
      // The lowest byte goes first: dword:00000002 is stored as 02 00 00 00.
      for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<uint8_t>(number32 >> (8 * i)));
    } else if (Lower(data.substr(0, 3)) == "hex") {
      size_t colon = data.find(':');
      if (colon == std::string::npos) return fail(valueLine, "a hex value needs a colon");
      std::string kind = Lower(data.substr(0, colon));
      if (kind == "hex") {
        value.type = kRegistryBinary;
      } else if (kind.size() > 5 && kind.compare(0, 4, "hex(") == 0 && kind.back() == ')') {
        // In "hex(2)", 6 characters long, "hex(" takes four and ")" one, which leaves one digit at
        // index 4: type 2, kRegistryExpandSz. Numbers outside the enum are kept as they are.
        std::string typeDigits = kind.substr(4, kind.size() - 5);
        uint32_t type = 0;
        if (typeDigits.empty() || typeDigits.size() > 8) {
          return fail(valueLine, "hex(N) needs a hexadecimal type number");
        }
        for (char c : typeDigits) {
          if (HexDigit(c) < 0) return fail(valueLine, "hex(N) needs a hexadecimal type number");
          type = type * 16 + static_cast<uint32_t>(HexDigit(c));
        }
        value.type = type;
      } else {
        return fail(valueLine, "unknown value form " + TerminalText(kind));
      }
      std::string list = data.substr(colon + 1);
      // Each turn drops the trailing backslash and joins the next line, so "43,3a,5c,\" followed
      // by "  00" becomes "43,3a,5c,00".
      while (!Trim(list).empty() && Trim(list).back() == '\\') {
        list = Trim(list);
        list.pop_back();
        std::string more;
        if (!nextLine(&more)) {
          return fail(valueLine, "the bytes of value " + shownName +
                                     " end with \\ at the end "
                                     "of the file");
        }
        list += Trim(more);
      }
      if (!ParseHexList(list, &value.data)) {
        return fail(valueLine, "the bytes of value " + shownName +
                                   " must be two-digit hexadecimal numbers separated by commas");
      }
    } else {
      return fail(valueLine, "value " + shownName +
                                 " has data of no known form (\"text\", "
                                 "dword:, hex:, hex(N): or -)");
    }
    (*key)[Lower(valueName)] = std::move(value);
  }
  if (!haveHeader) {
    *error =
        "line 1: an empty file is not a registry export (the first line must be "
        "\"REGEDIT4\")";
    return false;
  }
  *file = std::move(result);
  return true;
}

bool RegistryFile::HasKey(const std::string& key) const {
  std::string name = kUserRoot + Lower(key);
  while (!name.empty() && name.back() == '\\') name.pop_back();
  if (keys_.count(name) != 0) return true;
  // If any key lies below this one, the first key not less than name + "\" is such a key. Thus
  // Software\Palm Computing exists when only its subkeys are listed, but Software\Palm does not.
  std::string below = name + "\\";
  auto it = keys_.lower_bound(below);
  return it != keys_.end() && it->first.rfind(below, 0) == 0;
}

const RegistryValue* RegistryFile::Find(const std::string& key, const std::string& name) const {
  std::string keyName = kUserRoot + Lower(key);
  while (!keyName.empty() && keyName.back() == '\\') keyName.pop_back();
  auto it = keys_.find(keyName);
  if (it == keys_.end()) return nullptr;
  auto value = it->second.find(Lower(name));
  return value == it->second.end() ? nullptr : &value->second;
}

ConduitEntry FindConduitEntry(const RegistryFile& registry) {
  ConduitEntry entry;
  std::string desktop = "Software\\U.S. Robotics\\Pilot Desktop";
  // HasKey also counts keys below, so an Application0 under the U.S. Robotics key is enough to
  // choose it. The Palm Computing key is then not searched, even when the conduit is registered
  // only there.
  if (!registry.HasKey(desktop)) desktop = "Software\\Palm Computing\\Pilot Desktop";
  for (int n = 0;; ++n) {
    std::string key = desktop + "\\Application" + std::to_string(n);
    // The first gap in the numbers ends the search. It also ends the loop, since a file holds a
    // limited number of keys.
    if (!registry.HasKey(key)) break;
    const RegistryValue* name = registry.Find(key, "Name");
    std::optional<std::string> text = name ? name->Text() : std::nullopt;
    if (!text || Lower(*text) != Lower(kConduitName)) continue;
    entry.found = true;
    entry.key = key;
    const RegistryValue* conduit = registry.Find(key, "Conduit");
    if (conduit && conduit->Text()) entry.conduit = *conduit->Text();
    const RegistryValue* creator = registry.Find(key, "Creator");
    if (creator && creator->Text() && creator->Text()->size() == 4) {
      entry.creator = *creator->Text();
    }
    break;
  }
  return entry;
}

std::string InitialRegistryText(const std::string& conduitPath) {
  std::string escaped;
  for (char c : conduitPath) {
    // The reverse of ReadQuoted: C:\out is written as C:\\out, so a path with backslashes or
    // quotes reads back unchanged.
    if (c == '\\' || c == '"') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return std::string(kVersion4Header) +
         "\n"
         "\n"
         "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop]\n"
         "\n"
         "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\n"
         "\"Name\"=\"" +
         kConduitName +
         "\"\n"
         "\"Conduit\"=\"" +
         escaped +
         "\"\n"
         "\"Creator\"=\"" +
         kRegisteredCreator + "\"\n";
}

bool LoadRegistryFile(const std::string& path, RegistryFile* file, std::string* error) {
  // Binary mode matters for UTF-16 files: translating line ends would change single bytes and
  // shift the two-byte units.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the registry file " + TerminalText(path);
    return false;
  }
  std::stringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    *error = "cannot read the registry file " + TerminalText(path);
    return false;
  }
  std::string problem;
  if (!RegistryFile::Parse(content.str(), file, &problem)) {
    *error = "the registry file " + TerminalText(path) + " cannot be parsed: " + problem;
    return false;
  }
  return true;
}

}  // namespace hotsync::program
