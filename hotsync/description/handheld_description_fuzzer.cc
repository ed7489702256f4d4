// Fuzz target for the handheld description reader and the canonical description. Besides
// never reading outside the input, it checks that a refusal says why, and that whatever is
// accepted describes into a text that reads back as the same databases and describes the same.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=4096.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hotsync/description/handheld_description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<hotsync::database::Database> databases;
  vornsync::Status status = hotsync::description::ParseHandheldDescription(text, &databases);
  if (!status.ok()) {
    if (status.message().empty()) std::abort();
    return 0;
  }
  std::vector<const hotsync::database::Database*> pointers;
  for (const hotsync::database::Database& db : databases) pointers.push_back(&db);
  std::string described = hotsync::description::DescribeHandheld(pointers);
  std::vector<hotsync::database::Database> again;
  if (!hotsync::description::ParseHandheldDescription(described, &again).ok()) std::abort();
  if (again != databases) std::abort();
  pointers.clear();
  for (const hotsync::database::Database& db : again) pointers.push_back(&db);
  if (hotsync::description::DescribeHandheld(pointers) != described) std::abort();
  return 0;
}
