#include "hotsync/services/registry_file.h"

#include <optional>
#include <vector>

#include "hotsync/description/text_escape.h"
#include "platform/env.h"
#include "settings/settings.h"
#include "settings/settings_key_search.h"

namespace hotsync::program {
namespace {

using vornsync::platform::RegistryFileValue;
using vornsync::platform::RegistryTextEncoding;
using vornsync::platform::RegistryValueText;

// Far larger than any registry file; the conduit itself reads none larger than 16 MiB.
constexpr uint64_t kMaxRegistryFileBytes = 256u << 20;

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
        // A probe returned as constructed stands for a missing key; the name is looked up when the
        // search asks for it.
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
  // A missing or mistyped Conduit gives an empty path, and the entry still counts as found.
  entry.conduit = TextValue(registry, *key, "Conduit").value_or("");
  std::string creator = TextValue(registry, *key, "Creator").value_or("");
  if (creator.size() == 4) entry.creator = creator;
  return entry;
}

// Gives one line of text for each setting that is present with the wrong type. An absent setting
// is no mismatch, and without a found entry the list is empty.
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
    // A number must also be exactly four bytes long, so a dword value of two bytes is reported; a
    // text is judged by its type alone.
    const bool wellTyped = setting.type == kRegDword
                               ? value->type == kRegDword && value->data.size() == 4
                               : value->type == kRegSz;
    if (wellTyped) continue;
    lines.push_back(std::string(setting.name) + " is not " +
                    (setting.type == kRegDword ? "a number" : "a text") +
                    "; VornSync reads it only as " +
                    (setting.type == kRegDword ? "a number (dword:00000001)"
                                               : "a text (\"...\")") +
                    ", " + setting.meaning);
  }
  return lines;
}

// Builds the text of a registry file that holds one application key with the conduit's entry. The
// path is escaped for a quoted string: C:\a becomes C:\\a.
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

vornsync::Status LoadRegistryFile(const std::string& path, RegistryFile* file) {
  std::vector<uint8_t> bytes;
  vornsync::Status read =
      vornsync::platform::CurrentEnv()->ReadWholeFile(path, kMaxRegistryFileBytes, &bytes);
  if (!read.ok()) {
    return read.WithContext("cannot read the registry file " + TerminalText(path) + ": ");
  }
  const std::string content(bytes.begin(), bytes.end());
  std::string problem;
  if (!file->Parse(content, RegistryTextEncoding::kUtf8, &problem)) {
    return vornsync::Status::Corrupt("the registry file " + TerminalText(path) +
                                     " cannot be parsed: " + problem);
  }
  return vornsync::Status::Ok();
}

}  // namespace hotsync::program
