#include "handheld/list_settling.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornsync {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;

// The handheld list's nodes grouped by SameItemKey, each group chained in list order. A
// group's head is the first of its nodes that a desktop item of that key meets next: nodes
// before it have left the list. An exchange puts the desktop item into the node and leaves the
// node where it is, so a chain stays in list order. Keys live in one text and the groups in an
// open-addressing table, so that building and looking up cost no allocation per item.
class SameItemIndex {
 public:
  explicit SameItemIndex(ItemList& handheld) {
    size_t count = handheld.size();
    nodes_.reserve(count);
    next_.assign(count, kNone);
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    table_.assign(capacity, kNone);
    mask_ = capacity - 1;

    std::string key;
    for (auto node = handheld.begin(); node != handheld.end(); ++node) {
      uint32_t position = static_cast<uint32_t>(nodes_.size());
      nodes_.push_back(node);
      (*node)->SameItemKey(&key);
      size_t hash = std::hash<std::string_view>()(key);
      size_t slot = Probe(key, hash);
      if (table_[slot] == kNone) {
        table_[slot] = static_cast<uint32_t>(groups_.size());
        groups_.push_back(Group{hash, keys_.size(), key.size(), position, position});
        keys_.append(key);
      } else {
        Group& group = groups_[table_[slot]];
        next_[group.tail] = position;
        group.tail = position;
      }
    }
  }

  // The group of key, or kNone.
  uint32_t Find(const std::string& key) const {
    return table_[Probe(key, std::hash<std::string_view>()(key))];
  }

  // Whether the group still has a node in the list.
  bool HasHead(uint32_t group) const { return groups_[group].head != kNone; }
  ItemList::iterator Head(uint32_t group) const { return nodes_[groups_[group].head]; }
  // The head node has left the list; the next node of the group becomes the head.
  void DropHead(uint32_t group) { groups_[group].head = next_[groups_[group].head]; }

 private:
  struct Group {
    size_t hash;
    size_t keyOffset;
    size_t keyLength;
    uint32_t head;
    uint32_t tail;
  };

  // The slot that holds key's group, or the empty slot where it belongs.
  size_t Probe(const std::string& key, size_t hash) const {
    for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      uint32_t group = table_[slot];
      if (group == kNone) return slot;
      const Group& g = groups_[group];
      if (g.hash == hash && g.keyLength == key.size() &&
          std::memcmp(keys_.data() + g.keyOffset, key.data(), key.size()) == 0) {
        return slot;
      }
    }
  }

  std::vector<ItemList::iterator> nodes_;  // the handheld list's nodes in list order
  std::vector<uint32_t> next_;             // the next node of the same key, or kNone
  std::vector<Group> groups_;
  std::vector<uint32_t> table_;            // group numbers; at most half of the slots used
  size_t mask_ = 0;
  std::string keys_;
};

}  // namespace

int SettleLists(ItemList& desktop, ItemList& handheld, bool retainChanges) {
  int retained = 0;
  if (desktop.empty() || handheld.empty()) return retained;

  SameItemIndex index(handheld);
  std::string key;
  for (auto d = desktop.begin(); d != desktop.end();) {
    auto next = std::next(d);
    (*d)->SameItemKey(&key);
    uint32_t group = index.Find(key);
    while (group != kNone && index.HasHead(group)) {
      ItemList::iterator h = index.Head(group);
      if ((*d)->IsIdentical(**h)) {
        ++retained;
        index.DropHead(group);
        handheld.erase(h);
        desktop.erase(d);
        break;
      }
      if (retainChanges) {
        std::swap(*d, *h);
        break;
      }
      (*d)->recordId = (*h)->recordId;
      (*d)->handheldValue = (*h)->handheldValue;
      index.DropHead(group);
      handheld.erase(h);
    }
    d = next;
  }
  return retained;
}

}  // namespace vornsync
