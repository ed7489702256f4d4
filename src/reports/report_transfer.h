// Report transfer: new and changed reports of the report database become desktop files, and
// leave the handheld when the handheld application asks for it.
#ifndef VORNSYNC_REPORTS_REPORT_TRANSFER_H_
#define VORNSYNC_REPORTS_REPORT_TRANSFER_H_

#include <cstdint>
#include <string>

#include "import/company_info.h"

namespace vornsync {

// Transfers the reports; stores companyInfo on the handheld when companyInfoRead. True unless
// companyInfo was to be stored and did not reach the handheld (the report database could not be
// opened, or its block read or written, other than a database without a block), or the report
// database could not be closed (logged): the list file it came from is then read again.
// desktopFolder is the user's desktop folder that the host gives, the output folder when none is
// set (SettleFolder); the blocks are asked for by firstDatabase (PrepareBlockRequest).
bool TransferReports(const std::string& desktopFolder, const std::string& firstDatabase,
                     bool companyInfoRead, const CompanyInfo& companyInfo);

// The remove-after-transfer flag of the open report database (handle; firstDatabase as for
// PrepareBlockRequest); true when the application-info block cannot be read.
bool ReadRemoveFlag(uint8_t handle, const std::string& firstDatabase);

}  // namespace vornsync

#endif  // VORNSYNC_REPORTS_REPORT_TRANSFER_H_
