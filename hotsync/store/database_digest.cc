#include "hotsync/store/database_digest.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "hotsync/database/pdb_file.h"

namespace hotsync::store {
namespace {

using vornsync::Status;

uint64_t (*digestMix)(uint64_t) = nullptr;

}  // namespace

void Digest::Add(uint64_t value) {
  state_ = (state_ ^ value) * 0x9E3779B97F4A7C15u;
  state_ ^= state_ >> 29;
}

void Digest::AddBytes(const uint8_t* data, size_t size) {
  Add(size);
  // The bulk with a lighter step, each word mixed in by an odd multiplier (so that words that
  // differ give states that differ) and a rotation (so that every bit reaches every other).
  size_t at = 0;
  uint64_t state = state_;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, data + at, 8);
    state = (state ^ word) * 0x9E3779B97F4A7C15u;
    state = state << 27 | state >> 37;
  }
  state_ = state;
  uint64_t tail = 0;
  for (size_t shift = 0; at < size; ++at, shift += 8) {
    tail |= uint64_t{data[at]} << shift;
  }
  Add(tail);
}

void Digest::AddUnwritten(const database::Database& db) {
  Add(db.attributes & database::kDbAttrOpen);
  Add(db.records.size());
  uint64_t word = 0;
  for (size_t i = 0; i < db.records.size(); ++i) {
    const database::Record& record = db.records[i];
    word = word << 16 | uint64_t{record.attributes} << 8 | record.category;
    if (i % 4 == 3) {
      Add(word);
      word = 0;
    }
  }
  Add(word);
}

uint64_t Digest::value() const { return digestMix != nullptr ? digestMix(state_) : state_; }

void SetDigestMixForTesting(uint64_t (*mix)(uint64_t)) { digestMix = mix; }

Status DatabaseContent::WriteTo(vornsync::platform::WritableFile* file) {
  Status failed = Status::Ok();
  digest_ = Digest();
  const database::DatabaseFileSink sink = [&](const uint8_t* bytes, size_t size) {
    digest_.AddBytes(bytes, size);
    failed = file->Append(std::string_view(reinterpret_cast<const char*>(bytes), size));
    return failed.ok();
  };
  database::WriteDatabaseFile(database_, buffer_->data(), buffer_->size(), sink);
  digest_.AddUnwritten(database_);
  return failed;
}

uint64_t DatabaseContent::Digested() {
  digest_ = Digest();
  const database::DatabaseFileSink sink = [&](const uint8_t* bytes, size_t size) {
    digest_.AddBytes(bytes, size);
    return true;
  };
  database::WriteDatabaseFile(database_, buffer_->data(), buffer_->size(), sink);
  digest_.AddUnwritten(database_);
  return digest_.value();
}

bool DatabaseContent::IsInFile(vornsync::platform::ReadableFile* file) {
  if (!file->Seek(0).ok()) return false;
  std::vector<char> read;
  bool same = true;
  // Each piece as it would go out against as many bytes of the file.
  const database::DatabaseFileSink sink = [&](const uint8_t* bytes, size_t size) {
    read.resize(size);
    size_t have = 0;
    while (have < size) {
      size_t got = 0;
      if (!file->Read(read.data() + have, size - have, &got).ok() || got == 0) break;
      have += got;
    }
    same = have == size && std::memcmp(read.data(), bytes, size) == 0;
    return same;
  };
  if (!database::WriteDatabaseFile(database_, buffer_->data(), buffer_->size(), sink)) {
    return false;
  }
  if (!same) return false;
  // And the file holds nothing more.
  char extra = 0;
  size_t got = 0;
  return file->Read(&extra, 1, &got).ok() && got == 0;
}

}  // namespace hotsync::store
