#include "conduit/sync_driver.h"

#include <exception>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "conduit/current_sync.h"
#include "conduit/list_kinds.h"
#include "handheld/data_format_check.h"
#include "handheld/list_item.h"
#include "handheld/list_synchronizer.h"
#include "import/company_info.h"
#include "import/list_import.h"
#include "reports/report_transfer.h"
#include "settings/settings.h"
#include "util/block_pool.h"
#include "util/log.h"

namespace vornsync {
namespace {

// The eight desktop lists that one synchronization owns; released when they go out of scope,
// also when the run breaks off.
struct SyncLists {
  ItemList projects, employees, items, accounts, expenseTypes, trips, payees, tasks;

  // The seven lists that the list import fills (the tasks are copied from the items).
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
      case DesktopList::kProjects: return projects;
      case DesktopList::kItems: return items;
      case DesktopList::kTasks: return tasks;
      case DesktopList::kEmployees: return employees;
      case DesktopList::kAccounts: return accounts;
      case DesktopList::kExpenseTypes: return expenseTypes;
      case DesktopList::kTrips: return trips;
      case DesktopList::kPayees: return payees;
    }
    return projects;
  }
};

// The tasks database receives the same names as the service-items database, as the import
// left them (the write of the service items changes their list). They are kept as a vector of
// name entries, in less than half the room of a list of items, until the tasks are written; the
// items list is released once written, and the tasks list is made in its room.
struct TaskName {
  ItemText name;
  uint32_t recordId = 0;
  uint32_t handheldValue = 0;
  uint8_t attributes = 0;
};

// CNameItem is final: its items are those of its type, found without a cast that walks the
// class tree.
std::vector<TaskName> TaskNamesOf(const ItemList& items) {
  std::vector<TaskName> names;
  names.reserve(items.size());
  for (const auto& item : items) {
    if (item == nullptr || typeid(*item) != typeid(CNameItem)) continue;
    const auto& from = static_cast<const CNameItem&>(*item);
    TaskName& to = names.emplace_back();
    to.name = from.name;
    to.recordId = from.recordId;
    to.handheldValue = from.handheldValue;
    to.attributes = from.attributes;
  }
  return names;
}

// The task items, as CNameItem::Clone makes them from the names; names is released.
void MakeTasks(std::vector<TaskName>* names, ItemList* tasks) {
  for (TaskName& from : *names) {
    auto item = std::make_unique<CNameItem>();
    item->name = std::move(from.name);
    item->recordId = from.recordId;
    item->handheldValue = from.handheldValue;
    item->attributes = from.attributes;
    tasks->push_back(std::move(item));
  }
  std::vector<TaskName>().swap(*names);
}

// True when the kind's list is wholly on the handheld (CListSynchronizer::WriteList).
bool WriteListKind(const ListKind& kind, ItemList* desktop, bool replaceLists,
                   bool retainChanges) {
  if (kind.projects) {
    CProjectListSynchronizer synchronizer(kind.label, kind.databaseName, kind.creator, kind.type,
                                          kListDatabaseVersion);
    return synchronizer.WriteList(*desktop, replaceLists, retainChanges);
  }
  CNameListSynchronizer synchronizer(kind.label, kind.databaseName, kind.creator, kind.type,
                                     kListDatabaseVersion);
  return synchronizer.WriteList(*desktop, replaceLists, retainChanges);
}

// The steps after the start line; true when the handheld data was refused as old.
bool RunSteps() {
  SyncLists lists;
  uint16_t listBits = 0;
  CompanyInfo companyInfo;
  bool companyInfoRead = false;
  bool failed = false;
  ListFilesRead filesRead;  // none in the old-format branch: nothing was imported
  std::vector<TaskName> taskNames;  // the tasks list until it is written

  if (!CheckHandheldDataFormat()) {
    LogText(kOldFormatLine, activity::kFailure);
    failed = true;
  } else {
    companyInfoRead = ImportLists(&companyInfo, &listBits, lists.ImportView(), &filesRead);
    taskNames = TaskNamesOf(lists.items);
  }

  const bool companyStored = TransferReports(companyInfoRead, companyInfo);

  bool replaceLists = ReadFlagSetting(kSettingReplaceLists);
  bool retainChanges = ReadFlagSetting(kSettingRetainChanges);
  // The bits of the lists that did not wholly reach the handheld.
  uint16_t incompleteBits = 0;
  for (const ListKind& kind : kListKinds) {
    if ((listBits & kind.listBit) == 0) continue;
    ItemList& desktop = lists.Of(kind.list);
    if (kind.list == DesktopList::kTasks) MakeTasks(&taskNames, &desktop);
    if (!WriteListKind(kind, &desktop, replaceLists, retainChanges)) {
      incompleteBits |= kind.listBit;
    }
    // Nothing reads a list once it is written: its room goes to the lists written after it.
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
  CurrentSyncScope scope(&properties);
  LogText(kStartLine, activity::kPlain);
  LogText("", activity::kAfterStart);

  bool failed = false;
  try {
    failed = RunSteps();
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
