// Fuzz target for the database file reader. Besides never reading outside the input, it checks
// that whatever is accepted can be written, reads back equal, and writes back byte for byte, and
// that the summary of a file decides it as the parse does.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=4096.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hotsync/database/pdb_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;  // 1 MiB covers every layout; larger inputs only slow it
  const hotsync::database::Bytes file(data, data + size);
  hotsync::database::Database database;
  vornsync::Status parsed = hotsync::database::ParseDatabaseFile(file, &database);
  hotsync::database::DatabaseFileSummary summary;
  vornsync::Status summarized = hotsync::database::SummarizeDatabaseFile(file, &summary);
  if (summarized.ok() != parsed.ok() || summarized.message() != parsed.message()) std::abort();
  if (!parsed.ok()) {
    if (parsed.message().empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (summary.header.name != database.name ||
      summary.entryCount !=
          (database.isResourceDatabase() ? database.resources.size() : database.records.size())) {
    std::abort();
  }
  if (!hotsync::database::DatabaseFault(database).empty()) std::abort();
  const hotsync::database::Bytes written = hotsync::database::SerializeDatabase(database);
  hotsync::database::Database again;
  if (!hotsync::database::ParseDatabaseFile(written, &again).ok()) std::abort();
  if (!(again == database)) std::abort();
  if (hotsync::database::SerializeDatabase(again) != written) std::abort();
  return 0;
}
