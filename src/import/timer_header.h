// The two-line header that a QuickBooks Pro Timer export begins with: a "!TIMERHDR" line that
// names the columns and a "TIMERHDR" line with the values. It identifies the company.
#ifndef VORNSYNC_IMPORT_TIMER_HEADER_H_
#define VORNSYNC_IMPORT_TIMER_HEADER_H_

#include "import/company_info.h"
#include "import/list_file.h"

namespace vornsync {

// Reads the header at the start of file into *companyInfo: "COMPANYNAME" (cut to the 67
// characters that companyName holds) and "COMPANYCREATETIME" (its decimal value). True when
// the header is valid; the file is then positioned at the line after it. An invalid header is
// logged with its error number (1-4, 6-8) and gives false; an empty file, or one that could not
// be read, gives false without a message. After false *companyInfo may hold part of a value.
bool ReadTimerHeader(ListFile* file, CompanyInfo* companyInfo);

}  // namespace vornsync

#endif  // VORNSYNC_IMPORT_TIMER_HEADER_H_
