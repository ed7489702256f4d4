#include "handheld/list_settling.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace vornsync {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;  // an empty slot, or the end of a chain
constexpr uint32_t kGone = 0xFFFFFFFE;  // a slot whose nodes have all left the list

}  // namespace

// A list's nodes grouped by item (IsSameItem), each group chained in list order, in one flat
// table sized once: a slot holds the position of its group's head, the first of its nodes that
// an item of the other list meets next (nodes before it are done with). SettleLists indexes the
// handheld list: an exchange puts the desktop item into the node and leaves the node where it
// is, so a chain stays in list order and its head always holds an item of the group, which a
// lookup compares with. ListSettler indexes the desktop list, whose head is the desktop item
// that settles the next handheld item of its group. A group whose nodes are all done with is
// never met again: its slot is passed over by lookups, as an item of that group and one of
// another alike find no node there.
class SameItemIndex {
 public:
  explicit SameItemIndex(ItemList& list) {
    const size_t count = list.size();
    nodes_.reserve(count);
    for (auto node = list.begin(); node != list.end(); ++node) nodes_.push_back(node);
    next_.assign(count, kNone);
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    table_.assign(capacity, kNone);
    tags_.assign(capacity, 0);
    mask_ = capacity - 1;
    // From the last node to the first, each node going before the chain of its group: the
    // chains come out in list order.
    for (size_t position = count; position-- > 0;) {
      const CListItem& item = **nodes_[position];
      const size_t hash = item.SameItemHash();
      const size_t slot = Probe(item, hash);
      next_[position] = table_[slot];
      table_[slot] = static_cast<uint32_t>(position);
      tags_[slot] = TagOf(hash);
    }
  }

  // The slot of item's group, or kNone when no node of the list is the same item.
  size_t Find(const CListItem& item) const {
    const size_t slot = Probe(item, item.SameItemHash());
    return table_[slot] == kNone ? kNone : slot;
  }

  ItemList::iterator Head(size_t slot) const { return nodes_[table_[slot]]; }
  // The head node has left the list; the next node of the group becomes the head. Returns
  // false when none is left.
  bool DropHead(size_t slot) {
    const uint32_t next = next_[table_[slot]];
    table_[slot] = next == kNone ? kGone : next;
    return next != kNone;
  }

 private:
  // The byte of a hash that a slot keeps beside its head: the bits above those that pick the
  // slot, so that a slot of another group is mostly passed over without comparing items.
  static uint8_t TagOf(size_t hash) {
    return static_cast<uint8_t>(hash >> (8 * (sizeof hash - 1)));
  }

  // The slot that holds item's group, or the empty slot where it belongs. Items that are the
  // same item hash alike, so a slot whose tag differs holds another group.
  size_t Probe(const CListItem& item, size_t hash) const {
    const uint8_t tag = TagOf(hash);
    for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const uint32_t head = table_[slot];
      if (head == kNone) return slot;
      if (head != kGone && tags_[slot] == tag && item.IsSameItem(**nodes_[head])) return slot;
    }
  }

  std::vector<ItemList::iterator> nodes_;  // the handheld list's nodes in list order
  std::vector<uint32_t> next_;             // the next node of the same group, or kNone
  std::vector<uint32_t> table_;            // heads; at most half of the slots used
  std::vector<uint8_t> tags_;              // TagOf the hash of each used slot's group
  size_t mask_ = 0;
};

int SettleLists(ItemList& desktop, ItemList& handheld, bool retainChanges) {
  int retained = 0;
  if (desktop.empty() || handheld.empty()) return retained;

  SameItemIndex index(handheld);
  for (auto d = desktop.begin(); d != desktop.end();) {
    auto next = std::next(d);
    const size_t group = index.Find(**d);
    bool more = group != kNone;
    while (more) {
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
      more = index.DropHead(group);
      handheld.erase(h);
    }
    d = next;
  }
  return retained;
}

ListSettler::ListSettler(ItemList& desktop, bool retainChanges)
    : desktop_(desktop), retainChanges_(retainChanges) {}

ListSettler::~ListSettler() = default;

// SettleLists's walk, seen from the handheld item: the desktop items of its group meet the
// handheld items of the group one after the other, in list order, each desktop item until it is
// done, so the item read now is met by the group's first desktop item that is not done yet.
void ListSettler::Add(std::unique_ptr<CListItem>* item, ItemList* handheld) {
  // The index is made for the first handheld item: a database without any costs none.
  if (index_ == nullptr && !desktop_.empty() && !indexed_) {
    index_ = std::make_unique<SameItemIndex>(desktop_);
  }
  indexed_ = true;
  if (index_ == nullptr) {
    handheld->push_back(std::move(*item));
    return;
  }
  const size_t group = index_->Find(**item);
  bool more = group != kNone;
  while (more) {
    ItemList::iterator d = index_->Head(group);
    if ((*d)->IsIdentical(**item)) {
      ++retained_;
      index_->DropHead(group);
      desktop_.erase(d);
      return;  // the item is not kept
    }
    if (!retainChanges_) {
      // The desktop item takes the record and meets the group's next handheld item.
      (*d)->recordId = (*item)->recordId;
      (*d)->handheldValue = (*item)->handheldValue;
      return;  // the item is not kept
    }
    // The exchange: the handheld item takes the desktop item's place, and the desktop item
    // stays among the handheld items, where the group's next desktop item meets it.
    std::swap(*d, *item);
    more = index_->DropHead(group);
  }
  handheld->push_back(std::move(*item));
}

}  // namespace vornsync
