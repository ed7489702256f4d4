// One identity per record: a database read from a file may hold records whose unique id is 0 or
// repeats an earlier record's id (written so by another tool, or damaged). Every Sync Manager
// operation finds a record by its id, so such records would be updated or deleted in each
// other's place. As a handheld does when a database is installed, each of them gets a fresh id.
#ifndef VORNSYNC_HOTSYNC_DATABASE_RECORD_IDENTITY_H_
#define VORNSYNC_HOTSYNC_DATABASE_RECORD_IDENTITY_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/host_export.h"
#include "hotsync/database/database.h"

namespace hotsync::database {

// Gives every record whose id is 0, or the id of a record before it, a new id from the
// database's seed (the seed moves on), never one that any record of the database has. The
// first record of each id keeps it. Returns how many records got a new id.
HOTSYNC_API size_t GiveRecordsOneIdentity(Database* database);
// How many records GiveRecordsOneIdentity gives a new id in a record database whose records
// have these ids, in order (without making the records).
HOTSYNC_API size_t RecordsWithoutOwnIdentity(const std::vector<uint32_t>& ids);

}  // namespace hotsync::database

#endif  // VORNSYNC_HOTSYNC_DATABASE_RECORD_IDENTITY_H_
