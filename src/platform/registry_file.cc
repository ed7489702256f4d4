#include "platform/registry_file.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "util/number_text.h"

namespace vornsync::platform {

// The line feed is left out because NextLine splits there; the carriage return of a CR LF ending
// counts as a blank and is trimmed away.
bool IsRegistryBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimRegistryBlanks(std::string_view text) {
  while (!text.empty() && IsRegistryBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsRegistryBlank(text.back())) text.remove_suffix(1);
  return text;
}

static_assert(kMaxRegistryFileBytes % (uint64_t{1} << 20) == 0, "the limit is said in MiB");

std::string RegistryFileLimitText() { return std::to_string(kMaxRegistryFileBytes >> 20) + " MiB"; }

// Makes "Software\App\" and "Software\App" the same key, both when parsing and in FindKey.
std::string_view StripTrailingBackslashes(std::string_view path) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return path;
}

namespace {

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
// The type numbers are those of the Windows registry, as they also appear in the brackets of
// hex(2): and the like.
constexpr uint32_t kTypeSz = 1;
constexpr uint32_t kTypeExpandSz = 2;
constexpr uint32_t kTypeBinary = 3;
constexpr uint32_t kTypeDword = 4;
constexpr uint32_t kTypeMultiSz = 7;

char FoldChar(char c) {
  // char may be signed, in which case 0xC0 and above would be negative and the range tests would
  // miss them.
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 32);
  // Latin-1 capitals À..Þ except the multiplication sign.
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char>(u + 32);
  return c;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

// Up to maxDigits hex digits as a number; false when text is empty, too long or not hex.
bool ParseHexNumber(std::string_view text, size_t maxDigits, uint32_t* number) {
  return text.size() <= maxDigits && vornsync::ParseHex(text, number);
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsFolded(text.substr(0, prefix.size()), prefix);
}

// Appends one to four bytes, by the size of the code point. U+00E9 takes two: 0xC0 | 3 = C3, then
// 0x80 | 0x29 = A9.
void AppendUtf8(uint32_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    *out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *out += static_cast<char>(0xC0 | (codePoint >> 6));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    *out += static_cast<char>(0xE0 | (codePoint >> 12));
    *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (codePoint >> 18));
    *out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// UTF-16LE code units as text in encoding (see RegistryTextEncoding). An odd last byte is
// dropped. The characters that the parser reads (line breaks, quotes, brackets, hex digits, ...)
// are ASCII and come out alike in either encoding; any other character becomes bytes that are
// none of them (a '?' is not one either), so a file is accepted or refused alike in either.
std::string DecodeUtf16(const uint8_t* bytes, size_t size, RegistryTextEncoding encoding) {
  std::string out;
  out.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint32_t unit = bytes[i] | (static_cast<uint32_t>(bytes[i + 1]) << 8);
    uint32_t codePoint = unit;
    // This range is kept for surrogates, which mean a character only as a high one followed by a
    // low one. The replacement character stands unless such a pair is found.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      codePoint = 0xFFFD;  // unpaired
      if (unit <= 0xDBFF && i + 3 < size) {
        uint32_t next = bytes[i + 2] | (static_cast<uint32_t>(bytes[i + 3]) << 8);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          // The extra step of i then passes over the second unit.
          codePoint = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
          i += 2;
        }
      }
    }
    if (encoding == RegistryTextEncoding::kUtf8) {
      AppendUtf8(codePoint, &out);
    } else {
      out += codePoint <= 0xFF ? static_cast<char>(codePoint) : '?';
    }
  }
  return out;
}

// Reads a quoted text starting at line[*pos] == '"'; on success *pos is just past the closing
// quote. \\ and \" stand for \ and "; any other backslash is kept as it stands.
bool ParseQuoted(std::string_view line, size_t* pos, std::string* out) {
  size_t i = *pos + 1;
  while (i < line.size()) {
    char c = line[i];
    // Escapes are taken in pairs, so in "a\\" the second backslash is used up and the quote after
    // it closes the text. Looking for the next quote alone would misread that.
    if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
      *out += line[i + 1];
      i += 2;
      continue;
    }
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    *out += c;
    ++i;
  }
  // No closing quote: *pos is unchanged, though *out may already hold part of the text.
  return false;
}

class Parser {
 public:
  Parser(std::string_view text, RegistryTextEncoding encoding,
         std::map<std::string, RegistryFile::Values>* keys)
      : text_(text), encoding_(encoding), keys_(keys) {}

