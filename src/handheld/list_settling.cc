#include "handheld/list_settling.h"

#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vornsync {
namespace {

// The handheld list nodes of one key, in list order. Nodes before head have left the list; the
// node at head is the first one a desktop item of this key meets. An exchange puts the desktop
// item into the node and keeps the node where it is, so the order stays the list order.
struct KeyNodes {
  std::vector<ItemList::iterator> nodes;
  size_t head = 0;
  bool empty() const { return head == nodes.size(); }
};

}  // namespace

int SettleLists(ItemList& desktop, ItemList& handheld, bool retainChanges) {
  int retained = 0;
  if (desktop.empty() || handheld.empty()) return retained;

  std::unordered_map<std::string, KeyNodes> index;
  index.reserve(handheld.size());
  for (auto h = handheld.begin(); h != handheld.end(); ++h) {
    index[(*h)->SameItemKey()].nodes.push_back(h);
  }

  for (auto d = desktop.begin(); d != desktop.end();) {
    auto next = std::next(d);
    auto found = index.find((*d)->SameItemKey());
    if (found != index.end()) {
      KeyNodes& same = found->second;
      while (!same.empty()) {
        ItemList::iterator h = same.nodes[same.head];
        if ((*d)->IsIdentical(**h)) {
          ++retained;
          handheld.erase(h);
          ++same.head;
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
        ++same.head;
      }
    }
    d = next;
  }
  return retained;
}

}  // namespace vornsync
