// Fuzz target for the list record unpackers. The first input byte picks the item kind and how
// the record's reported size relates to the buffer; the rest is the buffer, allocated to its
// exact size so that any read past it is caught. Besides never reading outside the record, it
// checks that the texts come only from the record's bytes, and that an unpacked item packs and
// unpacks to itself with its texts cut to the record limits.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=400.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "handheld/list_item.h"

namespace {

std::unique_ptr<vornsync::CListItem> NewItem(bool project) {
  if (project) return std::make_unique<vornsync::CProjectItem>();
  return std::make_unique<vornsync::CNameItem>();
}

size_t TextBytes(const vornsync::CListItem& item) {
  if (const auto* p = dynamic_cast<const vornsync::CProjectItem*>(&item)) {
    return p->name.size() + p->client.size() + p->workOrder.size() + p->other.size();
  }
  return static_cast<const vornsync::CNameItem&>(item).name.size();
}

// The item with its texts cut as a record keeps them.
void Cut(vornsync::CListItem* item) {
  if (auto* p = dynamic_cast<vornsync::CProjectItem*>(item)) {
    p->name.resize(std::min<size_t>(p->name.size(), 63));
    p->client.resize(std::min<size_t>(p->client.size(), 63));
    p->workOrder.resize(std::min<size_t>(p->workOrder.size(), 31));
    p->other.resize(std::min<size_t>(p->other.size(), 31));
  } else {
    auto* n = static_cast<vornsync::CNameItem*>(item);
    n->name.resize(std::min<size_t>(n->name.size(), 64));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0xFFFF) return 0;  // the buffer size is 16-bit
  const uint8_t control = data[0];
  const bool project = (control & 1) != 0;
  const size_t bufferSize = size - 1;
  uint8_t* buffer = bufferSize == 0 ? nullptr : static_cast<uint8_t*>(std::malloc(bufferSize));
  if (bufferSize > 0) std::memcpy(buffer, data + 1, bufferSize);

  SmRecordRequest request;
  std::memset(&request, 0, sizeof request);
  request.buffer = buffer;
  request.bufferSize = static_cast<uint16_t>(bufferSize);
  // The record is shorter than the buffer, as large, or larger (only part of it was copied).
  switch ((control >> 1) & 3) {
    case 0:
      request.dataLength = static_cast<uint32_t>(bufferSize);
      break;
    case 1:
      request.dataLength = static_cast<uint32_t>(bufferSize / 2);
      break;
    case 2:
      request.dataLength = static_cast<uint32_t>(bufferSize + 1000);
      break;
    default:
      request.dataLength = control >> 3;
      break;
  }
  request.recordId = 0x123456;
  request.attributes = control;
  request.category = static_cast<int16_t>((control >> 4) & 3);

  std::unique_ptr<vornsync::CListItem> item = NewItem(project);
  item->UnpackRecord(request);
  const size_t recordBytes = std::min<size_t>(request.dataLength, bufferSize);
  std::free(buffer);
  if (TextBytes(*item) > recordBytes) std::abort();
  if (item->recordId != 0x123456 || item->attributes != control) std::abort();

  uint8_t packed[210];
  SmRecordRequest again;
  std::memset(&again, 0, sizeof again);
  again.buffer = packed;
  again.bufferSize = sizeof packed;
  item->PackRecord(&again);
  if (again.dataLength == 0 || again.dataLength > (project ? 206u : 69u)) std::abort();
  std::unique_ptr<vornsync::CListItem> back = NewItem(project);
  back->UnpackRecord(again);
  Cut(item.get());
  if (!back->IsIdentical(*item) || back->handheldValue != item->handheldValue) std::abort();
  return 0;
}
