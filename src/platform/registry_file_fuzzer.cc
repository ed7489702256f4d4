// Fuzz target for the registry file reader: never reads outside the input, a refusal names
// its line, and the conduit's entry can be looked up in whatever is accepted. The input is read
// in both text encodings, as the conduit and the hotsync program read it: both must accept it
// or refuse it at the same line, and find the same settings key.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=4096.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/registry_file.h"
#include "settings/settings_key_search.h"

namespace {

using vornsync::FindSettingsKeyPath;
using vornsync::SettingsKeyProbe;
using vornsync::platform::RegistryFile;
using vornsync::platform::RegistryFileValue;
using vornsync::platform::RegistryTextEncoding;

std::optional<std::string> SettingsKey(const RegistryFile& file) {
  return FindSettingsKeyPath([&file](const std::string& path, bool readName) {
    SettingsKeyProbe probe;
    if (file.FindKey(path) == nullptr) return probe;
    probe.state = SettingsKeyProbe::State::kPresent;
    const RegistryFileValue* name = file.FindValue(path, "Name");
    std::string text;
    if (readName && name != nullptr && vornsync::platform::RegistryValueText(*name, &text)) {
      probe.name = text;
    }
    return probe;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  RegistryFile latin1;
  RegistryFile utf8;
  std::string latin1Fault;
  std::string utf8Fault;
  bool accepted = latin1.Parse(bytes, RegistryTextEncoding::kLatin1, &latin1Fault);
  if (utf8.Parse(bytes, RegistryTextEncoding::kUtf8, &utf8Fault) != accepted) std::abort();
  if (!accepted) {
    if (latin1Fault.rfind("line ", 0) != 0 || utf8Fault != latin1Fault) std::abort();
    return 0;
  }
  if (SettingsKey(latin1) != SettingsKey(utf8)) std::abort();
  return 0;
}