  bool Run(std::string* fault) {
    std::string_view line;
    if (text_.empty() || !NextLine(&line)) {
      lineNumber_ = 1;
      return Fail("the file is empty", fault);
    }
    line = TrimRegistryBlanks(line);
    // The header must match exactly, in capitals and small letters too; only blanks around it are
    // ignored.
    if (line == kHeader5) {
      unicodeHex_ = true;
    } else if (line != kHeader4) {
      return Fail("the first line is not a registry export header", fault);
    }
    while (NextLine(&line)) {
      line = TrimRegistryBlanks(line);
      if (line.empty() || line.front() == ';') continue;
      bool ok = line.front() == '['                          ? KeyLine(line, fault)
                : line.front() == '"' || line.front() == '@' ? ValueLine(line, fault)
                                                             : Fail(kUnparseable, fault);
      if (!ok) return false;
    }
    return true;
  }

 private:
  static constexpr const char* kUnparseable = "a line that is neither a key, a value nor a comment";

  bool NextLine(std::string_view* line) {
    // After a last line without a line feed, position_ is one past the size. After one with it,
    // position_ equals the size, and stopping there avoids an extra empty line. With lineNumber_
    // still 0, an empty text would count as one empty line.
    if (position_ > text_.size() || (position_ == text_.size() && lineNumber_ > 0)) return false;
    size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    *line = text_.substr(position_, end - position_);
    position_ = end + 1;
    ++lineNumber_;
    return true;
  }

  // Returns false so that callers can report and leave in one statement. The number is that of the
  // line read last, which in continued hex data is the continuation line.
  bool Fail(const char* what, std::string* fault) {
    *fault = "line " + std::to_string(lineNumber_) + ": " + what;
    return false;
  }

