#include "settings/settings.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "settings/settings_key_search.h"
#include "util/log.h"

namespace vornsync {
namespace {

using platform::CurrentEnv;
using platform::RegistryKey;

constexpr char kNameValue[] = "Name";

// Whether a registry problem was logged since the readings began (BeginSettingsReadings).
bool g_problemLogged = false;

// A registry that cannot be read is reported once per synchronization; the settings then take
// their defaults.
void ReportRegistryProblem(const std::string& problem) {
  if (g_problemLogged) return;
  g_problemLogged = true;
  LogText("  VornSync Error: " + problem + " Using default settings.", activity::kFileProblem);
}

// Opens a key of the current user; *broken becomes true when the registry could not be read.
std::unique_ptr<RegistryKey> OpenKey(const std::string& path, bool* broken) {
  std::string problem;
  std::unique_ptr<RegistryKey> key = CurrentEnv()->OpenUserKey(path, &problem);
  if (key == nullptr && !problem.empty()) {
    ReportRegistryProblem(problem);
    *broken = true;
  }
  return key;
}

// A REG_SZ value as text: its bytes up to the terminating zero (all of them when a value was
// stored without one). False for a missing value or one of another type.
bool ReadText(RegistryKey* key, const char* valueName, std::string* text) {
  uint32_t type = platform::kRegNone;
  std::vector<uint8_t> data;
  if (!key->QueryValue(valueName, &type, &data) || type != platform::kRegSz) return false;
  size_t length = 0;
  while (length < data.size() && data[length] != 0) ++length;
  text->assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
  return true;
}

}  // namespace

void BeginSettingsReadings() { g_problemLogged = false; }

std::unique_ptr<RegistryKey> OpenSettingsKey() {
  // Every key of the search is opened in one reading of the registry: a registry file is read
  // once for the search, not once for each of the keys before the conduit's.
  platform::ScopedRegistryHold hold(CurrentEnv());
  // The key looked at last: the conduit's when the search finds a path.
  std::unique_ptr<RegistryKey> last;
  auto lookup = [&last](const std::string& path, bool readName) {
    last.reset();  // each key is closed before the next one is opened
    bool broken = false;
    last = OpenKey(path, &broken);
    SettingsKeyProbe probe;
    if (broken) {
      probe.state = SettingsKeyProbe::State::kUnreadable;
    } else if (last != nullptr) {
      probe.state = SettingsKeyProbe::State::kPresent;
      std::string name;
      if (readName && ReadText(last.get(), kNameValue, &name)) probe.name = std::move(name);
    }
    return probe;
  };
  if (!FindSettingsKeyPath(lookup)) return nullptr;
  return last;
}

bool ReadTextSetting(const char* valueName, std::string* text) {
  text->clear();
  std::unique_ptr<RegistryKey> key = OpenSettingsKey();
  if (key == nullptr || !ReadText(key.get(), valueName, text)) return false;
  return !text->empty();
}

bool ReadFlagSetting(const char* valueName) {
  std::unique_ptr<RegistryKey> key = OpenSettingsKey();
  if (key == nullptr) return false;
  uint32_t type = platform::kRegNone;
  std::vector<uint8_t> data;
  if (!key->QueryValue(valueName, &type, &data)) return false;
  if (type != platform::kRegDword || data.size() != 4) return false;
  return (data[0] | data[1] | data[2] | data[3]) != 0;
}

bool SettleFolder(const char* folderSetting, const FolderLines& lines,
                  const std::string& desktopFolder, std::string* folder) {
  folder->clear();
  std::string text;
  if (!ReadTextSetting(folderSetting, &text)) text = desktopFolder;
  if (text.empty()) {
    LogText(lines.noFolder, activity::kFileProblem);
    return false;
  }
  const char separator = CurrentEnv()->PathSeparator();
  // One trailing separator is left out for the test only; the bare root keeps its separator.
  std::string tested = text;
  if (tested.back() == separator) tested.pop_back();
  if (tested.empty()) tested.assign(1, separator);
  if (CurrentEnv()->QueryPath(tested) != platform::PathStatus::kDirectory) {
    LogText(lines.missingFolder, activity::kFileProblem);
    text = desktopFolder;
    if (text.empty()) {
      // Without a desktop folder there is nowhere to go; no file is read or written.
      LogText(lines.noFolder, activity::kFileProblem);
      return false;
    }
  }
  *folder = text;
  return true;
}

std::string JoinFolderAndFile(const std::string& folder, const std::string& fileName) {
  if (folder.empty()) return fileName;
  const char separator = CurrentEnv()->PathSeparator();
  if (folder.back() == separator) return folder + fileName;
  return folder + separator + fileName;
}

}  // namespace vornsync
