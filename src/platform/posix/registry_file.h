// The current user's part of a registry export file, as regedit writes it, read into memory.
//
// Accepted: the header "REGEDIT4" (single-byte text) or "Windows Registry Editor Version 5.00"
// (UTF-16LE after a byte-order mark, as regedit writes it; characters up to U+00FF become that
// byte, others '?'); CR LF or LF lines; blank lines and lines starting with ';'; key lines
// [HKEY_CURRENT_USER\...] or [HKCU\...] (keys of other hives are checked and skipped),
// [-key] removing a key with its subkeys; value lines "name"=... or @=... (the default value)
// with data
//   "text"          REG_SZ; \\ and \" stand for \ and "; any other backslash stays as it is
//   dword:XXXXXXXX  REG_DWORD, up to 8 hex digits
//   hex:aa,bb,...   REG_BINARY
//   hex(N):...      type N (hex); in a version 5 file the UTF-16LE bytes of types 1, 2 and 7
//                   become single-byte text, as an ANSI reader of the registry receives them
//   -               removes the value
// A hex list continues on the next line after a trailing backslash. Keys and value names
// compare without regard to case. A key exists when it or a key under it is listed.
#ifndef VORNSYNC_PLATFORM_POSIX_REGISTRY_FILE_H_
#define VORNSYNC_PLATFORM_POSIX_REGISTRY_FILE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vornsync::platform {

struct RegistryFileValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;  // a REG_SZ value's bytes end with its terminating zero
};

class RegistryFile {
 public:
  // Values by folded name ("" for the default value).
  using Values = std::map<std::string, RegistryFileValue>;

  RegistryFile();

  // Reads the file's bytes, replacing what was read before. False when the file is malformed,
  // with *fault = "line N: <what is wrong>" (N counts from 1).
  bool Parse(const std::string& bytes, std::string* fault);

  // The values of subKey (backslash-separated, under HKEY_CURRENT_USER; trailing backslashes
  // ignored), or null when the key does not exist. Valid until the next Parse.
  const Values* FindKey(const std::string& subKey) const;

 private:
  std::map<std::string, Values> keys_;  // by folded path without trailing backslashes
};

// name with ASCII and Latin-1 letters in lower case: the form in which names are compared.
std::string FoldRegistryName(const std::string& name);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_POSIX_REGISTRY_FILE_H_
