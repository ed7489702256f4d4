#include "handheld/database_access.h"

#include <cstring>
#include <new>

namespace vornsync {

RecordBuffer::RecordBuffer(SmRecordRequest* request, uint16_t size)
    : bytes_(new (std::nothrow) uint8_t[size]()) {
  request->buffer = bytes_.get();
  request->bufferSize = bytes_ != nullptr ? size : 0;
}

int32_t OpenOrCreateDatabase(uint8_t* handle, const char* name, uint32_t creator, uint32_t type,
                             uint16_t version, int* created) {
  *created = 0;
  int32_t result = SmOpenDatabase(name, 0, handle, kSmOpenRead | kSmOpenWrite | kSmOpenExclusive);
  if (result != kSmErrNotFound) return result;
  if (creator == 0 || type == 0) return kSmErrNotFound;

  SmCreateRequest create;
  std::memset(&create, 0, sizeof create);
  create.creator = creator;
  create.flags = kCreateFlags;
  create.card = 0;
  std::strncpy(create.name, name, sizeof create.name - 1);
  create.type = type;
  create.version = version;
  result = SmCreateDatabase(&create);
  if (result != 0) return result;
  *handle = create.handle;
  *created = 1;
  return 0;
}

int32_t CloseDatabase(uint8_t handle) { return SmCloseDatabase(handle); }

}  // namespace vornsync
