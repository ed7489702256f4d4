#include "hotsync/services/conduit_registration.h"

#include <optional>
#include <string_view>
#include <vector>

#include "hotsync/description/text_escape.h"
#include "platform/env.h"
#include "settings/settings.h"
#include "settings/settings_key_search.h"

namespace hotsync::services {
namespace {

using vornsync::platform::RegistryFileValue;
using vornsync::platform::RegistryTextEncoding;
using vornsync::platform::RegistryValueText;

// The REG_SZ text of the value, or nullopt.
std::optional<std::string> TextValue(const RegistryFile& registry, const std::string& key,
                                     const char* name) {
  const RegistryFileValue* value = registry.FindValue(key, name);
  std::string text;
  if (value == nullptr || !RegistryValueText(*value, &text)) return std::nullopt;
  return text;
}

}  // namespace

ConduitEntry FindConduitEntry(const RegistryFile& registry) {
  using vornsync::SettingsKeyProbe;
  std::optional<std::string> key =
      vornsync::FindSettingsKeyPath([&registry](const std::string& path, bool readName) {
        SettingsKeyProbe probe;
        if (registry.FindKey(path) != nullptr) {
          probe.state = SettingsKeyProbe::State::kPresent;
          if (readName) probe.name = TextValue(registry, path, "Name");
        }
        return probe;
      });
  ConduitEntry entry;
  if (!key) return entry;
  entry.found = true;
  entry.key = *key;
  entry.conduit = TextValue(registry, *key, "Conduit").value_or("");
  std::string creator = TextValue(registry, *key, "Creator").value_or("");
  if (creator.size() == 4) entry.creator = creator;
  return entry;
}

std::vector<std::string> MistypedSettings(const RegistryFile& registry, const ConduitEntry& entry) {
  std::vector<std::string> lines;
  if (!entry.found) return lines;
  using vornsync::platform::kRegDword;
  using vornsync::platform::kRegSz;
  struct Setting {
    const char* name;
    uint32_t type;
    const char* meaning;  // what the conduit does instead
  };
  static constexpr Setting kSettings[] = {
      {vornsync::kSettingReplaceLists, kRegDword, "so it is off"},
      {vornsync::kSettingRetainChanges, kRegDword, "so it is off"},
      {vornsync::kSettingInputPath, kRegSz, "so the desktop folder is used"},
      {vornsync::kSettingOutputPath, kRegSz, "so the desktop folder is used"},
      {vornsync::kSettingTiklaListsFilename, kRegSz, "so the default name is used"},
      {vornsync::kSettingPurselListsFilename, kRegSz, "so the default name is used"},
      {vornsync::kSettingVListsFilename, kRegSz, "so the default name is used"},
  };
  for (const Setting& setting : kSettings) {
    const vornsync::platform::RegistryFileValue* value =
        registry.FindValue(entry.key, setting.name);
    if (value == nullptr) continue;
    const bool wellTyped = setting.type == kRegDword
                               ? value->type == kRegDword && value->data.size() == 4
                               : value->type == kRegSz;
    if (wellTyped) continue;
    lines.push_back(std::string(setting.name) + " is not " +
                    (setting.type == kRegDword ? "a number" : "a text") +
                    "; VornSync reads it only as " +
                    (setting.type == kRegDword ? "a number (dword:00000001)" : "a text (\"...\")") +
                    ", " + setting.meaning);
  }
  return lines;
}

std::string InitialRegistryText(const std::string& conduitPath) {
  std::string escaped;
  for (char c : conduitPath) {
    if (c == '\\' || c == '"') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return std::string("REGEDIT4") +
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

namespace {

// Reads the registry file at path into *content and parses it into *file, its text taken in
// encoding; the error names the file.
vornsync::Status ReadRegistryFile(const std::string& path, RegistryTextEncoding encoding,
                                  RegistryFile* file, std::string* content) {
  // The conduit's own limit: a file that the conduit would refuse (and synchronize with the
  // default settings) is refused here, before anything runs.
  std::vector<uint8_t> bytes;
  vornsync::Status read = vornsync::platform::CurrentEnv()->ReadWholeFile(
      path, vornsync::platform::kMaxRegistryFileBytes, &bytes);
  if (read.IsTooLarge()) {
    return vornsync::Status::TooLarge("cannot read the registry file " +
                                      description::TerminalText(path) + ": it is larger than " +
                                      vornsync::platform::RegistryFileLimitText() +
                                      ", the most that VornSync reads");
  }
  if (!read.ok()) {
    return read.WithContext("cannot read the registry file " + description::TerminalText(path) +
                            ": ");
  }
  content->assign(bytes.begin(), bytes.end());
  std::string problem;
  if (!file->Parse(*content, encoding, &problem)) {
    return vornsync::Status::Corrupt("the registry file " + description::TerminalText(path) +
                                     " cannot be parsed: " + problem);
  }
  return vornsync::Status::Ok();
}

}  // namespace

vornsync::Status LoadRegistryFile(const std::string& path, RegistryFile* file) {
  std::string content;
  return ReadRegistryFile(path, RegistryTextEncoding::kUtf8, file, &content);
}

namespace {

using vornsync::SettingsKeyProbe;

constexpr char kNameValue[] = "Name";

using vornsync::platform::StripTrailingBackslashes;
using vornsync::platform::TrimRegistryBlanks;

// The text of the file as RegistryFile::Parse reads it with RegistryTextEncoding::kLatin1: a
// version 5 file's UTF-16LE as bytes, every character above U+00FF (a surrogate pair counts as
// one) as '?'; a UTF-8 byte-order mark dropped.
std::string Latin1Text(const std::string& bytes) {
  const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
    return bytes.substr(3);
  }
  if (bytes.size() < 2 || raw[0] != 0xFF || raw[1] != 0xFE) return bytes;
  std::string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    uint32_t unit = raw[i] | (static_cast<uint32_t>(raw[i + 1]) << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      uint32_t next = raw[i + 2] | (static_cast<uint32_t>(raw[i + 3]) << 8);
      if (next >= 0xDC00 && next <= 0xDFFF) i += 2;
    }
    text += unit <= 0xFF ? static_cast<char>(unit) : '?';
  }
  return text;
}

// A quoted name at line[*pos] == '"', as the reader takes it: \\ and \" stand for \ and ".
bool QuotedName(std::string_view line, size_t* pos, std::string* name) {
  for (size_t i = *pos + 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
      *name += line[++i];
    } else if (c == '"') {
      *pos = i + 1;
      return true;
    } else {
      *name += c;
    }
  }
  return false;
}

bool IsCurrentUserHive(std::string_view root) {
  return vornsync::platform::EqualIgnoringAsciiCase(std::string(root), "HKEY_CURRENT_USER") ||
         vornsync::platform::EqualIgnoringAsciiCase(std::string(root), "HKCU");
}

// The REG_SZ text of the registry value named name (in any case) among values, or nullopt.
std::optional<std::string> NameText(const std::vector<NamedRegistryValue>& values) {
  for (const NamedRegistryValue& value : values) {
    if (!vornsync::platform::EqualIgnoringAsciiCase(value.name, kNameValue)) continue;
    if (value.type != vornsync::platform::kRegSz) return std::nullopt;
    std::string text(value.data.begin(), value.data.end());
    return text.substr(0, text.find('\0'));
  }
  return std::nullopt;
}

// The conduit's search for its entry over the registry: the entry's path, or nullopt. Every
// key it found is added to *present with its values; *firstMissing becomes the application key
// at which it ended for want of a key ("" when it did not).
std::optional<std::string> SearchRegistry(UserRegistry* registry, std::vector<ExportedKey>* present,
                                          std::string* firstMissing, vornsync::Status* failure) {
  firstMissing->clear();
  *failure = vornsync::Status::Ok();
  return vornsync::FindSettingsKeyPath([&](const std::string& path, bool readName) {
    SettingsKeyProbe probe;
    bool exists = false;
    vornsync::Status looked = registry->KeyExists(path, &exists);
    ExportedKey key{std::string(StripTrailingBackslashes(path)), {}};
    if (looked.ok() && exists) looked = registry->ReadValues(path, &key.values);
    if (!looked.ok()) {
      *failure = looked;
      probe.state = SettingsKeyProbe::State::kUnreadable;
      return probe;
    }
    if (!exists) {
      if (readName) *firstMissing = key.path;
      return probe;
    }
    probe.state = SettingsKeyProbe::State::kPresent;
    if (readName) probe.name = NameText(key.values);
    present->push_back(std::move(key));
    return probe;
  });
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

std::string HexBytes(const std::vector<uint8_t>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i > 0) text += ',';
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0xF];
  }
  return text;
}

