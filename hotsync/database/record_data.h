// The bytes of records as the host keeps them: shared between the records that hold the same
// bytes (those read from one file, those written in one session) and copied only when one of
// them changes (copy on write).
#ifndef VORNSYNC_HOTSYNC_DATABASE_RECORD_DATA_H_
#define VORNSYNC_HOTSYNC_DATABASE_RECORD_DATA_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "host/host_export.h"

namespace hotsync::database {

using Bytes = std::vector<uint8_t>;

class SharedBytes;

// The bytes of a record. Records read from one file refer into that file's bytes, and records
// written in one session into room they share, instead of each holding its own copy: copying a
// record's bytes only shares them, and changing them first makes them the record's own (copy on
// write). Reads like a std::vector<uint8_t> (data(), size(), iteration, ==), and the vector's
// changing calls make the bytes the record's own first. At most 4 GiB (as a file's offsets
// reach): a record holds where its bytes are held and at which offset, in 16 bytes on a 64-bit
// system.
class HOTSYNC_API RecordData {
 public:
  using value_type = uint8_t;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const uint8_t&;
  using const_reference = const uint8_t&;
  using pointer = const uint8_t*;
  using const_pointer = const uint8_t*;
  using iterator = const uint8_t*;
  using const_iterator = const uint8_t*;

