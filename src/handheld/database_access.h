// The four small operations between the conduit and the Sync Manager wherever a handheld
// database is worked on.
#ifndef VORNSYNC_HANDHELD_DATABASE_ACCESS_H_
#define VORNSYNC_HANDHELD_DATABASE_ACCESS_H_

#include <cstdint>

#include "host/sync_manager.h"

namespace vornsync {

// Flags of a database the conduit creates: a record database with the backup attribute.
inline constexpr uint32_t kCreateFlags = 0x0008;

// Attaches a zeroed buffer of size bytes to the request (bufferSize stays 0 if the allocation
// fails). Always 0. The request owns the buffer until FreeRecordBuffer.
int32_t AllocRecordBuffer(SmRecordRequest* request, uint16_t size);

// Releases the attached buffer; changes no field of the request (callers zero it before reuse).
int32_t FreeRecordBuffer(SmRecordRequest* request);

// Opens name in mode read, write and exclusive; a missing database is created (flags 8, card 0)
// when creator and type are both non-zero. *created is 1 when it was created. REQUIRES: name
// of at most 31 characters.
int32_t OpenOrCreateDatabase(uint8_t* handle, const char* name, uint32_t creator, uint32_t type,
                             uint16_t version, int* created);

// Closes the database; the Sync Manager's result.
int32_t CloseDatabase(uint8_t handle);

}  // namespace vornsync

#endif  // VORNSYNC_HANDHELD_DATABASE_ACCESS_H_