std::string HexNumber(uint32_t number, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[number & 0xF]);
    number >>= 4;
  } while (number != 0 || static_cast<int>(text.size()) < digits);
  return text;
}

// The data part of a value line: "text", dword:XXXXXXXX or hex(N):bytes.
std::string ValueData(const NamedRegistryValue& value) {
  using vornsync::platform::kRegDword;
  using vornsync::platform::kRegSz;
  const std::vector<uint8_t>& data = value.data;
  if (value.type == kRegSz && !data.empty() && data.back() == 0) {
    const std::string text(data.begin(), data.end() - 1);
    if (text.find('\0') == std::string::npos && text.find('\n') == std::string::npos) {
      return Quoted(text);
    }
  }
  if (value.type == kRegDword && data.size() == 4) {
    uint32_t number = data[0] | (static_cast<uint32_t>(data[1]) << 8) |
                      (static_cast<uint32_t>(data[2]) << 16) |
                      (static_cast<uint32_t>(data[3]) << 24);
    return "dword:" + HexNumber(number, 8);
  }
  return "hex(" + HexNumber(value.type, 1) + "):" + HexBytes(data);
}

}  // namespace

std::string RegistryExportText(const std::vector<ExportedKey>& keys) {
  std::string text = "REGEDIT4\r\n";
  for (const ExportedKey& key : keys) {
    if (key.path.find('\n') != std::string::npos) continue;
    text += "\r\n[HKEY_CURRENT_USER" + (key.path.empty() ? "" : "\\" + key.path) + "]\r\n";
    for (const NamedRegistryValue& value : key.values) {
      if (value.name.find('\n') != std::string::npos) continue;
      text += (value.name.empty() ? "@" : Quoted(value.name)) + "=" + ValueData(value) + "\r\n";
    }
  }
  return text;
}

