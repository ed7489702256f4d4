// Fuzz target for the registry file reader: never reads outside the input, a refusal names
// its line, and the conduit's entry can be looked up in whatever is accepted.
//
// Not part of the normal build. With clang and libFuzzer, from the repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -I. \
//       hotsync/program/registry_file_fuzzer.cc hotsync/program/registry_file.cc \
//       hotsync/program/text_escape.cc -o /tmp/registry_file_fuzzer
//   /tmp/registry_file_fuzzer -max_total_time=60 -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hotsync/program/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  hotsync::program::RegistryFile file;
  std::string error;
  if (!hotsync::program::RegistryFile::Parse(bytes, &file, &error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  hotsync::program::FindConduitEntry(file);
  return 0;
}
