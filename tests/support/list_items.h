// For the handheld tests: readable dumps of list items, and list items and handheld records
// made from ProjectFields (the record bytes come from tests/support/handheld_records.h, built
// independently of PackRecord, so that a test states the bytes it expects).
#ifndef VORNSYNC_TESTS_SUPPORT_LIST_ITEMS_H_
#define VORNSYNC_TESTS_SUPPORT_LIST_ITEMS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "handheld/list_item.h"
#include "hotsync/database/database.h"
#include "tests/support/handheld_records.h"
#include "util/log.h"
#include "util/number_text.h"

namespace vornsync::testing {

// Bytes from hex digits; blanks are ignored: Hex("00 00 00 01").
inline std::string Hex(const std::string& digits) {
  std::string bytes;
  int high = -1;
  for (char c : digits) {
    const int v = HexDigitValue(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return bytes;
}

inline std::string Describe(const CListItem& item) {
  std::string head =
      Format("id=%u hv=%u attr=%u", static_cast<unsigned>(item.recordId),
             static_cast<unsigned>(item.handheldValue), static_cast<unsigned>(item.attributes));
  if (const auto* p = dynamic_cast<const CProjectItem*>(&item)) {
    return head + " project [" + p->name + "] [" + p->client + "] " +
           Format("rate=%d.%u sign=%d", static_cast<int>(p->rateWhole),
                  static_cast<unsigned>(p->rateFraction), static_cast<int>(p->rateSign)) +
           " wo=[" + p->workOrder + "] other=[" + p->other + "]" + (p->hidden ? " hidden" : "");
  }
  if (const auto* n = dynamic_cast<const CNameItem*>(&item))
    return head + " name [" + n->name + "]";
  return head + " ?";
}

inline std::vector<std::string> DescribeList(const ItemList& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(Describe(*item));
  return out;
}

inline std::unique_ptr<CProjectItem> MakeProject(const ProjectFields& f) {
  auto item = std::make_unique<CProjectItem>();
  item->name = f.name;
  item->client = f.client;
  item->rateWhole = f.rateWhole;
  item->rateFraction = f.rateFraction;
  item->rateSign = f.rateSign;
  item->workOrder = f.workOrder;
  item->other = f.other;
  item->hidden = f.hidden;
  item->handheldValue = f.handheldValue;
  item->recordId = f.recordId;
  item->attributes = f.attributes;
  return item;
}

inline std::unique_ptr<CNameItem> MakeName(const std::string& name, uint32_t recordId = 0,
                                           uint32_t handheldValue = 0) {
  auto item = std::make_unique<CNameItem>();
  item->name = name;
  item->recordId = recordId;
  item->handheldValue = handheldValue;
  return item;
}

inline hotsync::database::Record RecordOf(uint32_t id, const std::string& bytes, uint8_t category,
                                          uint8_t attributes = 0) {
  return hotsync::database::Record{id, attributes, category,
                                   hotsync::database::Bytes(bytes.begin(), bytes.end())};
}

// A project record the conduit wrote (marker 1; category 1 when hidden).
inline hotsync::database::Record ProjectRecord(uint32_t id, const ProjectFields& f,
                                               uint8_t attributes = 0) {
  return RecordOf(id, ProjectBytes(f), f.hidden ? 1 : 0, attributes);
}

// A project record the user created on the handheld (marker 0).
inline hotsync::database::Record CustomProjectRecord(uint32_t id, const ProjectFields& f) {
  return RecordOf(id, ProjectBytes(f, 0), 0);
}

// A name record: conduit-created in category 1, custom in any other.
inline hotsync::database::Record NameRecord(uint32_t id, const std::string& name,
                                            uint8_t category = 1, uint32_t handheldValue = 0) {
  return RecordOf(id, NameBytes(name, handheldValue), category);
}

}  // namespace vornsync::testing

#endif  // VORNSYNC_TESTS_SUPPORT_LIST_ITEMS_H_
