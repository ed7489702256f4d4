// Desktop Link requests about the records of an open database: reading one by id, by index or
// the next modified one, writing, deleting, and the list of record ids. Fields are in the
// order of their bytes; the encoders and decoders behave as those of dlp_system.h.
#ifndef HOTSYNC_NETSYNC_DLP_RECORDS_H_
#define HOTSYNC_NETSYNC_DLP_RECORDS_H_

#include <cstdint>
#include <vector>

#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/dlp_message.h"

namespace hotsync::netsync {

// Read a record:
//   0x20 by id:    handle 1, zero 1, record id 4, offset 2, size 2 (0xFFFF: to the end)
//   0x21 by index: handle 1, zero 1, index 2, offset 2, size 2
struct ReadRecordRequest {
  bool byIndex = false;
  uint8_t handle = 0;
  uint32_t recordId = 0;
  uint16_t index = 0;
  uint16_t offset = 0;
  uint16_t size = 0xFFFF;

  bool operator==(const ReadRecordRequest&) const = default;
};

// The answer of read record and read next modified record: record id 4, index 2, size 2 (the
// whole record's), attributes 1 (the kSmRecord... bits), category 1, the bytes read.
struct RecordAnswer {
  uint8_t function = kDlpReadRecord;  // or kDlpReadNextModifiedRecord
  uint32_t recordId = 0;
  uint16_t index = 0;
  uint16_t size = 0;
  uint8_t attributes = 0;
  uint8_t category = 0;
  Bytes data{};

  bool operator==(const RecordAnswer&) const = default;
};

// Write a record: handle 1, flags 1 (0x80: the record's bytes follow), record id 4 (0 for a
// new record), attributes 1, category 1, the bytes. The answer: the record's id, 4 bytes.
struct WriteRecordRequest {
  uint8_t handle = 0;
  uint8_t flags = 0x80;
  uint32_t recordId = 0;
  uint8_t attributes = 0;
  uint8_t category = 0;
  Bytes data;

  bool operator==(const WriteRecordRequest&) const = default;
};

struct WriteRecordAnswer {
  uint32_t recordId = 0;

  bool operator==(const WriteRecordAnswer&) const = default;
};

// What a delete removes.
enum DeleteRecordFlags : uint8_t {
  kDeleteOneRecord = 0x00,
  kDeleteAllRecords = 0x80,
  kDeleteCategory = 0x40,  // the category in the last byte of the id field
};

// Delete records: handle 1, flags 1, record id 4. The answer has no argument.
struct DeleteRecordRequest {
  uint8_t handle = 0;
  uint8_t flags = kDeleteOneRecord;
  uint32_t recordId = 0;

  bool operator==(const DeleteRecordRequest&) const = default;
};

// Read the record ids: handle 1, flags 1 (0x80: sort the database first), first index 2,
// most ids 2. The answer: count 2, the ids, 4 bytes each.
struct ReadRecordIdListRequest {
  uint8_t handle = 0;
  uint8_t flags = 0;
  uint16_t start = 0;
  uint16_t most = 0xFFFF;

  bool operator==(const ReadRecordIdListRequest&) const = default;
};

struct ReadRecordIdListAnswer {
  std::vector<uint32_t> recordIds;

  bool operator==(const ReadRecordIdListAnswer&) const = default;
};

vornsync::Status EncodeRequest(const ReadRecordRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, ReadRecordRequest* out);
vornsync::Status EncodeAnswer(const RecordAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, RecordAnswer* out);

vornsync::Status EncodeRequest(const WriteRecordRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, WriteRecordRequest* out);
vornsync::Status EncodeAnswer(const WriteRecordAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, WriteRecordAnswer* out);

vornsync::Status EncodeRequest(const DeleteRecordRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, DeleteRecordRequest* out);

vornsync::Status EncodeRequest(const ReadRecordIdListRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, ReadRecordIdListRequest* out);
vornsync::Status EncodeAnswer(const ReadRecordIdListAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, ReadRecordIdListAnswer* out);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_DLP_RECORDS_H_
