#include "hotsync/database/record_data.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/large_memory.h"

namespace hotsync::database {

RecordData::RecordData(Bytes bytes) {
  if (bytes.empty()) return;
  storage_ = new Storage;
  storage_->bytes = std::move(bytes);
  storage_->base = storage_->bytes.data();
  size_ = static_cast<uint32_t>(storage_->bytes.size());
}

RecordData::RecordData(const uint8_t* first, size_t size) {
  if (size == 0) return;
  storage_ = new Storage;
  try {
    storage_->bytes.assign(first, first + size);
  } catch (...) {
    delete storage_;
    storage_ = nullptr;
    throw;
  }
  storage_->base = storage_->bytes.data();
  size_ = static_cast<uint32_t>(size);
}

Bytes& RecordData::Own() {
  // Bytes held by nothing else, and all of them this record's, may be changed where they are.
  if (storage_ != nullptr && storage_->refs.load(std::memory_order_acquire) == 1 &&
      storage_->raw == nullptr && offset_ == 0 && storage_->bytes.size() == size_) {
    return storage_->bytes;
  }
  Storage* own = new Storage;
  try {
    const uint8_t* first = data();
    own->bytes.assign(first, first + size_);
  } catch (...) {
    delete own;
    throw;
  }
  if (storage_ != nullptr) Unref(storage_);
  storage_ = own;
  own->base = own->bytes.data();
  offset_ = 0;
  return own->bytes;
}

uint8_t* RecordData::AllocateRoom(size_t room) {
  if (room < vornsync::platform::kLargeBlockAlignment) return new uint8_t[room];
  void* block = vornsync::platform::AllocateLargeBlock(room);
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<uint8_t*>(block);
}

void RecordData::ReleaseRoom(uint8_t* raw, size_t room) noexcept {
  if (raw == nullptr) return;
  if (room < vornsync::platform::kLargeBlockAlignment) {
    delete[] raw;
  } else {
    vornsync::platform::ReleaseLargeBlock(raw, room);
  }
}

SharedBytes::SharedBytes(Bytes bytes) {
  storage_ = new RecordData::Storage;
  storage_->bytes = std::move(bytes);
  storage_->base = storage_->bytes.data();
}

SharedBytes SharedBytes::WithRoom(size_t room) {
  SharedBytes shared;
  shared.storage_ = new RecordData::Storage;
  try {
    shared.storage_->raw = RecordData::AllocateRoom(room > 0 ? room : 1);
  } catch (...) {
    delete shared.storage_;
    shared.storage_ = nullptr;
    throw;
  }
  shared.storage_->base = shared.storage_->raw;
  shared.storage_->room = room;
  return shared;
}

void SharedBytes::resize(size_t size) {
  RecordData::Storage& held = *storage_;
  if (size > held.room) {
    uint8_t* more = RecordData::AllocateRoom(size);
    std::memcpy(more, held.raw, held.used);
    RecordData::ReleaseRoom(held.raw, held.room);
    held.raw = more;
    held.base = more;
    held.room = size;
  }
  held.used = size;
}

}  // namespace hotsync::database