bool ImportChanges(const std::string& bytes, const RegistryFile& parsed,
                   std::vector<RegistryChange>* changes, std::string* problem) {
  changes->clear();
  const std::string text = Latin1Text(bytes);
  std::string_view rest(text);
  std::optional<std::string> key;  // the key that value lines go to; none for another hive
  int lineNumber = 0;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = TrimRegistryBlanks(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Line 1 is the header; a line that is neither a key nor a value continues a hex list.
    if (++lineNumber == 1 || line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string_view inner = line.substr(1, line.size() - 2);
      const bool remove = !inner.empty() && inner.front() == '-';
      if (remove) inner.remove_prefix(1);
      const size_t slash = inner.find('\\');
      key.reset();
      if (!IsCurrentUserHive(inner.substr(0, slash))) continue;
      const std::string path(StripTrailingBackslashes(
          slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1)));
      if (remove && path.empty()) {
        *problem = "line " + std::to_string(lineNumber) +
                   ": it removes HKEY_CURRENT_USER itself, which no import does";
        changes->clear();
        return false;
      }
      RegistryChange change;
      change.kind = remove ? RegistryChange::Kind::kRemoveKey : RegistryChange::Kind::kCreateKey;
      change.key = path;
      changes->push_back(std::move(change));
      if (!remove) key = path;
      continue;
    }
    if (!key || (line.front() != '"' && line.front() != '@')) continue;
    std::string name;  // "" for @, the default value
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (!QuotedName(line, &pos, &name)) {
      continue;
    }
    const size_t equals = line.find('=', pos);
    if (equals == std::string_view::npos) continue;
    RegistryChange change;
    change.key = *key;
    change.value.name = name;
    if (TrimRegistryBlanks(line.substr(equals + 1)) == "-") {
      change.kind = RegistryChange::Kind::kRemoveValue;
    } else {
      const vornsync::platform::RegistryFileValue* value = parsed.FindValue(*key, name);
      if (value == nullptr) continue;  // removed further on: the registry ends without it
      change.kind = RegistryChange::Kind::kSetValue;
      change.value.type = value->type;
      change.value.data = value->data;
    }
    changes->push_back(std::move(change));
  }
  return true;
}

