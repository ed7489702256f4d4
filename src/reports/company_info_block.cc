#include "reports/company_info_block.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "host/sync_manager.h"
#include "util/log.h"

namespace vornsync {

void PrepareBlockRequest(SmBlockRequest* request, const std::string& firstDatabase, uint8_t* buffer,
                         uint16_t size) {
  std::memset(request, 0, sizeof *request);
  // The name is cut to fit and keeps its zero byte.
  std::memcpy(request->databaseName, firstDatabase.data(),
              std::min(firstDatabase.size(), sizeof request->databaseName - 1));
  request->bufferSize = size;
  request->buffer = buffer;
}

// Reads the first 368 bytes of the block and writes the same 368 bytes back, with only the
// company fields (layouts.h) changed.
int32_t StoreCompanyInfo(uint8_t handle, const std::string& firstDatabase,
                         const CompanyInfo& companyInfo) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCompanyBlockSize]);
  if (buffer == nullptr) {
    LogText(Format("  Error reading QBPro Info (%d)", -1));
    return 0;
  }
  std::memset(buffer.get(), 0, kCompanyBlockSize);

  SmBlockRequest request;
  PrepareBlockRequest(&request, firstDatabase, buffer.get(), kCompanyBlockSize);

  int32_t result = SmReadAppInfoBlock(handle, &request);
  if (result != 0) {
    LogText(Format("  Error reading QBPro Info (%d)", static_cast<int>(result)));
    return result;
  }

  // The name ends at its zero byte or at the end of its field, whichever comes first;
  // PutCompanyFields bounds it by the block as well.
  size_t length = 0;
  while (length < sizeof companyInfo.companyName - 1 && companyInfo.companyName[length] != '\0') {
    ++length;
  }
  PutCompanyFields(buffer.get(), companyInfo.createTime,
                   std::string_view(companyInfo.companyName, length));

  result = SmWriteAppInfoBlock(handle, &request);
  if (result != 0) LogText(Format("  Error writing QBPro Info (%d)", static_cast<int>(result)));
  return result;
}

}  // namespace vornsync
