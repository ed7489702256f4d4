#include "handheld/data_format_check.h"

#include <cstdint>
#include <new>

#include "handheld/layouts.h"
#include "host/sync_manager.h"

namespace vornsync {
namespace {

constexpr uint16_t kPageEntries = 100;  // a page buffer of 7800 bytes
constexpr uint8_t kCard = 0;
constexpr uint8_t kRamDatabases = 1;
constexpr uint16_t kCurrentVersion = kListDatabaseVersion;
// Listing indexes are 16-bit; no page starts beyond the last of them.
constexpr uint32_t kLastListIndex = 0xFFFF;

// The four time-tracking list databases, known by their type.
constexpr uint32_t kProjectsType = ListKindOf(DesktopList::kProjects).type;
constexpr uint32_t kProjectsCreator = ListKindOf(DesktopList::kProjects).creator;
constexpr uint32_t kItemsType = ListKindOf(DesktopList::kItems).type;
constexpr uint32_t kEmployeesType = ListKindOf(DesktopList::kEmployees).type;
constexpr uint32_t kTasksType = ListKindOf(DesktopList::kTasks).type;

struct CheckState {
  bool foundProjects = false;
  bool foundItems = false;
  bool foundEmployees = false;
  bool foundTasks = false;
  bool oldFormat = false;

  bool done() const {
    return oldFormat || (foundProjects && foundItems && foundEmployees && foundTasks);
  }

  // Notes one database of the list. Only the projects database has its creator checked.
  void Look(const SmDatabaseListEntry& entry) {
    bool current = entry.version == kCurrentVersion;
    bool* found = nullptr;
    switch (entry.type) {
      case kProjectsType:
        current = current && entry.creator == kProjectsCreator;
        found = &foundProjects;
        break;
      case kItemsType:
        found = &foundItems;
        break;
      case kEmployeesType:
        found = &foundEmployees;
        break;
      case kTasksType:
        found = &foundTasks;
        break;
      default:
        return;
    }
    if (current) {
      *found = true;
    } else {
      oldFormat = true;
    }
  }
};

}  // namespace

// Reads the database list page by page and stops at the first time-tracking list database of
// another version, or when all four were seen in the current one, or after the last page (one
// that delivers fewer than a full page, or fails). A missing database is no fault: the list
// synchronizer creates it in the current version.
bool CheckHandheldDataFormat() {
  auto* page = new (std::nothrow) SmDatabaseListEntry[kPageEntries];
  if (page == nullptr) return true;

  CheckState state;
  uint32_t start = 0;
  uint16_t delivered = 0;
  bool lastPage = false;
  while (!state.done() && !lastPage) {
    start += delivered;
    if (start > kLastListIndex) break;
    delivered = kPageEntries;
    int32_t result =
        SmReadDatabaseList(kCard, static_cast<uint16_t>(start), kRamDatabases, page, &delivered);
    if (result != 0) {
      delivered = 0;
      lastPage = true;
    } else {
      // A host that claims more than the page holds is taken at the page's size.
      if (delivered > kPageEntries) delivered = kPageEntries;
      if (delivered < kPageEntries) lastPage = true;
    }
    for (uint16_t i = 0; i < delivered && !state.done(); ++i) state.Look(page[i]);
  }

  delete[] page;
  return !state.oldFormat;
}

}  // namespace vornsync
