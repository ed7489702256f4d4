// The QuickBooks company identity read from the timer header of the time-tracking list file.
#ifndef VORNSYNC_IMPORT_COMPANY_INFO_H_
#define VORNSYNC_IMPORT_COMPANY_INFO_H_

#include <cstdint>

namespace vornsync {

struct CompanyInfo {
  static constexpr int kNameSize = 68;  // terminator included: at most 67 characters

  int32_t createTime = 0;
  char companyName[kNameSize] = {};
};

}  // namespace vornsync

#endif  // VORNSYNC_IMPORT_COMPANY_INFO_H_
