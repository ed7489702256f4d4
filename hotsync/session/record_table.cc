#include "hotsync/session/record_table.h"

#include <algorithm>
#include <utility>

#include "platform/large_memory.h"

namespace hotsync::session {
namespace {

constexpr size_t kLeastIndexSize = 16;
// The room CopyBytes keeps bytes in: made small, then twice as large each time up to one large
// block (whose pages cost fewer faults, but which is resident whole once touched).
constexpr size_t kLeastRoom = 4 * 1024;
constexpr size_t kMostRoom = vornsync::platform::kLargeBlockAlignment;
// The room for slots that appends make: at first, and at most while fewer are held.
constexpr size_t kLeastSlots = 64;
constexpr size_t kMostSlots = 65536;

}  // namespace

RecordTable::RecordTable(std::vector<database::Record> records) : slots_(std::move(records)) {
  live_ = slots_.size();
  ChooseLookup();
}

void RecordTable::ChooseLookup() {
  bool rising = true;
  for (size_t i = 1; i < slots_.size() && rising; ++i) {
    rising = slots_[i - 1].uniqueId < slots_[i].uniqueId;
  }
  lookup_ = rising ? Lookup::kSearch : Lookup::kStaleIndex;
  std::vector<IdEntry>().swap(index_);
  indexed_ = 0;
}

void RecordTable::EnsureIndex() const {
  if (lookup_ == Lookup::kIndex) return;
  ResetIndex(live_);
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (Live(i)) IndexId(slots_[i].uniqueId, static_cast<uint32_t>(i));
  }
  lookup_ = Lookup::kIndex;
}

bool RecordTable::SearchSlots(uint32_t id, size_t* slot) const {
  const size_t count = slots_.size();
  if (count == 0) return false;
  const uint32_t first = slots_.front().uniqueId;
  const uint32_t last = slots_.back().uniqueId;
  if (id < first || id > last) return false;
  // Ids given one after another fill their range: the slot is where the id lies in it.
  size_t guess =
      last == first ? 0 : static_cast<size_t>(uint64_t{id - first} * (count - 1) / (last - first));
  if (slots_[guess].uniqueId == id) {
    *slot = guess;
    return true;
  }
  auto found =
      std::lower_bound(slots_.begin(), slots_.end(), id,
                       [](const database::Record& r, uint32_t v) { return r.uniqueId < v; });
  if (found == slots_.end() || found->uniqueId != id) return false;
  *slot = static_cast<size_t>(found - slots_.begin());
  return true;
}

bool RecordTable::FindSlot(uint32_t id, size_t* slot) const {
  if (lookup_ == Lookup::kSearch) return SearchSlots(id, slot);
  EnsureIndex();
  const IdEntry* entry = FindEntry(id);
  if (entry == nullptr) return false;
  *slot = entry->slot;
  return true;
}

void RecordTable::ResetIndex(size_t count) const {
  size_t size = kLeastIndexSize;
  int bits = 4;
  while (size < 2 * count) {
    size *= 2;
    ++bits;
  }
  if (index_.size() == size) {
    std::fill(index_.begin(), index_.end(), IdEntry{0, kNoSlot});
  } else {
    index_.assign(size, IdEntry{0, kNoSlot});
  }
  indexShift_ = 32 - bits;
  indexed_ = 0;
}

size_t RecordTable::Home(uint32_t id) const {
  // Fibonacci hashing: neighbouring ids (the usual case) spread over the whole table.
  return static_cast<uint32_t>(id * 0x9E3779B1u) >> indexShift_;
}

const RecordTable::IdEntry* RecordTable::FindEntry(uint32_t id) const {
  const size_t mask = index_.size() - 1;
  for (size_t at = Home(id);; at = (at + 1) & mask) {
    const IdEntry& entry = index_[at];
    if (entry.slot == kNoSlot) return nullptr;
    if (entry.id == id) return &entry;
  }
}

void RecordTable::IndexId(uint32_t id, uint32_t slot) const {
  const size_t mask = index_.size() - 1;
  for (size_t at = Home(id);; at = (at + 1) & mask) {
    IdEntry& entry = index_[at];
    if (entry.slot == kNoSlot) {
      entry = IdEntry{id, slot};
      ++indexed_;
      break;
    }
    if (entry.id == id) {
      entry.slot = slot;
      return;
    }
  }
  if (2 * indexed_ <= index_.size()) return;
  // Half full: twice the room, every entry placed again.
  std::vector<IdEntry> old;
  old.swap(index_);
  ResetIndex(old.size());
  for (const IdEntry& entry : old) {
    if (entry.slot != kNoSlot) IndexId(entry.id, entry.slot);
  }
}

void RecordTable::UnindexId(uint32_t id) {
  const size_t mask = index_.size() - 1;
  size_t hole = static_cast<size_t>(FindEntry(id) - index_.data());
  // Backward-shift deletion: each entry after the hole in its run moves into the hole unless
  // its home lies between the hole and it, so that no probe ever stops early.
  for (size_t at = (hole + 1) & mask; index_[at].slot != kNoSlot; at = (at + 1) & mask) {
    const size_t home = Home(index_[at].id);
    if (((at - home) & mask) >= ((at - hole) & mask)) {
      index_[hole] = index_[at];
      hole = at;
    }
  }
  index_[hole].slot = kNoSlot;
  --indexed_;
}

