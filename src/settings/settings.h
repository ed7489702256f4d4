// The conduit's settings in the current user's registry, and the desktop folders they name.
// Settings are looked up afresh at every reading and never written; a synchronization holds the
// registry (Env::HoldRegistry) from its start to its end, so that its readings all see the
// registry as its first reading found it.
#ifndef VORNSYNC_SETTINGS_SETTINGS_H_
#define VORNSYNC_SETTINGS_SETTINGS_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace vornsync {

// Value names of the settings key.
inline constexpr char kSettingReplaceLists[] = "ReplaceLists";
inline constexpr char kSettingRetainChanges[] = "RetainChanges";
inline constexpr char kSettingInputPath[] = "InputPath";
inline constexpr char kSettingOutputPath[] = "OutputPath";
inline constexpr char kSettingTiklaListsFilename[] = "TiklaListsFilename";
inline constexpr char kSettingPurselListsFilename[] = "PurselListsFilename";
inline constexpr char kSettingVListsFilename[] = "VListsFilename";

// Begins the readings of one synchronization: a registry that cannot be read is logged (activity
// code 17) at the first reading after this call that meets it, and not again until the next call.
void BeginSettingsReadings();

// The conduit's entry among the desktop software's application keys, open; null when none. The
// search holds the registry (Env::HoldRegistry) while it runs: all its keys come from one
// reading of it.
std::unique_ptr<platform::RegistryKey> OpenSettingsKey();

// Empties *text, then reads a REG_SZ value; true when it was read (an empty value counts as
// not read).
bool ReadTextSetting(const char* valueName, std::string* text);

// True when a REG_DWORD value was read and is not 0.
bool ReadFlagSetting(const char* valueName);

// The log lines of one folder setting (activity code 17 each).
struct FolderLines {
  const char* noFolder;
  const char* missingFolder;
};

// Settles a desktop folder: the setting's text, else desktopFolder, the user's desktop folder
// that the host gives for the synchronization ("" when it gives none). False (after logging
// lines.noFolder) when there is no folder text at all. A text that names no existing directory
// logs lines.missingFolder and gives desktopFolder, untested.
bool SettleFolder(const char* folderSetting, const FolderLines& lines,
                  const std::string& desktopFolder, std::string* folder);

// folder followed by fileName, with the platform's separator put between them when folder
// does not end with one.
std::string JoinFolderAndFile(const std::string& folder, const std::string& fileName);

}  // namespace vornsync

#endif  // VORNSYNC_SETTINGS_SETTINGS_H_
