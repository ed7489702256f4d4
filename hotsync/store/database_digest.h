// A 64-bit digest of a database as a commit of the image writes it, so that a commit can tell
// whether the database changed since its file was written without keeping a second copy: the
// file's bytes as they go out, piece by piece, and then what of the database the file does not
// keep (the open flag, and each record's attributes and category as the database has them).
//
// Databases that digest differently differ. Two different ones can digest the same (64 bits
// cannot tell every database apart), so equal digests only say that the database has most
// likely not changed: a commit that would skip a write for them compares the bytes first
// (DatabaseContent::IsInFile).
#ifndef VORNSYNC_HOTSYNC_STORE_DATABASE_DIGEST_H_
#define VORNSYNC_HOTSYNC_STORE_DATABASE_DIGEST_H_

#include <cstddef>
#include <cstdint>

#include "host/host_export.h"
#include "hotsync/database/database.h"
#include "platform/env.h"
#include "util/status.h"

namespace hotsync::store {

// Mixes eight bytes at a time.
class Digest {
 public:
  void Add(uint64_t value);
  void AddBytes(const uint8_t* data, size_t size);
  // What the file of the database does not keep, four records to a step.
  void AddUnwritten(const database::Database& db);
  uint64_t value() const;

 private:
  uint64_t state_ = 0x243F6A8885A308D3u;
};

// Replaces the value of every digest by mix(value) from now on (nullptr: the digest as it
// is), so that a test can make different databases digest the same. Not for the product.
HOTSYNC_API void SetDigestMixForTesting(uint64_t (*mix)(uint64_t));

// A database's file as WriteDatabaseFile gives it, in pieces of a buffer's size, digested as it
// goes out.
class DatabaseContent : public vornsync::platform::FileContent {
 public:
  // REQUIRES: the buffer is not empty; both outlive the content.
  DatabaseContent(const database::Database& database, database::Bytes* buffer)
      : database_(database), buffer_(buffer) {}

  vornsync::Status WriteTo(vornsync::platform::WritableFile* file) override;
  // The digest of what the last WriteTo wrote.
  uint64_t digest() const { return digest_.value(); }

  // The digest that writing the database would give, without writing it.
  uint64_t Digested();
  // Whether file, read from its start, holds exactly the bytes that writing the database would
  // give; false too when it cannot be read.
  bool IsInFile(vornsync::platform::ReadableFile* file);

 private:
  const database::Database& database_;
  database::Bytes* buffer_;
  Digest digest_;
};

}  // namespace hotsync::store

#endif  // VORNSYNC_HOTSYNC_STORE_DATABASE_DIGEST_H_
