// The list import driver: reads the three list files of the input folder into the desktop
// lists, then gives each file that was read its backup name.
#ifndef VORNSYNC_IMPORT_LIST_IMPORT_H_
#define VORNSYNC_IMPORT_LIST_IMPORT_H_

#include <cstdint>

#include "handheld/list_item.h"
#include "import/company_info.h"
#include "import/list_file.h"
#include "import/list_parser.h"

namespace vornsync {

// Sets *listBits to the lists imported. True exactly when the time-tracking file was read, so
// that *companyInfo holds the company read from it.
bool ImportLists(CompanyInfo* companyInfo, uint16_t* listBits, ItemList* projects,
                 ItemList* employees, ItemList* items, ItemList* accounts, ItemList* expenseTypes,
                 ItemList* trips, ItemList* payees);

// Reads one list file of the input folder: the name is the text of the registry value
// fileNameSetting, else defaultFileName. A timer file must begin with a valid timer header
// (into *companyInfo) and fills only the projects, employees and items; any other file is
// parsed with mask and mode into all seven lists. True when the file counts as read: it was
// opened, read to its end and, for a timer file, its header was valid. A file that was read,
// or whose timer header was invalid, is moved to its backup name. A file that could not be
// read to its end keeps its name and leaves every list as it was before it.
bool ImportListFile(const char* fileNameSetting, const char* defaultFileName, bool timerFile,
                    ParseMode mode, uint16_t mask, CompanyInfo* companyInfo,
                    const DesktopLists& lists);

// Reads the timer header of file into *companyInfo and, when it is valid, the time-tracking
// sections into projects, employees and items. True when the header was valid.
bool ParseTimerFile(ListFile* file, ItemList* projects, ItemList* employees, ItemList* items,
                    CompanyInfo* companyInfo);

}  // namespace vornsync

#endif  // VORNSYNC_IMPORT_LIST_IMPORT_H_
