// Settling the conduit-created records read back from a handheld list database against the
// desktop list that is to be written there.
#ifndef VORNSYNC_HANDHELD_LIST_SETTLING_H_
#define VORNSYNC_HANDHELD_LIST_SETTLING_H_

#include <memory>

#include "handheld/list_item.h"

namespace vornsync {

// Settles handheld (the items read from the handheld's conduit-created records, in record
// order) against desktop, with the result of this walk: each desktop item d in list order meets
// the handheld items that are the same item (IsSameItem) in list order, and for each such h
//   - identical (IsIdentical): one retained; h and d leave their lists and are released; d is
//     done;
//   - else with retainChanges: h and d change places (h is written back as it was read, d
//     stays in the handheld list, where a later desktop item of the same key meets it); d is
//     done;
//   - else: d takes h's recordId and handheldValue, h leaves its list and is released, and d
//     goes on to the next handheld item of the same key.
// Only items of the same key ever meet, so the handheld items are found through an index by
// SameItemHash (then IsSameItem) that keeps the list order within each key: the cost grows
// linearly with the lengths of the lists, and the result is that of the nested walk over both
// lists in every case (list_settling_reference.h). Returns the number of records retained.
int SettleLists(ItemList& desktop, ItemList& handheld, bool retainChanges);

class SameItemIndex;

// SettleLists with the handheld items given one at a time, in list order, as they are read: each
// is settled at once, and only those that stay are kept (appended to the handheld list), so that
// the handheld items settled against identical desktop items are never all held together. After
// the last one, desktop and the handheld list are what SettleLists(desktop, handheld,
// retainChanges) leaves of desktop and of the whole list of handheld items, and retained() its
// result. desktop must outlive the settler and change only through it meanwhile.
class ListSettler {
 public:
  ListSettler(ItemList& desktop, bool retainChanges);
  ~ListSettler();
  ListSettler(const ListSettler&) = delete;
  ListSettler& operator=(const ListSettler&) = delete;

  // Settles the next handheld item, *item. One that stays is appended to *handheld and *item is
  // null (also when it was exchanged for a desktop item that was kept in its place); one that
  // is not kept stays in *item, for the caller to read the next record into or to drop.
  void Add(std::unique_ptr<CListItem>* item, ItemList* handheld);
  int retained() const { return retained_; }

 private:
  ItemList& desktop_;
  const bool retainChanges_;
  std::unique_ptr<SameItemIndex> index_;  // of desktop, from the first item on; null if empty
  bool indexed_ = false;                  // an item was given
  int retained_ = 0;
};

}  // namespace vornsync

#endif  // VORNSYNC_HANDHELD_LIST_SETTLING_H_