  // Expects a trimmed line that starts with '['. A '-' right after the bracket asks for the key to
  // be removed.
  bool KeyLine(std::string_view line, std::string* fault) {
    if (line.back() != ']') {
      return Fail(line.find(']') == std::string_view::npos
                      ? "a key line without its closing bracket"
                      : "text after a key's closing bracket",
                  fault);
    }
    std::string_view inner = line.substr(1, line.size() - 2);
    bool remove = !inner.empty() && inner.front() == '-';
    if (remove) inner.remove_prefix(1);
    // The root ends at the first backslash: HKCU\Software\App gives HKCU and Software\App. Without
    // a backslash the path is empty, which names the root key.
    size_t slash = inner.find('\\');
    std::string_view root = inner.substr(0, slash);
    std::string_view path =
        slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1);
    if (root.empty()) return Fail("a key line without a key name", fault);
    inKey_ = true;
    // Cleared before anything is removed, so current_ cannot point into an erased key. It stays
    // null after a removal or for another hive, and the values that follow are then checked but
    // not stored.
    current_ = nullptr;
    if (!EqualsFolded(root, "HKEY_CURRENT_USER") && !EqualsFolded(root, "HKCU")) {
      return true;  // another hive: its values are checked and skipped
    }
    std::string folded = FoldRegistryName(std::string(StripTrailingBackslashes(path)), encoding_);
    if (remove) {
      RemoveKey(folded);
    } else {
      current_ = &AddKey(folded);
    }
    return true;
  }

  // The key and every key above it. Keys listed one after another mostly share their parent
  // (the application keys under one desktop software key): the parents listed with the key
  // before are not looked up again.
  RegistryFile::Values& AddKey(const std::string& folded) {
    const size_t last = folded.rfind('\\');
    const std::string_view parent =
        last == std::string::npos ? std::string_view() : std::string_view(folded).substr(0, last);
    if (last != std::string::npos && parent != addedParent_) {
      for (size_t slash = folded.find('\\'); slash != std::string::npos;
           slash = folded.find('\\', slash + 1)) {
        (*keys_)[folded.substr(0, slash)];
      }
      addedParent_.assign(parent);
    }
    return (*keys_)[folded];
  }

  void RemoveKey(const std::string& folded) {
    addedParent_.clear();  // the parents may go with the key
    if (folded.empty()) {
      keys_->clear();
      (*keys_)[""];
      return;
    }
    keys_->erase(folded);
    std::string prefix = folded + "\\";
    auto it = keys_->lower_bound(prefix);
    while (it != keys_->end() && it->first.compare(0, prefix.size(), prefix) == 0) {
      it = keys_->erase(it);
    }
  }

  bool ValueLine(std::string_view line, std::string* fault) {
    // Tests inKey_ rather than current_, which is also null below another hive or a removed key,
    // where values are allowed.
    if (!inKey_) return Fail("a value outside a key", fault);
    std::string name;
    size_t pos = 0;
    // The @ stands for the key's default value, stored under the empty name.
    if (line.front() == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, &pos, &name)) {
      return Fail("a value name without its closing quote", fault);
    }
    while (pos < line.size() && IsRegistryBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != '=') {
      return Fail("a value name without '=' after it", fault);
    }
    std::string_view data = TrimRegistryBlanks(line.substr(pos + 1));

    RegistryFileValue value;
    if (!data.empty() && data.front() == '"') {
      std::string text;
      size_t end = 0;
      if (!ParseQuoted(data, &end, &text)) return Fail("text without its closing quote", fault);
      if (!TrimRegistryBlanks(data.substr(end)).empty()) {
        return Fail("text after the closing quote", fault);
      }
      value.type = kTypeSz;
      value.data.assign(text.begin(), text.end());
      // Text is kept with its terminating zero, as the registry holds it; RegistryValueText cuts
      // it off again.
      value.data.push_back(0);
    } else if (data == "-") {
      // name=- deletes what an earlier line set; a value that is not there is no fault.
      if (current_ != nullptr) current_->erase(FoldRegistryName(name, encoding_));
      return true;
    } else if (StartsWithFolded(data, "dword:")) {
      uint32_t number = 0;
      if (!ParseHexNumber(TrimRegistryBlanks(data.substr(6)), 8, &number)) {
        return Fail("a bad dword value", fault);
      }
      value.type = kTypeDword;
      // Lowest byte first, as the registry stores a dword: 00000102 becomes 02 01 00 00.
      for (int shift = 0; shift < 32; shift += 8) {
        value.data.push_back(static_cast<uint8_t>(number >> shift));
      }
    } else if (StartsWithFolded(data, "hex")) {
      data.remove_prefix(3);
      // Plain hex: is binary; a number in brackets, itself in hex, replaces this type.
      value.type = kTypeBinary;
      if (!data.empty() && data.front() == '(') {
        size_t close = data.find(')');
        if (close == std::string_view::npos ||
            !ParseHexNumber(data.substr(1, close - 1), 8, &value.type)) {
          return Fail("a bad hex type", fault);
        }
        data.remove_prefix(close + 1);
      }
      if (data.empty() || data.front() != ':') return Fail("a bad hex type", fault);
      if (!HexList(data.substr(1), &value.data, fault)) return false;
      // Under the version 5 header these text types are written as UTF-16, so they are turned into
      // the chosen encoding: hex(1):41,00,00,00 becomes 41 00. Under REGEDIT4 the bytes are kept
      // as they stand, and other types are left alone under both.
      if (unicodeHex_ &&
          (value.type == kTypeSz || value.type == kTypeExpandSz || value.type == kTypeMultiSz)) {
        std::string text = DecodeUtf16(value.data.data(), value.data.size(), encoding_);
        value.data.assign(text.begin(), text.end());
      }
    } else {
      return Fail("a value of unknown form", fault);
    }
    // A later value of the same folded name replaces the earlier one, so the last line wins.
    if (current_ != nullptr) (*current_)[FoldRegistryName(name, encoding_)] = std::move(value);
    return true;
  }

  // Comma-separated bytes of one or two hex digits; a trailing backslash continues the list
  // on the next line.
  bool HexList(std::string_view rest, std::vector<uint8_t>* bytes, std::string* fault) {
    bool needComma = false;
    size_t i = 0;
    for (;;) {
      while (i < rest.size() && IsRegistryBlank(rest[i])) ++i;
      if (i >= rest.size()) return true;
      char c = rest[i];
      if (c == '\\' && TrimRegistryBlanks(rest.substr(i + 1)).empty()) {
        if (!NextLine(&rest)) {
          return Fail("hex data continued past the end of the file", fault);
        }
        i = 0;
        needComma = false;
        continue;
      }
      if (c == ',') {
        if (!needComma) return Fail("bad hex data", fault);
        needComma = false;
        ++i;
        continue;
      }
      size_t start = i;
      while (i < rest.size() && vornsync::HexDigitValue(rest[i]) >= 0) ++i;
      uint32_t byte = 0;
      if (needComma || !ParseHexNumber(rest.substr(start, i - start), 2, &byte)) {
        return Fail("bad hex data", fault);
      }
      bytes->push_back(static_cast<uint8_t>(byte));
      needComma = true;
    }
  }

  std::string_view text_;
  RegistryTextEncoding encoding_;
  size_t position_ = 0;
  int lineNumber_ = 0;
  bool unicodeHex_ = false;
  bool inKey_ = false;
  std::map<std::string, RegistryFile::Values>* keys_;
  RegistryFile::Values* current_ = nullptr;
  std::string addedParent_;  // every key above this one is in keys_ ("": none known)
};

}  // namespace

