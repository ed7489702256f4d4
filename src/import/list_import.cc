#include "import/list_import.h"

#include <array>
#include <cstddef>
#include <string>

#include "import/list_file_names.h"
#include "import/timer_header.h"
#include "platform/env.h"
#include "settings/desktop_file.h"
#include "settings/settings.h"
#include "util/log.h"

namespace vornsync {
namespace {

constexpr uint16_t kTimerFileMask =
    list_bit::kProjects | list_bit::kEmployees | list_bit::kItems;  // 0x07
constexpr uint16_t kPurselFileMask =
    list_bit::kAccounts | list_bit::kExpenseTypes | list_bit::kPayees;  // 0x38
// The bits the expense file sets when read: trips too, although it reads none, and projects
// whether or not it read any.
constexpr uint16_t kPurselFileBits = list_bit::kProjects | list_bit::kAccounts |
                                     list_bit::kExpenseTypes | list_bit::kPayees |
                                     list_bit::kTrips;  // 0x79

constexpr FolderLines kInputFolderLines = {
    "  VornSync Error: No valid input path could be found.",
    "  VornSync Error: Report input path does not exist. Using default directory.",
};

size_t CountOf(const ItemList* list) { return list == nullptr ? 0 : list->size(); }

// Whether path names a file that this synchronization has read already: a file that two
// settings name is read once, as the first of them.
bool ReadAlready(const ListFilesRead& filesRead, const std::string& path) {
  platform::Env* env = platform::CurrentEnv();
  for (const ListFileRead& file : filesRead) {
    if (env->SamePath(file.path, path)) return true;
  }
  return false;
}

// The sizes of the seven lists, to put them back after a file that could not be read.
class ListSizes {
 public:
  explicit ListSizes(const DesktopLists& lists) : lists_(lists) {
    for (size_t i = 0; i < kCount; ++i) sizes_[i] = CountOf(List(i));
  }

  // Removes every item appended since the sizes were taken.
  void Restore() const {
    for (size_t i = 0; i < kCount; ++i) {
      ItemList* list = List(i);
      if (list == nullptr) continue;
      while (list->size() > sizes_[i]) list->pop_back();
    }
  }

 private:
  static constexpr size_t kCount = 7;
  ItemList* List(size_t i) const {
    ItemList* const all[kCount] = {lists_.projects, lists_.employees,    lists_.items,
                                   lists_.accounts, lists_.expenseTypes, lists_.payees,
                                   lists_.trips};
    return all[i];
  }

