#include "reports/company_info_block.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "conduit/current_sync.h"
#include "host/sync_manager.h"
#include "util/byte_order.h"
#include "util/log.h"

namespace vornsync {

void PrepareBlockRequest(SmBlockRequest* request, uint8_t* buffer, uint16_t size) {
  std::memset(request, 0, sizeof *request);
  // The name is cut to fit and keeps its zero byte.
  std::string databaseName = FirstDatabaseName();
  std::memcpy(request->databaseName, databaseName.data(),
              std::min(databaseName.size(), sizeof request->databaseName - 1));
  request->bufferSize = size;
  request->buffer = buffer;
}

// Application-info block of the report database, as far as the conduit uses it:
//   OFFSET  SIZE   FIELD
//        0   279   the handheld application's own
//      279     1   remove-after-transfer flag
//      280     2   the handheld application's own
//      282     4   company creation time, signed, big-endian
//      286   <=82  company name and a zero byte; the bytes after the zero byte are untouched
// The conduit reads the first 368 bytes and writes the same 368 bytes back.
int32_t StoreCompanyInfo(uint8_t handle, const CompanyInfo& companyInfo) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCompanyBlockSize]);
  if (buffer == nullptr) {
    LogText(Format("  Error reading QBPro Info (%d)", -1));
    return 0;
  }
  std::memset(buffer.get(), 0, kCompanyBlockSize);

  SmBlockRequest request;
  PrepareBlockRequest(&request, buffer.get(), kCompanyBlockSize);

  int32_t result = SmReadAppInfoBlock(handle, &request);
  if (result != 0) {
    LogText(Format("  Error reading QBPro Info (%d)", static_cast<int>(result)));
    return result;
  }

  // The name is bounded by its own field and by the block: at most 81 characters here.
  constexpr size_t kNameRoom = kCompanyBlockSize - kCompanyNameOffset - 1;
  size_t length = 0;
  while (length < sizeof companyInfo.companyName - 1 && length < kNameRoom &&
         companyInfo.companyName[length] != '\0') {
    ++length;
  }
  std::memcpy(buffer.get() + kCompanyNameOffset, companyInfo.companyName, length);
  buffer[kCompanyNameOffset + length] = 0;
  PutBig32(buffer.get() + kCreateTimeOffset, static_cast<uint32_t>(companyInfo.createTime));

  result = SmWriteAppInfoBlock(handle, &request);
  if (result != 0) LogText(Format("  Error writing QBPro Info (%d)", static_cast<int>(result)));
  return result;
}

}  // namespace vornsync
