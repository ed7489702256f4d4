// The records of one open database, with every Sync Manager access in logarithmic time or
// better: by index (records after a deleted one move down one index at once), by unique id,
// appending, and removal. A Fenwick tree over the slots counts the live records before a slot,
// so a removal only marks its slot; the slots are compacted when the table is released or
// purged. The tree is only built at the first removal: until then every slot is live and a
// record's index is its slot. While the ids rise from slot to slot and no record was removed
// (the usual case: a file's records, and records appended with new ids), an id is found by
// searching the slots, guessing its slot from how the ids are spread; otherwise through a flat
// open-addressing table, made at the first lookup that needs it and sized for the records then
// held (it doubles only when appends fill half of it).
#ifndef VORNSYNC_HOTSYNC_SESSION_RECORD_TABLE_H_
#define VORNSYNC_HOTSYNC_SESSION_RECORD_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/host_export.h"
#include "hotsync/database/database.h"

namespace hotsync::session {

class HOTSYNC_API RecordTable {
 public:
  explicit RecordTable(std::vector<database::Record> records);

  // Number of live records.
  size_t size() const { return live_; }
  // The record at index (0-based, live records in order), or nullptr past the end.
  database::Record* AtIndex(size_t index) {
    if (index >= live_) return nullptr;
    // With no slot removed, the index is the slot.
    if (live_ == slots_.size()) return &slots_[index];
    return AtIndexInTree(index);
  }
  // The record with that unique id, or nullptr.
  database::Record* FindId(uint32_t id) {
    // An id beyond the last of rising ids (a new id, as a rule) is in no slot.
    if (lookup_ == Lookup::kSearch && (slots_.empty() || id > slots_.back().uniqueId)) {
      return nullptr;
    }
    return FindIdInSlots(id);
  }
  // The index of the record with that unique id into *index; false when none has it.
  bool IndexOfId(uint32_t id, size_t* index) const;
  // Appends a record (its id must not be in use).
  void Append(database::Record record);
  // The same for the record of those fields. An id beyond every id held, while no record was
  // removed (the usual case), is appended in a few steps, without moving a record through.
  void Append(uint32_t id, uint8_t attributes, uint8_t category, database::RecordData&& data) {
    if (lookup_ == Lookup::kSearch && tree_.empty() && slots_.size() < slots_.capacity() &&
        (slots_.empty() || id > slots_.back().uniqueId)) {
      database::Record& record = slots_.emplace_back();
      record.uniqueId = id;
      record.attributes = attributes;
      record.category = category;
      record.data = std::move(data);
      ++live_;
      return;
    }
    AppendSlowly(id, attributes, category, std::move(data));
  }
  // A copy of size bytes kept in room that the records written to this table share (one
  // allocation for many records rather than one each).
  database::RecordData CopyBytes(const uint8_t* bytes, size_t size) {
    if (size != 0 && room_.held() && room_.room() >= size) return room_.Append(bytes, size);
    return CopyBytesToNewRoom(bytes, size);
  }
  // Removes the record with that id; false when none has it.
  bool EraseId(uint32_t id);
  // Removes every record for which remove(const Record&) is true; linear. When it removes
  // nothing and no record was removed before, it is one pass that allocates nothing.
  template <typename Remove>
  void EraseIf(Remove remove);
  // Calls visit(Record&) for every live record in order.
  template <typename Visit>
  void ForEach(Visit visit);
  // The live records in order; the table is empty afterwards.
  std::vector<database::Record> Release();

 private:
  // One entry of the id index: a record's unique id and its slot; kNoSlot marks a free entry.
  struct IdEntry {
    uint32_t id;
    uint32_t slot;
  };
  static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

  // How ids are found: by searching the slots (their ids rise and every slot is live), through
  // the id index, or through the id index once it is made again from the live slots.
  enum class Lookup : uint8_t { kSearch, kIndex, kStaleIndex };

  database::Record* FindIdInSlots(uint32_t id);
  database::Record* AtIndexInTree(size_t index);
  // Append of the record of those fields when the slots are full or it is not the usual case.
  void AppendSlowly(uint32_t id, uint8_t attributes, uint8_t category, database::RecordData&& data);
  database::RecordData CopyBytesToNewRoom(const uint8_t* bytes, size_t size);
  // Whether the slot holds a live record.
  bool Live(size_t slot) const { return alive_.empty() || alive_[slot] != 0; }
  // Marks the slot removed (alive_ is made at the first removal).
  void MarkRemoved(size_t slot) {
    if (alive_.empty()) alive_.assign(slots_.size(), 1);
    alive_[slot] = 0;
  }
  // The slot of the record with that id into *slot; false when none has it.
  bool FindSlot(uint32_t id, size_t* slot) const;
  bool SearchSlots(uint32_t id, size_t* slot) const;
  // Makes the id index from the live slots when it is stale, or when ids are searched.
  void EnsureIndex() const;
  // kSearch when the slots allow it (their ids rise), else kStaleIndex; the index is dropped.
  void ChooseLookup();
  // The id index sized for count records (at most half full), every entry free.
  void ResetIndex(size_t count) const;
  size_t Home(uint32_t id) const;
  // The index entry holding id, or nullptr.
  const IdEntry* FindEntry(uint32_t id) const;
  // Gives id the slot (replacing the slot it had: the last record of an id is the one found).
  void IndexId(uint32_t id, uint32_t slot) const;
  void UnindexId(uint32_t id);
  // Keeps the live slots alone, in order, and indexes them again.
  void Compact();
  // Moves the live records to the front, in order, and drops the other slots.
  void KeepLiveSlots();
  void BuildTree(size_t capacity);
  void Add(size_t slot, int delta);
  size_t Prefix(size_t slot) const;  // live slots among [0, slot)

  std::vector<database::Record> slots_;
  // 1 for a live slot; empty while every slot is live (and so whenever tree_ is empty).
  std::vector<uint8_t> alive_;
  std::vector<int32_t> tree_;  // Fenwick tree over alive_, 1-based; empty until a removal
  // The id index, kept up to date while lookup_ is kIndex (made by lookups, hence mutable).
  mutable std::vector<IdEntry> index_;  // power-of-two size, linear probing
  mutable size_t indexed_ = 0;          // entries in use
  mutable int indexShift_ = 32;         // 32 - log2(index_.size())
  mutable Lookup lookup_ = Lookup::kSearch;
  size_t live_ = 0;
  database::SharedBytes room_;  // where CopyBytes keeps bytes
  size_t lastRoom_ = 0;         // the size room_ was made with
};

template <typename Remove>
void RecordTable::EraseIf(Remove remove) {
  bool removed = false;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (Live(i) && remove(static_cast<const database::Record&>(slots_[i]))) {
      MarkRemoved(i);
      --live_;
      removed = true;
    }
  }
  // Compacting with nothing removed and every slot live would give the same table again.
  if (removed || live_ != slots_.size()) Compact();
}

template <typename Visit>
void RecordTable::ForEach(Visit visit) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (Live(i)) visit(slots_[i]);
  }
}

}  // namespace hotsync::session

#endif  // VORNSYNC_HOTSYNC_SESSION_RECORD_TABLE_H_