  RecordData() = default;
  RecordData(Bytes bytes);  // implicit: records are made and assigned from vectors
  RecordData(std::initializer_list<uint8_t> bytes) : RecordData(Bytes(bytes)) {}
  // A copy of [first, first + size).
  RecordData(const uint8_t* first, size_t size);
  // Refers to size bytes of shared from offset on, without copying them.
  inline RecordData(const SharedBytes& shared, size_t offset, size_t size);
  RecordData(const RecordData& other) noexcept
      : storage_(other.storage_), offset_(other.offset_), size_(other.size_) {
    if (storage_ != nullptr) storage_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  RecordData(RecordData&& other) noexcept
      : storage_(other.storage_), offset_(other.offset_), size_(other.size_) {
    other.storage_ = nullptr;
    other.offset_ = 0;
    other.size_ = 0;
  }
  RecordData& operator=(const RecordData& other) noexcept {
    RecordData(other).swap(*this);
    return *this;
  }
  RecordData& operator=(RecordData&& other) noexcept {
    RecordData(std::move(other)).swap(*this);
    return *this;
  }
  ~RecordData() {
    if (storage_ != nullptr) Unref(storage_);
  }
  void swap(RecordData& other) noexcept {
    std::swap(storage_, other.storage_);
    std::swap(offset_, other.offset_);
    std::swap(size_, other.size_);
  }

  const uint8_t* data() const { return storage_ == nullptr ? nullptr : storage_->base + offset_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  const uint8_t& operator[](size_t i) const { return data()[i]; }
  const uint8_t& front() const { return data()[0]; }
  const uint8_t& back() const { return data()[size_ - 1]; }
  Bytes ToBytes() const { return Bytes(begin(), end()); }

  // Changing calls: the bytes become this record's own first.
  uint8_t& operator[](size_t i) { return Own()[i]; }
  void push_back(uint8_t byte) {
    Change([&](Bytes& b) { b.push_back(byte); });
  }
  void resize(size_t size, uint8_t byte = 0) {
    Change([&](Bytes& b) { b.resize(size, byte); });
  }
  void assign(size_t size, uint8_t byte) { *this = RecordData(Bytes(size, byte)); }
  template <typename Iterator>
  void assign(Iterator first, Iterator last) {
    *this = RecordData(Bytes(first, last));
  }
  void clear() { *this = RecordData(); }
  template <typename Iterator>
  void insert(const uint8_t* at, Iterator first, Iterator last) {
    const size_t offset = static_cast<size_t>(at - data());
    Change(
        [&](Bytes& b) { b.insert(b.begin() + static_cast<std::ptrdiff_t>(offset), first, last); });
  }
  void erase(const uint8_t* at) { erase(at, at + 1); }
  void erase(const uint8_t* first, const uint8_t* last) {
    const auto from = static_cast<std::ptrdiff_t>(first - data());
    const auto to = static_cast<std::ptrdiff_t>(last - data());
    Change([&](Bytes& b) { b.erase(b.begin() + from, b.begin() + to); });
  }

  friend bool operator==(const RecordData& a, const RecordData& b) {
    return a.size_ == b.size_ &&
           (a.size_ == 0 || (a.storage_ == b.storage_ && a.offset_ == b.offset_) ||
            std::memcmp(a.data(), b.data(), a.size_) == 0);
  }
  friend bool operator==(const RecordData& a, const Bytes& b) {
    return a.size_ == b.size() && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
  }

 private:
  friend class SharedBytes;
  // Bytes that many RecordData share, freed with the last of them: a vector, or (when raw
  // is set) room of which the first used bytes are held, made without zeroing it. base is
  // the first byte of either.
  struct Storage {
    std::atomic<size_t> refs{1};
    uint8_t* base = nullptr;
    Bytes bytes;
    uint8_t* raw = nullptr;
    size_t used = 0;
    size_t room = 0;
    ~Storage() { ReleaseRoom(raw, room); }
    size_t size() const { return raw != nullptr ? used : bytes.size(); }
  };
  // Room of that size for Storage::raw, and its release: large room in large blocks, whose
  // pages cost fewer faults. AllocateRoom throws std::bad_alloc when there is no memory.
  static uint8_t* AllocateRoom(size_t room);
  static void ReleaseRoom(uint8_t* raw, size_t room) noexcept;
  static void Unref(Storage* storage) {
    if (storage->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete storage;
  }
  // The bytes as a vector of this record's own, which data() and size() show.
  Bytes& Own();
  template <typename Edit>
  void Change(Edit edit) {
    Bytes& bytes = Own();
    edit(bytes);
    storage_->base = bytes.data();
    size_ = static_cast<uint32_t>(bytes.size());
  }

  Storage* storage_ = nullptr;  // holds the bytes from base + offset_ on; null when empty
  uint32_t offset_ = 0;
  uint32_t size_ = 0;
};

// Bytes held once for many records (a database file's, or the room that records written in a
// session share), never changed while shared: records refer into them through RecordData.
// Freed when neither a SharedBytes nor a record holds them any more.
class HOTSYNC_API SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(Bytes bytes);
  SharedBytes(const SharedBytes& other) noexcept : storage_(other.storage_) {
    if (storage_ != nullptr) storage_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  SharedBytes(SharedBytes&& other) noexcept : storage_(other.storage_) { other.storage_ = nullptr; }
  SharedBytes& operator=(SharedBytes other) noexcept {
    std::swap(storage_, other.storage_);
    return *this;
  }
  ~SharedBytes() {
    if (storage_ != nullptr) RecordData::Unref(storage_);
  }

  bool held() const { return storage_ != nullptr; }
  const uint8_t* data() const { return storage_ == nullptr ? nullptr : storage_->base; }
  size_t size() const { return storage_ == nullptr ? 0 : storage_->size(); }

  // Room made for bytes to be added after size() without moving those there.
  //
  // No bytes, and room for that many (not zeroed).
  static SharedBytes WithRoom(size_t room);
  // Bytes not used yet of the room. REQUIRES: made by WithRoom.
  size_t room() const { return storage_->room - storage_->used; }
  // Appends bytes within room() and gives a record data that refers to them. REQUIRES:
  // size <= room(); the bytes before size() never move, so records that refer to them stay
  // valid.
  inline RecordData Append(const uint8_t* bytes, size_t size);
  // Makes *data refer to size bytes from offset on, as RecordData(*this, offset, size) would,
  // in place. REQUIRES: *data holds no bytes.
  void ReferInto(RecordData* data, size_t offset, size_t size) const {
    if (size == 0) return;
    data->storage_ = storage_;
    storage_->refs.fetch_add(1, std::memory_order_relaxed);
    data->offset_ = static_cast<uint32_t>(offset);
    data->size_ = static_cast<uint32_t>(size);
  }
  // While no record refers to them (as a file is read into them): the bytes to fill, and
  // resize as a vector's, except that new bytes are not zeroed and more room moves the bytes.
  // REQUIRES: made by WithRoom.
  uint8_t* mutable_data() { return storage_->raw; }
  void resize(size_t size);

 private:
  friend class RecordData;
  RecordData::Storage* storage_ = nullptr;
};

inline RecordData::RecordData(const SharedBytes& shared, size_t offset, size_t size) {
  if (size == 0) return;
  storage_ = shared.storage_;
  storage_->refs.fetch_add(1, std::memory_order_relaxed);
  offset_ = static_cast<uint32_t>(offset);
  size_ = static_cast<uint32_t>(size);
}

inline RecordData SharedBytes::Append(const uint8_t* bytes, size_t size) {
  if (size == 0) return RecordData();
  RecordData::Storage& held = *storage_;
  std::memcpy(held.raw + held.used, bytes, size);
  RecordData data;
  data.storage_ = storage_;
  data.offset_ = static_cast<uint32_t>(held.used);
  data.size_ = static_cast<uint32_t>(size);
  held.used += size;
  held.refs.fetch_add(1, std::memory_order_relaxed);
  return data;
}

}  // namespace hotsync::database

#endif  // VORNSYNC_HOTSYNC_DATABASE_RECORD_DATA_H_