  DesktopLists lists_;
  std::array<size_t, kCount> sizes_{};
};

void LogCounts(const DesktopLists& lists) {
  LogText(
      Format("  Parsed file:\n    %d projects\n    %d items\n    %d employees\n"
             "    %d accounts\n    %d types\n    %d trips\n    %d payees\n",
             static_cast<int>(CountOf(lists.projects)), static_cast<int>(CountOf(lists.items)),
             static_cast<int>(CountOf(lists.employees)), static_cast<int>(CountOf(lists.accounts)),
             static_cast<int>(CountOf(lists.expenseTypes)), static_cast<int>(CountOf(lists.trips)),
             static_cast<int>(CountOf(lists.payees))));
}

// Whether the file that a timer header could not be read from holds a line of a timer file:
// its first line a timer header, or a line of a QuickBooks export's sections. Reads it again
// from its start and takes nothing.
bool HoldsATimerFileLine(ListFile* file) {
  file->SetPosition({});
  std::string_view line;
  std::string storage;
  LineFields fields;
  if (!file->ReadLine(&line, &storage, &fields, 1)) return false;
  std::string_view field0;
  if (fields.Get(0, &field0) && field0 == "!TIMERHDR") return true;
  file->SetPosition({});
  return ParseLists(file, 0, ParseMode::kIif, DesktopLists{});
}

}  // namespace

bool ParseTimerFile(ListFile* file, ItemList* projects, ItemList* employees, ItemList* items,
                    CompanyInfo* companyInfo, bool* knownLine) {
  if (!ReadTimerHeader(file, companyInfo)) {
    if (knownLine != nullptr) *knownLine = !file->failed() && HoldsATimerFileLine(file);
    return false;
  }
  if (knownLine != nullptr) *knownLine = true;
  DesktopLists timerLists;
  timerLists.projects = projects;
  timerLists.employees = employees;
  timerLists.items = items;
  ParseLists(file, kTimerFileMask, ParseMode::kIif, timerLists);
  return true;
}

bool ImportListFile(const std::string& desktopFolder, const char* fileNameSetting,
                    const char* defaultFileName, bool timerFile, ParseMode mode, uint16_t mask,
                    CompanyInfo* companyInfo, const DesktopLists& lists, ListFilesRead* filesRead) {
  std::string folder;
  if (!SettleFolder(kSettingInputPath, kInputFolderLines, desktopFolder, &folder)) return false;
  std::string setting;
  std::string fileName = defaultFileName;
  if (ReadTextSetting(fileNameSetting, &setting) && !ListFileRelativeName(setting, &fileName)) {
    LogText(Format("  VornSync Error: The %s setting \"%s\" names no file in the input folder; "
                   "%s is used.",
                   fileNameSetting, setting.c_str(), defaultFileName),
            activity::kFileProblem);
    fileName = defaultFileName;
  }
  const std::string path = JoinFolderAndFile(folder, fileName);
  if (ReadAlready(*filesRead, path)) return false;

  DesktopFile file;
  int cause = platform::kCauseNone;
  if (!OpenDesktopFile(&file, path, DesktopOpenMode::kReadShared, &cause) ||
      file.reader == nullptr) {
    if (cause != platform::kCauseFileNotFound) {
      // The file is there and is read next time; one that another program is writing (a
      // QuickBooks export in progress) is expected and not an error.
      if (cause != platform::kCauseSharingViolation) {
        LogText(Format("  VornSync Error: Could not open %s (%d).", path.c_str(), cause),
                activity::kFileProblem);
      }
      filesRead->push_back(ListFileRead{path, 0, false});
    }
    return false;
  }
  LogText("  Parsing " + path);

  const ListSizes sizesBefore(lists);
  ListFile listFile(file.reader.get());
  listFile.set_name(path);
  bool read = true;
  bool knownLine = false;
  if (timerFile) {
    read = ParseTimerFile(&listFile, lists.projects, lists.employees, lists.items, companyInfo,
                          &knownLine);
  } else {
    knownLine = ParseLists(&listFile, mask, mode, lists);
  }
  const bool readFailed = listFile.failed();
  // A text with no line of a section of its kind is no list file of that kind: another
  // program's file saved under the name, or a file that is not text. Read as one, it would
  // empty every list it feeds on the handheld and take the backup name of the last good export.
  const bool noListFile = !readFailed && !knownLine && listFile.GetPosition().offset != 0;
  CloseDesktopFile(&file, &cause);

  if (readFailed || noListFile) {
    // Part of a list must never reach the handheld, where it would delete the records of the
    // part that was not read: the file counts as not read, its items go and it keeps its name
    // for the next synchronization.
    sizesBefore.Restore();
    LogText(Format("  Error reading %s.", path.c_str()), activity::kFileProblem);
    filesRead->push_back(ListFileRead{path, 0, false});
    return false;
  }
  filesRead->push_back(ListFileRead{path, 0});
  LogCounts(lists);
  return read;
}

void BackUpListFiles(const ListFilesRead& files, uint16_t incompleteBits) {
  if (incompleteBits != 0) return;
  for (const ListFileRead& file : files) {
    if (!file.read) return;
  }
  // One backup that fails undoes those made before it, so that the files stay a set: all used
  // up, or all read again next time.
  for (size_t i = 0; i < files.size(); ++i) {
    if (BackUpFile(files[i].path)) continue;
    while (i-- > 0) RestoreBackedUpFile(files[i].path);
    return;
  }
}

bool ImportLists(const std::string& desktopFolder, CompanyInfo* companyInfo, uint16_t* listBits,
                 const DesktopLists& lists, ListFilesRead* filesRead) {
  *listBits = 0;
  filesRead->clear();

  uint16_t purselMask = kPurselFileMask;
  const bool timerRead = ImportListFile(
      desktopFolder, kSettingTiklaListsFilename, kTiklaListsDefault,
      /*timerFile=*/true, ParseMode::kIif, kTimerFileMask, companyInfo, lists, filesRead);
  if (timerRead) {
    // A timer file whose header was invalid fed no list; it is in filesRead with bits 0.
    filesRead->back().listBits = kTimerFileMask;
    *listBits |= kTimerFileMask;
    LogText(Format("QuickBooks Pro Company Info: \"%s\" %ld", companyInfo->companyName,
                   static_cast<long>(companyInfo->createTime)));
  } else {
    // Without the time-tracking file the expense file may fill the projects.
    purselMask |= list_bit::kProjects;
  }

  CompanyInfo scratch;
  if (ImportListFile(desktopFolder, kSettingPurselListsFilename, kPurselListsDefault,
                     /*timerFile=*/false, ParseMode::kIif, purselMask, &scratch, lists,
                     filesRead)) {
    filesRead->back().listBits = kPurselFileBits;
    *listBits |= kPurselFileBits;
  }
  if (ImportListFile(desktopFolder, kSettingVListsFilename, kVListsDefault,
                     /*timerFile=*/false, ParseMode::kOwnFile, list_bit::kAll, &scratch, lists,
                     filesRead)) {
    filesRead->back().listBits = list_bit::kAll;
    *listBits = list_bit::kAll;
  }
  // Each list kind's database is written from all the files read: written now without a file
  // that is there but was not read, it would lose that file's entries (with the records' ids
  // and what the handheld keeps in them) until the next synchronization. So no list is written
  // this time, and every file is imported again, together, at the next one.
  for (const ListFileRead& file : *filesRead) {
    if (file.read) continue;
    *listBits = 0;
    LogText(Format("  VornSync Error: No list is written to the handheld this time, since %s "
                   "could not be read.",
                   file.path.c_str()),
            activity::kFileProblem);
    break;
  }
  return timerRead;
}

}  // namespace vornsync
