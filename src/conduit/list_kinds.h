// The eight handheld list databases, in the order in which they are written.
#ifndef VORNSYNC_CONDUIT_LIST_KINDS_H_
#define VORNSYNC_CONDUIT_LIST_KINDS_H_

#include <cstdint>

#include "util/byte_order.h"

namespace vornsync {

// List bits: one per desktop list, as the list import reports them.
inline constexpr uint16_t kBitProjects = 0x01;
inline constexpr uint16_t kBitEmployees = 0x02;
inline constexpr uint16_t kBitItems = 0x04;  // service items and tasks
inline constexpr uint16_t kBitAccounts = 0x08;
inline constexpr uint16_t kBitExpenseTypes = 0x10;
inline constexpr uint16_t kBitPayees = 0x20;
inline constexpr uint16_t kBitTrips = 0x40;

inline constexpr uint16_t kListDatabaseVersion = 2;

enum class DesktopList { kProjects, kItems, kTasks, kEmployees, kAccounts, kExpenseTypes,
                         kTrips, kPayees };

struct ListKind {
  const char* label;
  const char* databaseName;
  uint32_t creator;
  uint32_t type;
  uint16_t listBit;
  DesktopList list;
  bool projects;  // written by the project synchronizer; the others by the name synchronizer
};

inline constexpr ListKind kListKinds[] = {
    {"Project", "TiklaProProjects", FourCC("Vrn?"), FourCC("TPrj"), kBitProjects,
     DesktopList::kProjects, true},
    {"Service Item", "TiklaProItems", FourCC("Vldg"), FourCC("TItm"), kBitItems,
     DesktopList::kItems, false},
    {"Task", "TiklaProTasks", FourCC("Vorn"), FourCC("TTsk"), kBitItems, DesktopList::kTasks,
     false},
    {"Employee", "TiklaProEmployees", FourCC("Vldg"), FourCC("TEmp"), kBitEmployees,
     DesktopList::kEmployees, false},
    {"Account", "PurselAccounts", FourCC("VPrs"), FourCC("PPmt"), kBitAccounts,
     DesktopList::kAccounts, false},
    {"Expense Type", "PurselTypes", FourCC("VPrs"), FourCC("PTyp"), kBitExpenseTypes,
     DesktopList::kExpenseTypes, false},
    {"Trip", "PurselTrips", FourCC("VPrs"), FourCC("PTrp"), kBitTrips, DesktopList::kTrips,
     false},
    {"Payee", "PurselPayees", FourCC("VPrs"), FourCC("PVnd"), kBitPayees, DesktopList::kPayees,
     false},
};

}  // namespace vornsync

#endif  // VORNSYNC_CONDUIT_LIST_KINDS_H_
