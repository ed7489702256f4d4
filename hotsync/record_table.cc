#include "hotsync/record_table.h"

#include <utility>

namespace hotsync {

RecordTable::RecordTable(std::vector<Record> records) : slots_(std::move(records)) {
  alive_.assign(slots_.size(), 1);
  live_ = slots_.size();
  slotOfId_.reserve(slots_.size() * 2);
  for (size_t i = 0; i < slots_.size(); ++i) slotOfId_[slots_[i].uniqueId] = i;
  Rebuild(slots_.size() < 16 ? 16 : slots_.size() * 2);
}

void RecordTable::Rebuild(size_t capacity) {
  // Linear build: each node, once complete, hands its sum to its parent.
  tree_.assign(capacity + 1, 0);
  for (size_t node = 1; node <= capacity; ++node) {
    if (node - 1 < alive_.size()) tree_[node] += alive_[node - 1];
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
  size_t sum = 0;
  for (size_t node = slot; node > 0; node -= node & (~node + 1)) sum += tree_[node];
  return sum;
}

Record* RecordTable::AtIndex(size_t index) {
  if (index >= live_) return nullptr;
  // With no slot removed, the index is the slot.
  if (live_ == slots_.size()) return &slots_[index];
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

Record* RecordTable::FindId(uint32_t id) {
  auto found = slotOfId_.find(id);
  return found == slotOfId_.end() ? nullptr : &slots_[found->second];
}

bool RecordTable::IndexOfId(uint32_t id, size_t* index) const {
  auto found = slotOfId_.find(id);
  if (found == slotOfId_.end()) return false;
  *index = Prefix(found->second);
  return true;
}

void RecordTable::Append(Record record) {
  size_t slot = slots_.size();
  slotOfId_[record.uniqueId] = slot;
  slots_.push_back(std::move(record));
  alive_.push_back(1);
  ++live_;
  if (slots_.size() > tree_.size() - 1) {
    Rebuild(slots_.size() * 2);
  } else {
    Add(slot, 1);
  }
}

bool RecordTable::EraseId(uint32_t id) {
  auto found = slotOfId_.find(id);
  if (found == slotOfId_.end()) return false;
  size_t slot = found->second;
  slotOfId_.erase(found);
  alive_[slot] = 0;
  slots_[slot] = Record{};
  --live_;
  Add(slot, -1);
  return true;
}

void RecordTable::EraseIf(const std::function<bool(const Record&)>& remove) {
  std::vector<Record> kept = Release();
  std::vector<Record> survivors;
  survivors.reserve(kept.size());
  for (Record& record : kept) {
    if (!remove(record)) survivors.push_back(std::move(record));
  }
  *this = RecordTable(std::move(survivors));
}

void RecordTable::ForEach(const std::function<void(Record&)>& visit) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (alive_[i]) visit(slots_[i]);
  }
}

std::vector<Record> RecordTable::Release() {
  std::vector<Record> out;
  out.reserve(live_);
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (alive_[i]) out.push_back(std::move(slots_[i]));
  }
  slots_.clear();
  alive_.clear();
  slotOfId_.clear();
  live_ = 0;
  Rebuild(16);
  return out;
}

}  // namespace hotsync
