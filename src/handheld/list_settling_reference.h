// For tests only: settling as the plain nested walk over both lists, with no index. It is the
// reference that SettleLists must match in every case (same lists afterwards, same count);
// its cost grows with the product of the list lengths, so no conduit code calls it.
#ifndef VORNSYNC_HANDHELD_LIST_SETTLING_REFERENCE_H_
#define VORNSYNC_HANDHELD_LIST_SETTLING_REFERENCE_H_

#include <iterator>
#include <utility>

#include "handheld/list_item.h"

namespace vornsync {

inline int NestedSettleLists(ItemList& desktop, ItemList& handheld, bool retainChanges) {
  int retained = 0;
  if (desktop.empty() || handheld.empty()) return retained;
  for (auto d = desktop.begin(); d != desktop.end();) {
    auto desktopNext = std::next(d);
    for (auto h = handheld.begin(); h != handheld.end();) {
      auto handheldNext = std::next(h);
      if (!(*d)->IsSameItem(**h)) {
        h = handheldNext;
        continue;
      }
      if ((*d)->IsIdentical(**h)) {
        ++retained;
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
      handheld.erase(h);
      h = handheldNext;
    }
    d = desktopNext;
  }
  return retained;
}

}  // namespace vornsync

#endif  // VORNSYNC_HANDHELD_LIST_SETTLING_REFERENCE_H_