void RecordTable::BuildTree(size_t capacity) {
  // Linear build: each node, once complete, hands its sum to its parent.
  tree_.assign(capacity + 1, 0);
  for (size_t node = 1; node <= capacity; ++node) {
    if (node - 1 < slots_.size()) tree_[node] += Live(node - 1) ? 1 : 0;
    size_t parent = node + (node & (~node + 1));
    if (parent <= capacity) tree_[parent] += tree_[node];
  }
}

void RecordTable::Add(size_t slot, int delta) {
  for (size_t node = slot + 1; node < tree_.size(); node += node & (~node + 1)) {
    tree_[node] += delta;
  }
}

size_t RecordTable::Prefix(size_t slot) const {
  // Without the tree no slot was removed: the slots before this one are all live.
  if (tree_.empty()) return slot;
  size_t sum = 0;
  for (size_t node = slot; node > 0; node -= node & (~node + 1)) sum += tree_[node];
  return sum;
}

database::Record* RecordTable::AtIndexInTree(size_t index) {
  // Descend the tree for the slot holding the (index + 1)-th live record.
  size_t capacity = tree_.size() - 1;
  size_t step = 1;
  while (step * 2 <= capacity) step *= 2;
  size_t node = 0;
  size_t remaining = index + 1;
  for (; step > 0; step /= 2) {
    size_t next = node + step;
    if (next <= capacity && static_cast<size_t>(tree_[next]) < remaining) {
      node = next;
      remaining -= tree_[next];
    }
  }
  return &slots_[node];  // node is the 0-based slot
}

database::Record* RecordTable::FindIdInSlots(uint32_t id) {
  size_t slot = 0;
  return FindSlot(id, &slot) ? &slots_[slot] : nullptr;
}

bool RecordTable::IndexOfId(uint32_t id, size_t* index) const {
  size_t slot = 0;
  if (!FindSlot(id, &slot)) return false;
  *index = Prefix(slot);
  return true;
}

database::RecordData RecordTable::CopyBytesToNewRoom(const uint8_t* bytes, size_t size) {
  if (size == 0) return database::RecordData();
  if (!room_.held() || room_.room() < size) {
    lastRoom_ = std::min(kMostRoom, std::max(kLeastRoom, 2 * lastRoom_));
    room_ = database::SharedBytes::WithRoom(std::max(lastRoom_, size));
  }
  return room_.Append(bytes, size);
}

void RecordTable::Append(database::Record record) {
  size_t slot = slots_.size();
  if (lookup_ == Lookup::kIndex) {
    IndexId(record.uniqueId, static_cast<uint32_t>(slot));
  } else if (lookup_ == Lookup::kSearch && slot > 0 && record.uniqueId <= slots_.back().uniqueId) {
    lookup_ = Lookup::kStaleIndex;  // made with this record too when it is next needed
  }
  slots_.push_back(std::move(record));
  if (!alive_.empty()) alive_.push_back(1);
  ++live_;
  if (tree_.empty()) return;
  if (slots_.size() > tree_.size() - 1) {
    BuildTree(slots_.size() * 2);
  } else {
    Add(slot, 1);
  }
}

void RecordTable::AppendSlowly(uint32_t id, uint8_t attributes, uint8_t category,
                               database::RecordData&& data) {
  // The slots grow four times at once while records are written one after another: fewer
  // moves of every record than doubling. They grow to room for kMostSlots at most while they
  // hold fewer, as a database holds no more records than that.
  if (slots_.size() == slots_.capacity()) {
    size_t grown = std::max(kLeastSlots, 4 * slots_.size());
    if (slots_.size() < kMostSlots) grown = std::min(grown, kMostSlots);
    slots_.reserve(grown);
  }
  Append(database::Record{id, attributes, category, std::move(data)});
}

bool RecordTable::EraseId(uint32_t id) {
  size_t slot = 0;
  if (!FindSlot(id, &slot)) return false;
  // A removed slot no longer holds its id: from now on ids are found through the index.
  EnsureIndex();
  if (alive_.empty()) alive_.assign(slots_.size(), 1);
  if (tree_.empty()) BuildTree(std::max(kLeastIndexSize, slots_.size() * 2));
  UnindexId(id);
  MarkRemoved(slot);
  slots_[slot] = database::Record{};
  --live_;
  Add(slot, -1);
  return true;
}

void RecordTable::KeepLiveSlots() {
  size_t kept = 0;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!Live(i)) continue;
    if (kept != i) slots_[kept] = std::move(slots_[i]);
    ++kept;
  }
  slots_.resize(kept);
}

void RecordTable::Compact() {
  KeepLiveSlots();
  alive_.clear();
  live_ = slots_.size();
  std::vector<int32_t>().swap(tree_);
  ChooseLookup();
}

std::vector<database::Record> RecordTable::Release() {
  if (live_ != slots_.size()) KeepLiveSlots();
  std::vector<database::Record> out = std::move(slots_);
  slots_.clear();
  std::vector<uint8_t>().swap(alive_);
  std::vector<int32_t>().swap(tree_);
  std::vector<IdEntry>().swap(index_);
  indexed_ = 0;
  lookup_ = Lookup::kSearch;
  live_ = 0;
  return out;
}

}  // namespace hotsync::session
