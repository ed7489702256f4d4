#include "conduit/sync_driver.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "conduit/sync_properties.h"
#include "handheld/block_pool.h"
#include "handheld/data_format_check.h"
#include "handheld/layouts.h"
#include "handheld/list_item.h"
#include "handheld/list_synchronizer.h"
#include "import/company_info.h"
#include "import/list_import.h"
#include "platform/env.h"
#include "reports/report_transfer.h"
#include "settings/settings.h"
#include "util/log.h"

namespace vornsync {
namespace {

// The eight desktop lists that one synchronization owns; released when they go out of scope,
// also when the run breaks off.
struct SyncLists {
  ItemList projects, employees, items, accounts, expenseTypes, trips, payees, tasks;

  // The seven lists that the list import fills (the tasks are made from the items).
  DesktopLists ImportView() {
    DesktopLists view;
    view.projects = &projects;
    view.employees = &employees;
    view.items = &items;
    view.accounts = &accounts;
    view.expenseTypes = &expenseTypes;
    view.trips = &trips;
    view.payees = &payees;
    return view;
  }

  ItemList& Of(DesktopList list) {
    switch (list) {
      case DesktopList::kProjects:
        return projects;
      case DesktopList::kItems:
        return items;
      case DesktopList::kTasks:
        return tasks;
      case DesktopList::kEmployees:
        return employees;
      case DesktopList::kAccounts:
        return accounts;
      case DesktopList::kExpenseTypes:
        return expenseTypes;
      case DesktopList::kTrips:
        return trips;
      case DesktopList::kPayees:
        return payees;
    }
    return projects;
  }
};

// The tasks database receives the same names as the service-items database, as the import
// left them. The write of the service items changes their list only when it settles them
// against conduit-created records: until then the list is left as it is, and it becomes the
// tasks list after the write, with no copy. Before the first change the names are copied into
// one run of bytes, in less than half the room of a list of items and with no block for each
// name: entry after entry, the record id and handheld value (4 bytes each, in this machine's
// order), the attribute byte, the size of the name (4 bytes) and its bytes. The items list is
// then released once written, and the tasks list is made in its room.
constexpr size_t kTaskHead = 4 + 4 + 1 + 4;
static_assert(sizeof(CListItem::recordId) == 4 && sizeof(CListItem::handheldValue) == 4);

// The run of bytes, not filled before the entries are written into it.
struct TaskNames {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
};

// CNameItem is final: its items are those of its type, found without a cast that walks the
// class tree.
bool IsNameItem(const std::unique_ptr<CListItem>& item) {
  if (item == nullptr) return false;
  const CListItem& listItem = *item;
  return typeid(listItem) == typeid(CNameItem);
}

TaskNames TaskNamesOf(const ItemList& items) {
  TaskNames names;
  for (const auto& item : items) {
    if (!IsNameItem(item)) continue;
    names.size += kTaskHead + static_cast<const CNameItem&>(*item).name.size();
  }
  names.bytes.reset(new char[names.size]);
  char* at = names.bytes.get();
  for (const auto& item : items) {
    if (!IsNameItem(item)) continue;
    const auto& from = static_cast<const CNameItem&>(*item);
    // A name is cut to its field limit long before 4 GiB.
    const uint32_t size = static_cast<uint32_t>(from.name.size());
    std::memcpy(at, &from.recordId, 4);
    std::memcpy(at + 4, &from.handheldValue, 4);
    at[8] = static_cast<char>(from.attributes);
    std::memcpy(at + 9, &size, 4);
    std::memcpy(at + kTaskHead, from.name.data(), size);
    at += kTaskHead + size;
  }
  return names;
}

// The task items made from the names: name, record id, handheld value and attributes; names
// is released.
void MakeTasks(TaskNames* names, ItemList* tasks) {
  const char* at = names->bytes.get();
  const char* const end = at + names->size;
  while (at != end) {
    auto item = std::make_unique<CNameItem>();
    uint32_t size = 0;
    std::memcpy(&item->recordId, at, 4);
    std::memcpy(&item->handheldValue, at + 4, 4);
    item->attributes = static_cast<uint8_t>(at[8]);
    std::memcpy(&size, at + 9, 4);
    item->name.assign(at + kTaskHead, size);
    at += kTaskHead + size;
    tasks->push_back(std::move(item));
  }
  *names = TaskNames();
}

// The task items taken from an items list as the import left it: its name items, in its order
// (the same items that MakeTasks would make from its names); items is left empty.
void TakeTasks(ItemList* items, ItemList* tasks) {
  tasks->splice(tasks->end(), *items);
  tasks->remove_if([](const std::unique_ptr<CListItem>& item) { return !IsNameItem(item); });
}

// True when the kind's list is wholly on the handheld (CListSynchronizer::WriteList);
// beforeChanges becomes the synchronizer's beforeDesktopChanges.
bool WriteListKind(const ListKind& kind, ItemList* desktop, bool replaceLists, bool retainChanges,
                   std::function<void()> beforeChanges) {
  if (kind.projects) {
    CProjectListSynchronizer synchronizer(kind.label, kind.databaseName, kind.creator, kind.type,
                                          kListDatabaseVersion);
    synchronizer.beforeDesktopChanges = std::move(beforeChanges);
    return synchronizer.WriteList(*desktop, replaceLists, retainChanges);
  }
  CNameListSynchronizer synchronizer(kind.label, kind.databaseName, kind.creator, kind.type,
                                     kListDatabaseVersion);
  synchronizer.beforeDesktopChanges = std::move(beforeChanges);
  return synchronizer.WriteList(*desktop, replaceLists, retainChanges);
}

// The steps after the start line, with the user's desktop folder and the first database that
// the host gives; true when the handheld data was refused as old.
bool RunSteps(const std::string& desktopFolder, const std::string& firstDatabase) {
  SyncLists lists;
  uint16_t listBits = 0;
  CompanyInfo companyInfo;
  bool companyInfoRead = false;
  bool failed = false;
  ListFilesRead filesRead;  // none in the old-format branch: nothing was imported
  // The names of the items as the import left them, once the write of the items may change
  // their list; until then the items list is kept for the tasks.
  TaskNames taskNames;
  bool taskNamesCopied = false;

  if (!CheckHandheldDataFormat()) {
    LogText(kOldFormatLine, activity::kFailure);
    failed = true;
  } else {
    companyInfoRead =
        ImportLists(desktopFolder, &companyInfo, &listBits, lists.ImportView(), &filesRead);
  }

  const bool companyStored =
      TransferReports(desktopFolder, firstDatabase, companyInfoRead, companyInfo);

  bool replaceLists = ReadFlagSetting(kSettingReplaceLists);
  bool retainChanges = ReadFlagSetting(kSettingRetainChanges);
  // The bits of the lists that did not wholly reach the handheld.
  uint16_t incompleteBits = 0;
  for (const ListKind& kind : kListKinds) {
    if ((listBits & kind.listBit) == 0) continue;
    ItemList& desktop = lists.Of(kind.list);
    std::function<void()> beforeChanges;
    if (kind.list == DesktopList::kItems) {
      beforeChanges = [&lists, &taskNames, &taskNamesCopied] {
        taskNames = TaskNamesOf(lists.items);
        taskNamesCopied = true;
      };
    } else if (kind.list == DesktopList::kTasks) {
      if (taskNamesCopied) {
        MakeTasks(&taskNames, &desktop);
      } else {
        TakeTasks(&lists.items, &desktop);
      }
    }
    if (!WriteListKind(kind, &desktop, replaceLists, retainChanges, std::move(beforeChanges))) {
      incompleteBits |= kind.listBit;
    }
    // Nothing reads a list once it is written: its room goes to the lists written after it. The
    // items list that the write did not change is kept: it becomes the tasks list.
    if (kind.list == DesktopList::kItems && !taskNamesCopied) continue;
    desktop.clear();
  }
  // The company identity reaches the handheld with the report database, from the
  // time-tracking file: a transfer that could not store it counts as a list not on the handheld.
  if (!companyStored) incompleteBits = list_bit::kAll;
  // The list files are used up only now, and only when all their lists are on the handheld;
  // otherwise they all keep their names and are imported again together next time. A run that
  // breaks off before this point leaves every list file under its name.
  BackUpListFiles(filesRead, incompleteBits);
  return failed;
}

}  // namespace

int32_t RunSynchronization(const SyncProperties& properties) {
  if (properties.syncType == kSyncDoNothing) {
    LogText(kDoNothingLine, activity::kPlain);
    return 0;
  }
  // A registry that cannot be read is logged once in each synchronization.
  BeginSettingsReadings();
  // Every setting of the synchronization is read from one reading of the registry: a registry
  // file is parsed at most once per synchronization, whatever its times say.
  platform::ScopedRegistryHold registry(platform::CurrentEnv());
  LogText(kStartLine, activity::kPlain);
  LogText("", activity::kAfterStart);

  bool failed = false;
  try {
    failed = RunSteps(DesktopFolderOf(properties), FirstDatabaseOf(properties));
  } catch (const std::exception& error) {
    LogText(Format("  VornSync Error: the synchronization broke off: %s", error.what()),
            activity::kFailure);
    failed = true;
  } catch (...) {
    LogText("  VornSync Error: the synchronization broke off.", activity::kFailure);
    failed = true;
  }
  // The lists are released: their memory goes back to the heap rather than staying with the
  // host until the next synchronization.
  TrimPool();

  if (failed) {
    LogText(kFailedLine, activity::kFailure);
    return 1;
  }
  LogText(kEndLine, activity::kEnd);
  return 0;
}

}  // namespace vornsync
