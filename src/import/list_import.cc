#include "import/list_import.h"

#include <array>
#include <cstddef>
#include <string>

#include "import/timer_header.h"
#include "settings/desktop_file.h"
#include "settings/settings.h"
#include "util/log.h"

namespace vornsync {
namespace {

constexpr char kTiklaListsDefault[] = "TklLists.IIF";
constexpr char kPurselListsDefault[] = "PrsLists.IIF";
constexpr char kVListsDefault[] = "VLists.TXT";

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

// A file name setting names a file in the input folder; one that would lead out of it (a
// separator, a drive, "." or "..") is not taken.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string::npos;
}

size_t CountOf(const ItemList* list) { return list == nullptr ? 0 : list->size(); }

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

}  // namespace

bool ParseTimerFile(ListFile* file, ItemList* projects, ItemList* employees, ItemList* items,
                    CompanyInfo* companyInfo) {
  if (!ReadTimerHeader(file, companyInfo)) return false;
  DesktopLists timerLists;
  timerLists.projects = projects;
  timerLists.employees = employees;
  timerLists.items = items;
  ParseLists(file, kTimerFileMask, ParseMode::kIif, timerLists);
  return true;
}

bool ImportListFile(const char* fileNameSetting, const char* defaultFileName, bool timerFile,
                    ParseMode mode, uint16_t mask, CompanyInfo* companyInfo,
                    const DesktopLists& lists) {
  std::string folder;
  if (!SettleFolder(kSettingInputPath, kInputFolderLines, &folder)) return false;
  std::string fileName;
  if (!ReadTextSetting(fileNameSetting, &fileName) || !IsPlainFileName(fileName)) {
    fileName = defaultFileName;
  }
  const std::string path = JoinFolderAndFile(folder, fileName);

  DesktopFile file;
  int cause = platform::kCauseNone;
  if (!OpenDesktopFile(&file, path, DesktopOpenMode::kReadShared, &cause) ||
      file.reader == nullptr) {
    return false;
  }
  LogText("  Parsing " + path);

  const ListSizes sizesBefore(lists);
  ListFile listFile(file.reader.get());
  bool read = true;
  if (timerFile) {
    read = ParseTimerFile(&listFile, lists.projects, lists.employees, lists.items, companyInfo);
  } else {
    ParseLists(&listFile, mask, mode, lists);
  }
  const bool readFailed = listFile.failed();
  CloseDesktopFile(&file, &cause);

  if (readFailed) {
    // Part of a list must never reach the handheld, where it would delete the records of the
    // part that was not read: the file counts as not read, its items go and it keeps its name
    // for the next synchronization.
    sizesBefore.Restore();
    LogText(Format("  Error reading %s.", path.c_str()), activity::kFileProblem);
    return false;
  }
  BackUpFile(path);
  LogCounts(lists);
  return read;
}

bool ImportLists(CompanyInfo* companyInfo, uint16_t* listBits, ItemList* projects,
                 ItemList* employees, ItemList* items, ItemList* accounts, ItemList* expenseTypes,
                 ItemList* trips, ItemList* payees) {
  *listBits = 0;
  DesktopLists lists;
  lists.projects = projects;
  lists.employees = employees;
  lists.items = items;
  lists.accounts = accounts;
  lists.expenseTypes = expenseTypes;
  lists.payees = payees;
  lists.trips = trips;

  uint16_t purselMask = kPurselFileMask;
  const bool timerRead =
      ImportListFile(kSettingTiklaListsFilename, kTiklaListsDefault, /*timerFile=*/true,
                     ParseMode::kIif, kTimerFileMask, companyInfo, lists);
  if (timerRead) {
    *listBits |= kTimerFileMask;
    LogText(Format("QuickBooks Pro Company Info: \"%s\" %ld", companyInfo->companyName,
                   static_cast<long>(companyInfo->createTime)));
  } else {
    // Without the time-tracking file the expense file may fill the projects.
    purselMask |= list_bit::kProjects;
  }

  CompanyInfo scratch;
  if (ImportListFile(kSettingPurselListsFilename, kPurselListsDefault, /*timerFile=*/false,
                     ParseMode::kIif, purselMask, &scratch, lists)) {
    *listBits |= kPurselFileBits;
  }
  if (ImportListFile(kSettingVListsFilename, kVListsDefault, /*timerFile=*/false,
                     ParseMode::kOwnFile, list_bit::kAll, &scratch, lists)) {
    *listBits = list_bit::kAll;
  }
  return timerRead;
}

}  // namespace vornsync
