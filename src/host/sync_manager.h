// The Sync Manager: the host's access to the handheld's databases during a synchronization.
//
// Every operation returns 0 for success or one of the result codes below. Requests are
// byte-packed and little-endian (the host's byte order on every platform we build for); fields
// that an operation does not name are zero. Pointer fields are pointer-sized, so the record
// sizes named below hold exactly in 32-bit builds.
#ifndef VORNSYNC_HOST_SYNC_MANAGER_H_
#define VORNSYNC_HOST_SYNC_MANAGER_H_

#include <stddef.h>
#include <stdint.h>

#include "host/host_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes. Every code the host returns is named here once.
enum {
  kSmSuccess = 0,
  kSmErrGeneric = 0x4001,         // an unexpected failure of the host
  kSmErrBadArgument = 0x4002,     // a request field is out of range (handle, size, name)
  kSmErrNotFound = 0x4003,        // no such database, record, index or block
  kSmErrAlreadyOpen = 0x4004,     // the database is open already
  kSmErrAlreadyExists = 0x4005,   // a database of that name exists already
  kSmErrDatabaseFull = 0x4006,    // the database holds the most records a database can hold
  kSmErrRecordTooLarge = 0x4007,  // the record does not fit a handheld record (64 KiB)
  kSmErrTooManyOpen = 0x4008,     // no free database handle
  kSmErrReadOnly = 0x4009,        // the database was opened without write access
  kSmErrStorage = 0x400A,         // the handheld image could not be read or written
  kSmErrNoSession = 0x400B,       // no synchronization is in progress
};

// Open modes of SmOpenDatabase.
enum {
  kSmOpenRead = 0x80,
  kSmOpenWrite = 0x40,
  kSmOpenExclusive = 0x20,
};

// Record attribute byte, as requests carry it. The category (0-15) travels separately.
enum {
  kSmRecordDeleted = 0x80,
  kSmRecordDirty = 0x40,
  kSmRecordBusy = 0x20,
  kSmRecordSecret = 0x10,
  kSmRecordArchived = 0x08,
};

// At most this many records in one database, as on the device.
enum { kSmMaxRecords = 65535 };

#pragma pack(push, 1)

// Record request; 28 bytes in a 32-bit build.
//   0  handle       1  open database
//   1  recordId     4  read: filled; write: 0 asks for a new unique id (filled on return)
//   5  recordIndex  2  read by index: which record
//   7  attributes   1  read: filled; write: given
//   8  category     2  signed; read: filled; write: given (0-15)
//  10  reserved1    4
//  14  dataLength   4  write: bytes to write; read: the record's full size
//  18  bufferSize   2  bytes available at buffer
//  20  buffer       p  record bytes
//  24  reserved2    4
typedef struct SmRecordRequest {
  uint8_t handle;
  uint32_t recordId;
  uint16_t recordIndex;
  uint8_t attributes;
  int16_t category;
  uint32_t reserved1;
  uint32_t dataLength;
  uint16_t bufferSize;
  uint8_t* buffer;
  uint32_t reserved2;
} SmRecordRequest;

// Create request; 52 bytes.
//   0 handle (out) 1, 1 creator 4, 5 flags 4, 9 card 1, 10 name 32 (NUL-terminated),
//  42 type 4, 46 version 2, 48 reserved 4
typedef struct SmCreateRequest {
  uint8_t handle;
  uint32_t creator;
  uint32_t flags;
  uint8_t card;
  char name[32];
  uint32_t type;
  uint16_t version;
  uint32_t reserved;
} SmCreateRequest;

// Application-info block request; 44 bytes in a 32-bit build.
//   0 databaseName 32, 32 bufferSize 2, 34 dataLength 2 (read: the block's full size),
//  36 buffer p, 40 reserved 4
typedef struct SmBlockRequest {
  char databaseName[32];
  uint16_t bufferSize;
  uint16_t dataLength;
  uint8_t* buffer;
  uint32_t reserved;
} SmBlockRequest;

