// The list import driver: reads the three list files of the input folder into the desktop
// lists, then gives each file that was read its backup name.
#ifndef VORNSYNC_IMPORT_LIST_IMPORT_H_
#define VORNSYNC_IMPORT_LIST_IMPORT_H_

#include <cstdint>

#include "handheld/list_item.h"
#include "import/company_info.h"

namespace vornsync {

// Sets *listBits to the lists imported. True exactly when the time-tracking file was read, so
// that *companyInfo holds the company read from it.
bool ImportLists(CompanyInfo* companyInfo, uint16_t* listBits, ItemList* projects,
                 ItemList* employees, ItemList* items, ItemList* accounts, ItemList* expenseTypes,
                 ItemList* trips, ItemList* payees);

}  // namespace vornsync

#endif  // VORNSYNC_IMPORT_LIST_IMPORT_H_
