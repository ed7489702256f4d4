// The current user's part of a registry export file, as regedit writes it, read into memory.
//
// Accepted: the header "REGEDIT4" (single-byte text) or "Windows Registry Editor Version 5.00"
// (UTF-16LE after a byte-order mark, as regedit writes it; its text becomes bytes in the
// RegistryTextEncoding asked for); CR LF or LF lines; blank lines and lines starting with ';';
// key lines [HKEY_CURRENT_USER\...] or [HKCU\...] (keys of other hives are checked and
// skipped), [-key] removing a key with its subkeys; value lines "name"=... or @=... (the
// default value) with data
//   "text"          REG_SZ; \\ and \" stand for \ and "; any other backslash stays as it is
//   dword:XXXXXXXX  REG_DWORD, up to 8 hex digits
//   hex:aa,bb,...   REG_BINARY
//   hex(N):...      type N (hex); in a version 5 file the UTF-16LE bytes of types 1, 2 and 7
//                   become text in the same encoding as the file's other text
//   -               removes the value
// A hex list continues on the next line after a trailing backslash. Keys and value names
// compare without regard to case. A key exists when it or a key under it is listed.
//
// Whether a file is accepted, and at which line it is refused, does not depend on the encoding:
// the conduit and the hotsync program read the same file, each in its own encoding, and must
// agree on it.
#ifndef VORNSYNC_PLATFORM_REGISTRY_FILE_H_
#define VORNSYNC_PLATFORM_REGISTRY_FILE_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vornsync::platform {

// The largest registry file that is read: the conduit reads none larger (its settings then take
// their defaults), and the hotsync program refuses one, so that both always read the same file.
inline constexpr uint64_t kMaxRegistryFileBytes = uint64_t{16} << 20;
// The same limit as a message says it: "16 MiB".
std::string RegistryFileLimitText();

// The blanks of a registry file's line (space, tab, carriage return), the text without those at
// either end, and a key path without the backslashes at its end: the readers of registry files
// (this one and the program's import) share them.
bool IsRegistryBlank(char c);
std::string_view TrimRegistryBlanks(std::string_view text);
std::string_view StripTrailingBackslashes(std::string_view path);

// What the UTF-16LE text of a version 5 file becomes, and how names of that encoding fold. A
// single-byte file's text is kept as it stands in either.
enum class RegistryTextEncoding {
  // Characters up to U+00FF become that byte, others (a surrogate pair counts as one) '?': the
  // text an ANSI reader of the registry receives. Names fold ASCII and Latin-1 capitals.
  kLatin1,
  // UTF-8, an unpaired surrogate as U+FFFD. Names fold ASCII and the Latin-1 capitals
  // (U+00C0..U+00DE) as UTF-8 spells them.
  kUtf8,
};

struct RegistryFileValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;  // a REG_SZ value's bytes end with its terminating zero
};

class RegistryFile {
 public:
  // Values by folded name ("" for the default value).
  using Values = std::map<std::string, RegistryFileValue>;

  RegistryFile();

  // Reads the file's bytes, replacing what was read before; names and texts are then in
  // encoding. False when the file is malformed, with *fault = "line N: <what is wrong>" (N
  // counts from 1), and no keys left.
  bool Parse(const std::string& bytes, RegistryTextEncoding encoding, std::string* fault);

  // The values of subKey (backslash-separated, under HKEY_CURRENT_USER; trailing backslashes
  // ignored), or null when the key does not exist. Valid until the next Parse.
  const Values* FindKey(const std::string& subKey) const;

  // The value name (any case; "" for the default value) of subKey, or null. Valid until the
  // next Parse.
  const RegistryFileValue* FindValue(const std::string& subKey, const std::string& name) const;

  // Every key the file lists, by folded path (without the hive and trailing backslashes).
  // Valid until the next Parse.
  const std::map<std::string, Values>& keys() const { return keys_; }

 private:
  RegistryTextEncoding encoding_ = RegistryTextEncoding::kLatin1;
  std::map<std::string, Values> keys_;  // by folded path without trailing backslashes
};

// name with ASCII and Latin-1 letters in lower case, for text in encoding: the form in which
// names are compared (and the keys of RegistryFile::Values).
std::string FoldRegistryName(const std::string& name,
                             RegistryTextEncoding encoding = RegistryTextEncoding::kLatin1);

// The text of a REG_SZ value: its bytes up to the terminating zero (all of them when it was
// stored without one). False for a value of another type.
bool RegistryValueText(const RegistryFileValue& value, std::string* text);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_REGISTRY_FILE_H_