// Database-list entry; 78 bytes.
//   0 attributes 2, 2 index 2, 4 card 1, 5 reserved 1, 6 type 4, 10 name 32, 42 creator 4,
//  46 version 2, 48 modificationNumber 4, 52 creationDate 4, 56 modificationDate 4,
//  60 backupDate 4, 64 recordCount 4, 68 reserved 10
typedef struct SmDatabaseListEntry {
  uint16_t attributes;
  uint16_t index;
  uint8_t card;
  uint8_t reserved1;
  uint32_t type;
  char name[32];
  uint32_t creator;
  uint16_t version;
  uint32_t modificationNumber;
  uint32_t creationDate;
  uint32_t modificationDate;
  uint32_t backupDate;
  uint32_t recordCount;
  uint8_t reserved2[10];
} SmDatabaseListEntry;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(SmRecordRequest) == 24 + sizeof(void*), "record request layout");
static_assert(sizeof(SmCreateRequest) == 52, "create request layout");
static_assert(sizeof(SmBlockRequest) == 40 + sizeof(void*), "block request layout");
static_assert(sizeof(SmDatabaseListEntry) == 78, "database list entry layout");
static_assert(offsetof(SmRecordRequest, dataLength) == 14, "record request layout");
static_assert(offsetof(SmRecordRequest, buffer) == 20, "record request layout");
static_assert(offsetof(SmCreateRequest, type) == 42, "create request layout");
static_assert(offsetof(SmBlockRequest, buffer) == 36, "block request layout");
static_assert(offsetof(SmDatabaseListEntry, creator) == 42, "database list entry layout");
static_assert(offsetof(SmDatabaseListEntry, version) == 46, "database list entry layout");
#endif

// Opens the database of that name on the card; the handle comes back through handle.
HOTSYNC_API int32_t SmOpenDatabase(const char* name, uint8_t card, uint8_t* handle, uint8_t mode);
// Creates a record database from the request and opens it; the handle comes back in byte 0.
HOTSYNC_API int32_t SmCreateDatabase(SmCreateRequest* request);
// Closes the database; its changes reach the handheld now.
HOTSYNC_API int32_t SmCloseDatabase(uint8_t handle);
// Reads the record at request->recordIndex. A buffer smaller than the record receives what fits;
// dataLength always reports the record's full size. kSmErrNotFound past the last record.
HOTSYNC_API int32_t SmReadRecordByIndex(SmRecordRequest* request);
// Writes dataLength bytes from buffer. recordId 0 adds a record with a new unique id; an id that
// no record has appends a record with that id; an id in use replaces that record in place.
HOTSYNC_API int32_t SmWriteRecord(SmRecordRequest* request);
// Removes the record with request->recordId at once; the records after it move down one index.
HOTSYNC_API int32_t SmDeleteRecord(SmRecordRequest* request);
// Removes every record marked deleted or archived.
HOTSYNC_API int32_t SmPurgeDeletedRecords(uint8_t handle);
// Lists databases from firstIndex on: *count goes in as the room in entries and comes back as
// the number delivered. flags 1 asks for RAM databases. kSmErrNotFound when none is left.
HOTSYNC_API int32_t SmReadDatabaseList(uint8_t card, uint16_t firstIndex, uint8_t flags,
                                       SmDatabaseListEntry* entries, uint16_t* count);
// Reads the database's application-info block: what fits the buffer is copied, and dataLength
// reports the block's full size. kSmErrNotFound when the database has no block.
HOTSYNC_API int32_t SmReadAppInfoBlock(uint8_t handle, SmBlockRequest* request);
// Stores bufferSize bytes from buffer as the start of the block; stored bytes beyond stay.
HOTSYNC_API int32_t SmWriteAppInfoBlock(uint8_t handle, const SmBlockRequest* request);
// Marks the end of the conduit's work on the database: every record's dirty bit is cleared.
HOTSYNC_API int32_t SmFinishDatabase(uint8_t handle);

#ifdef __cplusplus
}
#endif

#endif  // VORNSYNC_HOST_SYNC_MANAGER_H_
