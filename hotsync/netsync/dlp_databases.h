// Desktop Link requests about databases: the list, finding one, opening, creating, closing
// and deleting, the application-info and sort blocks, and the purge of deleted records and
// the reset of the modified flags. Fields are in the order of their bytes in the 0x20
// argument; the encoders and decoders behave as those of dlp_system.h.
#ifndef HOTSYNC_NETSYNC_DLP_DATABASES_H_
#define HOTSYNC_NETSYNC_DLP_DATABASES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "hotsync/netsync/dlp_date.h"
#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/dlp_message.h"

namespace hotsync::netsync {

// One database as the list and the search describe it:
//   size 1 (of the entry, even), more flags 1, attributes 2, type 4, creator 4, version 2,
//   modification number 4, created 8, modified 8, backed up 8, index 2, name and zero, a zero
//   to make the size even.
struct DatabaseInfo {
  uint8_t moreFlags = 0;  // DatabaseMoreFlags
  uint16_t attributes = 0;
  uint32_t type = 0;
  uint32_t creator = 0;
  uint16_t version = 0;
  uint32_t modificationNumber = 0;
  DlpDate created;
  DlpDate modified;
  DlpDate backedUp;
  uint16_t index = 0;
  std::string name;

  bool operator==(const DatabaseInfo&) const = default;
};

enum DatabaseMoreFlags : uint8_t {
  kDatabaseExcludedFromSync = 0x80,
  kDatabaseInRam = 0x40,
};

// Which databases a list holds.
enum DatabaseListFlags : uint8_t {
  kListRam = 0x80,
  kListRom = 0x40,
  kListMany = 0x20,  // as many as fit in one answer
};

// Read the database list: which 1, card 1, first index 2.
struct ReadDatabaseListRequest {
  uint8_t which = kListRam;  // DatabaseListFlags
  uint8_t card = 0;
  uint16_t start = 0;

  bool operator==(const ReadDatabaseListRequest&) const = default;
};

// last index 2, flags 1 (0x80: more follow), count 1, the entries.
struct ReadDatabaseListAnswer {
  uint16_t lastIndex = 0;
  uint8_t flags = 0;
  std::vector<DatabaseInfo> databases;

  bool operator==(const ReadDatabaseListAnswer&) const = default;
};
inline constexpr uint8_t kListMoreFollow = 0x80;

// Open a database: card 1, mode 1 (the kSmOpen... bits), name and zero. The answer: handle 1.
struct OpenDatabaseRequest {
  uint8_t card = 0;
  uint8_t mode = 0;
  std::string name;

  bool operator==(const OpenDatabaseRequest&) const = default;
};

// The answer of open and create database: the handle, 1 byte.
struct DatabaseHandleAnswer {
  uint8_t handle = 0;

  bool operator==(const DatabaseHandleAnswer&) const = default;
};

// Create a database: creator 4, type 4, card 1, zero 1, attributes 2, version 2, name and
// zero. The answer: handle 1.
struct CreateDatabaseRequest {
  uint32_t creator = 0;
  uint32_t type = 0;
  uint8_t card = 0;
  uint16_t attributes = 0;
  uint16_t version = 0;
  std::string name;

  bool operator==(const CreateDatabaseRequest&) const = default;
};

// Close a database: the handle, 1 byte in argument 0x20; or every open database: an empty
// argument 0x21. The answer has no argument.
struct CloseDatabaseRequest {
  uint8_t handle = 0;
  bool all = false;

  bool operator==(const CloseDatabaseRequest&) const = default;
};

// Delete a database: card 1, zero 1, name and zero. The answer has no argument.
struct DeleteDatabaseRequest {
  uint8_t card = 0;
  std::string name;

  bool operator==(const DeleteDatabaseRequest&) const = default;
};

// A request whose one argument is an open database's handle, 1 byte: purge the deleted
// records, reset the modified flags, read the next modified record, reset the record index,
// read the open database's record count. Only read-open-database-info answers with an
// argument (ReadOpenDatabaseInfoAnswer).
struct DatabaseHandleRequest {
  uint8_t function = kDlpCleanUpDatabase;
  uint8_t handle = 0;

  bool operator==(const DatabaseHandleRequest&) const = default;
};

// The record count, 2 bytes.
struct ReadOpenDatabaseInfoAnswer {
  uint16_t recordCount = 0;

