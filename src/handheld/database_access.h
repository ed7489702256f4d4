// The four small operations between the conduit and the Sync Manager wherever a handheld
// database is worked on.
#ifndef VORNSYNC_HANDHELD_DATABASE_ACCESS_H_
#define VORNSYNC_HANDHELD_DATABASE_ACCESS_H_

#include <cstdint>
#include <memory>

#include "host/sync_manager.h"

namespace vornsync {

// Flags of a database the conduit creates: a record database with the backup attribute.
inline constexpr uint32_t kCreateFlags = 0x0008;

// A zeroed buffer of size bytes attached to a request (its buffer and bufferSize) for as long
// as the RecordBuffer lives, however the scope is left. bufferSize stays 0 when the allocation
// fails. Declare it after the request, so that the request never outlives a buffer it points
// to while it is used.
class RecordBuffer {
 public:
  RecordBuffer(SmRecordRequest* request, uint16_t size);
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;

 private:
  std::unique_ptr<uint8_t[]> bytes_;
};

// Opens name in mode read, write and exclusive; a missing database is created (flags 8, card 0)
// when creator and type are both non-zero. *created is 1 when it was created. REQUIRES: name
// of at most 31 characters.
int32_t OpenOrCreateDatabase(uint8_t* handle, const char* name, uint32_t creator, uint32_t type,
                             uint16_t version, int* created);

// Closes the database; the Sync Manager's result.
int32_t CloseDatabase(uint8_t handle);

}  // namespace vornsync

#endif  // VORNSYNC_HANDHELD_DATABASE_ACCESS_H_
