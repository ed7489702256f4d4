#include "hotsync/program/setup_typos.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "hotsync/description/text_escape.h"
#include "hotsync/services/home.h"
#include "import/list_file_names.h"
#include "platform/env.h"
#include "platform/registry_file.h"
#include "settings/settings.h"

namespace hotsync::program {
namespace {

using vornsync::platform::FoldRegistryName;
using vornsync::platform::RegistryFileValue;
using vornsync::platform::RegistryValueText;

// The names a conduit's entry holds that are read: the conduit's settings and the
// registration's own values, which the program reads.
constexpr const char* kKnownNames[] = {
    vornsync::kSettingReplaceLists,
    vornsync::kSettingRetainChanges,
    vornsync::kSettingInputPath,
    vornsync::kSettingOutputPath,
    vornsync::kSettingTiklaListsFilename,
    vornsync::kSettingPurselListsFilename,
    vornsync::kSettingVListsFilename,
    "Name",
    "Conduit",
    "Creator",
};

std::string EntryText(const RegistrySetup& registry, const char* name) {
  if (!registry.entry.found) return "";
  const RegistryFileValue* value = registry.file.FindValue(registry.entry.key, name);
  std::string text;
  if (value == nullptr || !RegistryValueText(*value, &text)) return "";
  return text;
}

}  // namespace

size_t NameDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> ListFileCaseMistakes(const RegistrySetup& registry,
                                              const std::string& desktopFolder) {
  std::vector<std::string> lines;
  vornsync::platform::Env* env = vornsync::platform::CurrentEnv();
  std::string input = EntryText(registry, vornsync::kSettingInputPath);
  if (input.empty()) input = desktopFolder;
  for (const vornsync::ListFileName& file : vornsync::kListFileNames) {
    std::string relative = file.defaultName;
    const std::string setting = EntryText(registry, file.setting);
    if (!setting.empty() && !vornsync::ListFileRelativeName(setting, &relative)) continue;
    const std::filesystem::path named(relative);
    const std::string folder =
        named.has_parent_path() ? env->JoinPath(input, named.parent_path().string()) : input;
    const std::string name = named.filename().string();
    if (services::Exists(env->JoinPath(folder, name))) continue;
    std::vector<vornsync::platform::FolderEntry> entries;
    if (!env->ListFolder(folder, &entries).ok()) continue;
    for (const vornsync::platform::FolderEntry& entry : entries) {
      if (!entry.regularFile || !vornsync::platform::EqualIgnoringAsciiCase(entry.name, name)) {
        continue;
      }
      lines.push_back("the list file " + description::TerminalText(name) + " is not in " +
                      description::PathText(folder) + ", but " +
                      description::TerminalText(entry.name) + " is: rename it to " +
                      description::TerminalText(name));
      break;
    }
  }
  return lines;
}

std::vector<std::string> UnknownSettingNames(const RegistrySetup& registry) {
  std::vector<std::string> lines;
  if (!registry.entry.found) return lines;
  const vornsync::platform::RegistryFile::Values* values =
      registry.file.FindKey(registry.entry.key);
  if (values == nullptr) return lines;
  for (const auto& [name, value] : *values) {
    if (name.empty()) continue;  // the key's default value
    const char* nearest = nullptr;
    size_t best = 0;
    bool known = false;
    for (const char* candidate : kKnownNames) {
      if (FoldRegistryName(candidate) == name) known = true;
      const size_t distance = NameDistance(name, candidate);
      if (nearest == nullptr || distance < best) {
        nearest = candidate;
        best = distance;
      }
    }
    if (known) continue;
    lines.push_back("setting " + description::TerminalText(name) +
                    " is not one that VornSync reads; did you mean " + nearest + "?");
  }
  return lines;
}

std::vector<std::string> HiddenEntryKeys(const RegistrySetup& registry) {
  std::vector<std::string> lines;
  if (registry.entry.found) return lines;
  // The desktop software key that the search uses: the older one when it is there.
  const std::string older = "Software\\U.S. Robotics\\Pilot Desktop";
  const std::string base = registry.file.FindKey(older) != nullptr
                               ? older
                               : std::string("Software\\Palm Computing\\Pilot Desktop");
  const std::string prefix = FoldRegistryName(base + "\\Application");
  std::vector<unsigned long> present;
  unsigned long named = 0;
  bool found = false;
  for (const auto& [path, values] : registry.file.keys()) {
    if (path.rfind(prefix, 0) != 0) continue;
    const std::string digits = path.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (digits.size() > 1 && digits[0] == '0')) {
      continue;
    }
    const unsigned long number = std::stoul(digits);
    present.push_back(number);
    auto name = values.find(FoldRegistryName("Name"));
    std::string text;
    if (name != values.end() && RegistryValueText(name->second, &text) &&
        FoldRegistryName(text) == FoldRegistryName(services::kConduitName) &&
        (!found || number < named)) {
      named = number;
      found = true;
    }
  }
  if (!found) return lines;
  std::sort(present.begin(), present.end());
  unsigned long missing = 0;
  for (unsigned long number : present) {
    if (number != missing) break;
    ++missing;
  }
  if (missing >= named) return lines;
  lines.push_back("the key " + description::TerminalText(base) + "\\Application" +
                  std::to_string(named) + " names " + services::kConduitName +
                  ", but the search for it stops at the first missing key, Application" +
                  std::to_string(missing) +
                  ", so its settings are not used: renumber the keys so that they follow one "
                  "another");
  return lines;
}

}  // namespace hotsync::program