  bool operator==(const ReadOpenDatabaseInfoAnswer&) const = default;
};

// What a search for a database asks to be told.
enum FindDatabaseOptions : uint8_t {
  kFindAttributes = 0x80,
  kFindSizes = 0x40,
  kFindMaxRecordSize = 0x20,
};

// Find a database, by one of three arguments:
//   0x20 by name:             options 1, card 1, name and zero
//   0x21 by open handle:      options 1, handle 1
//   0x22 by type and creator: options 1, search flags 1, type 4, creator 4
struct FindDatabaseRequest {
  enum By : uint8_t { kByName = 0x20, kByHandle = 0x21, kByTypeCreator = 0x22 };
  By by = kByName;
  uint8_t options = 0;  // FindDatabaseOptions
  uint8_t card = 0;
  std::string name;
  uint8_t handle = 0;
  uint8_t searchFlags = 0;
  uint32_t type = 0;
  uint32_t creator = 0;

  bool operator==(const FindDatabaseRequest&) const = default;
};

// 0x20: card 1, zero 1, local id 4, open reference 4, the database (DatabaseInfo).
// 0x21 (with kFindSizes): record count 4, total bytes 4, data bytes 4, application-info block
// size 4, sort block size 4, largest record 4.
struct FindDatabaseAnswer {
  uint8_t card = 0;
  uint32_t localId = 0;
  uint32_t openReference = 0;
  DatabaseInfo info;
  bool hasSizes = false;
  uint32_t recordCount = 0;
  uint32_t totalBytes = 0;
  uint32_t dataBytes = 0;
  uint32_t appBlockSize = 0;
  uint32_t sortBlockSize = 0;
  uint32_t maxRecordSize = 0;

  bool operator==(const FindDatabaseAnswer&) const = default;
};

// The application-info block (kDlpReadAppBlock, kDlpWriteAppBlock) or the sort block
// (kDlpReadSortBlock, kDlpWriteSortBlock).
enum class BlockKind : uint8_t { kAppInfo, kSortInfo };

// Read a block: handle 1, zero 1, offset 2, size 2 (0xFFFF: to the end).
struct ReadBlockRequest {
  BlockKind kind = BlockKind::kAppInfo;
  uint8_t handle = 0;
  uint16_t offset = 0;
  uint16_t size = 0xFFFF;

  bool operator==(const ReadBlockRequest&) const = default;
};

// The block's whole size 2, the bytes read.
struct ReadBlockAnswer {
  BlockKind kind = BlockKind::kAppInfo;
  uint16_t blockSize = 0;
  Bytes data;

  bool operator==(const ReadBlockAnswer&) const = default;
};

// Write a block: handle 1, zero 1, size 2, the bytes. The answer has no argument.
struct WriteBlockRequest {
  BlockKind kind = BlockKind::kAppInfo;
  uint8_t handle = 0;
  Bytes data;

  bool operator==(const WriteBlockRequest&) const = default;
};

vornsync::Status EncodeDatabaseInfo(const DatabaseInfo& info, Bytes* out);
// Reads one entry from the start of data; *consumed is its size.
vornsync::Status DecodeDatabaseInfo(const uint8_t* data, size_t size, DatabaseInfo* info,
                                    size_t* consumed);

vornsync::Status EncodeRequest(const ReadDatabaseListRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, ReadDatabaseListRequest* out);
vornsync::Status EncodeAnswer(const ReadDatabaseListAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, ReadDatabaseListAnswer* out);

vornsync::Status EncodeRequest(const OpenDatabaseRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, OpenDatabaseRequest* out);
vornsync::Status EncodeRequest(const CreateDatabaseRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, CreateDatabaseRequest* out);
// function: kDlpOpenDatabase or kDlpCreateDatabase (Invalid or Corrupt for another).
vornsync::Status EncodeAnswer(uint8_t function, const DatabaseHandleAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, uint8_t function, DatabaseHandleAnswer* out);

vornsync::Status EncodeRequest(const CloseDatabaseRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, CloseDatabaseRequest* out);
vornsync::Status EncodeRequest(const DeleteDatabaseRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, DeleteDatabaseRequest* out);

// Decodes a request of request.function; Corrupt unless it is one of the functions listed at
// DatabaseHandleRequest.
vornsync::Status EncodeRequest(const DatabaseHandleRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, DatabaseHandleRequest* out);
vornsync::Status EncodeAnswer(const ReadOpenDatabaseInfoAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, ReadOpenDatabaseInfoAnswer* out);

vornsync::Status EncodeRequest(const FindDatabaseRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, FindDatabaseRequest* out);
vornsync::Status EncodeAnswer(const FindDatabaseAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, FindDatabaseAnswer* out);

vornsync::Status EncodeRequest(const ReadBlockRequest& request, DlpRequest* out);
// The kind follows from the function.
vornsync::Status DecodeRequest(const DlpRequest& request, ReadBlockRequest* out);
vornsync::Status EncodeAnswer(const ReadBlockAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, ReadBlockAnswer* out);
vornsync::Status EncodeRequest(const WriteBlockRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, WriteBlockRequest* out);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_DLP_DATABASES_H_