// Folds A to Z and the Latin-1 capitals to small letters in the given encoding. The length does
// not change, and capitals beyond Latin-1 stay as they are.
std::string FoldRegistryName(const std::string& name, RegistryTextEncoding encoding) {
  std::string folded(name);
  if (encoding == RegistryTextEncoding::kLatin1) {
    for (char& c : folded) c = FoldChar(c);
    return folded;
  }
  for (size_t i = 0; i < folded.size(); ++i) {
    unsigned char u = static_cast<unsigned char>(folded[i]);
    if (u >= 'A' && u <= 'Z') {
      folded[i] = static_cast<char>(u + 32);
    } else if (u == 0xC3 && i + 1 < folded.size()) {
      // U+00C0..U+00DE are C3 80..C3 9E; their small letters C3 A0..C3 BE.
      unsigned char next = static_cast<unsigned char>(folded[++i]);
      // The second byte moves by 32, as the code point does: C3 89 (É) becomes C3 A9 (é). 0x97 is
      // the multiplication sign, which has no small form.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) folded[i] = static_cast<char>(next + 32);
    }
  }
  return folded;
}

// Gives the text of a plain string value up to its first zero byte, or all the data when there is
// none. Other types are refused, expandable strings among them, and *text is then left unchanged.
bool RegistryValueText(const RegistryFileValue& value, std::string* text) {
  if (value.type != kTypeSz) return false;
  size_t length = 0;
  while (length < value.data.size() && value.data[length] != 0) ++length;
  text->assign(value.data.begin(), value.data.begin() + static_cast<std::ptrdiff_t>(length));
  return true;
}

// The root key exists before any Parse, so looking up "" finds a key, if an empty one.
RegistryFile::RegistryFile() { keys_[""]; }

bool RegistryFile::Parse(const std::string& bytes, RegistryTextEncoding encoding,
                         std::string* fault) {
  std::string decoded;
  std::string_view text(bytes);
  const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
  // FF FE marks UTF-16LE, which is decoded as a whole before parsing. text then views decoded,
  // which has to live as long as the parser does.
  if (bytes.size() >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
    decoded = DecodeUtf16(raw + 2, bytes.size() - 2, encoding);
    text = decoded;
  } else if (bytes.size() >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
    text.remove_prefix(3);
  }
  // Parsed into a map of its own, so a fault halfway leaves the object with just the empty root
  // key and none of the lines read before the fault.
  std::map<std::string, Values> keys;
  keys[""];
  Parser parser(text, encoding, &keys);
  // Kept for the lookups: FindKey and FindValue must fold names just as the parser folded them
  // here.
  encoding_ = encoding;
  keys_.clear();
  keys_[""];
  if (!parser.Run(fault)) return false;
  keys_ = std::move(keys);
  return true;
}

// Takes the path below the current user's root, in any case and with or without trailing
// backslashes. The pointer leads into keys_ and holds only until the next Parse.
const RegistryFile::Values* RegistryFile::FindKey(const std::string& subKey) const {
  std::string_view path = StripTrailingBackslashes(subKey);
  auto it = keys_.find(FoldRegistryName(std::string(path), encoding_));
  return it == keys_.end() ? nullptr : &it->second;
}

// Null for a missing key as well as a missing value; a caller that must tell them apart asks
// FindKey first.
const RegistryFileValue* RegistryFile::FindValue(const std::string& subKey,
                                                 const std::string& name) const {
  const Values* values = FindKey(subKey);
  if (values == nullptr) return nullptr;
  auto it = values->find(FoldRegistryName(name, encoding_));
  return it == values->end() ? nullptr : &it->second;
}

}  // namespace vornsync::platform
