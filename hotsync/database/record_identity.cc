#include "hotsync/database/record_identity.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace hotsync::database {
namespace {
constexpr uint32_t kMaxUniqueId = 0xFFFFFF;
}  // namespace

size_t GiveRecordsOneIdentity(Database* database) {
  if (database->isResourceDatabase()) return 0;
  std::unordered_set<uint32_t> inUse;  // every id a record has, later records' too
  inUse.reserve(database->records.size());
  for (const Record& record : database->records) inUse.insert(record.uniqueId & kMaxUniqueId);

  std::unordered_set<uint32_t> kept;  // the ids of the records seen so far
  kept.reserve(database->records.size());
  size_t renumbered = 0;
  uint32_t seed = database->uniqueIdSeed & kMaxUniqueId;
  for (Record& record : database->records) {
    if (record.uniqueId != 0 && kept.insert(record.uniqueId).second) continue;
    // A database holds at most 65,535 records, so a free id is always found.
    do {
      seed = (seed + 1) & kMaxUniqueId;
    } while (seed == 0 || inUse.count(seed) != 0);
    record.uniqueId = seed;
    inUse.insert(seed);
    kept.insert(seed);
    ++renumbered;
  }
  if (renumbered != 0) database->uniqueIdSeed = seed;
  return renumbered;
}

size_t RecordsWithoutOwnIdentity(const std::vector<uint32_t>& ids) {
  // Ids that rise from record to record are all distinct: the common case, in one pass.
  bool rising = true;
  for (size_t i = 0; i < ids.size() && rising; ++i) {
    rising = ids[i] != 0 && (i == 0 || ids[i] > ids[i - 1]);
  }
  if (rising) return 0;
  // Otherwise every id 0 and every repeat after an id's first record.
  std::vector<uint32_t> sorted(ids);
  std::sort(sorted.begin(), sorted.end());
  size_t renumbered = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] == 0 || (i > 0 && sorted[i] == sorted[i - 1])) ++renumbered;
  }
  return renumbered;
}

}  // namespace hotsync::database
