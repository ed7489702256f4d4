// The QuickBooks company identity in the report database's application-info block.
#ifndef VORNSYNC_REPORTS_COMPANY_INFO_BLOCK_H_
#define VORNSYNC_REPORTS_COMPANY_INFO_BLOCK_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "handheld/layouts.h"
#include "host/sync_manager.h"
#include "import/company_info.h"

namespace vornsync {

// The block is read into, and written back from, a buffer of kCompanyBlockSize bytes; its
// layout is in handheld/layouts.h.

// Sets *request up to read (or write) the first size bytes of the application-info block into
// (from) buffer, naming firstDatabase (the synchronization's first database as the host names
// it; cut to fit); every other field is zero.
void PrepareBlockRequest(SmBlockRequest* request, const std::string& firstDatabase, uint8_t* buffer,
                         uint16_t size);

// Reads the application-info block of the open report database (handle; firstDatabase as for
// PrepareBlockRequest), puts the company's creation time and name into it and writes it back;
// every other byte goes back as it was read. 0 when the block was written, and also when no
// buffer could be had (after logging); otherwise the nonzero result of the read or the write,
// which is logged.
int32_t StoreCompanyInfo(uint8_t handle, const std::string& firstDatabase,
                         const CompanyInfo& companyInfo);

}  // namespace vornsync

#endif  // VORNSYNC_REPORTS_COMPANY_INFO_BLOCK_H_