vornsync::Status ImportRegistryFile(const std::string& path, UserRegistry* registry) {
  std::string content;
  RegistryFile parsed;
  if (vornsync::Status read =
          ReadRegistryFile(path, RegistryTextEncoding::kLatin1, &parsed, &content);
      !read.ok()) {
    return read;
  }
  std::string problem;
  std::vector<RegistryChange> changes;
  if (!ImportChanges(content, parsed, &changes, &problem)) {
    return vornsync::Status::Corrupt("the registry file " + description::TerminalText(path) +
                                     " cannot be imported: " + problem);
  }
  for (const RegistryChange& change : changes) {
    vornsync::Status applied;
    bool created = false;
    switch (change.kind) {
      case RegistryChange::Kind::kCreateKey:
        applied = registry->CreateKey(change.key, &created);
        break;
      case RegistryChange::Kind::kRemoveKey:
        applied = registry->RemoveKey(change.key);
        break;
      case RegistryChange::Kind::kSetValue:
        applied = registry->SetValue(change.key, change.value);
        break;
      case RegistryChange::Kind::kRemoveValue:
        applied = registry->RemoveValue(change.key, change.value.name);
        break;
    }
    if (!applied.ok()) {
      return applied.WithContext("cannot import the registry file " +
                                 description::TerminalText(path) + ": ");
    }
  }
  return vornsync::Status::Ok();
}

vornsync::Status RegisterConduit(UserRegistry* registry, const std::string& conduitPath,
                                 std::string* key) {
  // A key that another run creates between the search and the creation is left to it: the
  // search runs again and takes the next missing one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::vector<ExportedKey> present;
    std::string missing;
    vornsync::Status failure;
    std::optional<std::string> found = SearchRegistry(registry, &present, &missing, &failure);
    if (!failure.ok()) return failure.WithContext("cannot register the conduit: ");
    if (found) {
      *key = *found;
      return vornsync::Status::Ok();
    }
    if (missing.empty()) {
      return vornsync::Status::Invalid(
          "cannot register the conduit: every application key is taken");
    }
    bool created = false;
    if (vornsync::Status made = registry->CreateKey(missing, &created); !made.ok()) {
      return made.WithContext("cannot register the conduit: ");
    }
    if (!created) continue;
    auto text = [](const char* name, const std::string& value) {
      NamedRegistryValue named{name, vornsync::platform::kRegSz, {value.begin(), value.end()}};
      named.data.push_back(0);
      return named;
    };
    for (const NamedRegistryValue& value :
         {text(kNameValue, kConduitName), text("Conduit", conduitPath),
          text("Creator", kRegisteredCreator)}) {
      if (vornsync::Status set = registry->SetValue(missing, value); !set.ok()) {
        return set.WithContext("cannot register the conduit: ");
      }
    }
    *key = missing;
    return vornsync::Status::Ok();
  }
  return vornsync::Status::Busy("cannot register the conduit: its application keys keep changing");
}

vornsync::Status ReadSearchedKeys(UserRegistry* registry, RegistryFile* file) {
  std::vector<ExportedKey> present;
  std::string missing;
  vornsync::Status failure;
  SearchRegistry(registry, &present, &missing, &failure);
  if (!failure.ok()) return failure.WithContext("cannot read the registry: ");
  std::string problem;
  if (!file->Parse(RegistryExportText(present), RegistryTextEncoding::kLatin1, &problem)) {
    return vornsync::Status::Corrupt("cannot read the registry: its keys read back as " + problem);
  }
  return vornsync::Status::Ok();
}

}  // namespace hotsync::services
