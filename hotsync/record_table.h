// The records of one open database, with every Sync Manager access in logarithmic time or
// better: by index (records after a deleted one move down one index at once), by unique id,
// appending, and removal. A Fenwick tree over the slots counts the live records before a slot,
// so a removal only marks its slot; the slots are compacted when the table is released.
#ifndef VORNSYNC_HOTSYNC_RECORD_TABLE_H_
#define VORNSYNC_HOTSYNC_RECORD_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "hotsync/database.h"

namespace hotsync {

class RecordTable {
 public:
  explicit RecordTable(std::vector<Record> records);

  // Number of live records.
  size_t size() const { return live_; }
  // The record at index (0-based, live records in order), or nullptr past the end.
  Record* AtIndex(size_t index);
  // The record with that unique id, or nullptr.
  Record* FindId(uint32_t id);
  // The index of the record with that unique id into *index; false when none has it.
  bool IndexOfId(uint32_t id, size_t* index) const;
  // Appends a record (its id must not be in use).
  void Append(Record record);
  // Removes the record with that id; false when none has it.
  bool EraseId(uint32_t id);
  // Removes every record for which remove is true; linear.
  void EraseIf(const std::function<bool(const Record&)>& remove);
  // Calls visit for every live record in order.
  void ForEach(const std::function<void(Record&)>& visit);
  // The live records in order; the table is empty afterwards.
  std::vector<Record> Release();

 private:
  void Rebuild(size_t capacity);
  void Add(size_t slot, int delta);
  size_t Prefix(size_t slot) const;  // live slots among [0, slot)

  std::vector<Record> slots_;
  std::vector<uint8_t> alive_;
  std::vector<int32_t> tree_;  // Fenwick tree over alive_, 1-based, size capacity + 1
  std::unordered_map<uint32_t, size_t> slotOfId_;
  size_t live_ = 0;
};

}  // namespace hotsync

#endif  // VORNSYNC_HOTSYNC_RECORD_TABLE_H_
