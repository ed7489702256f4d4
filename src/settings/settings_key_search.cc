/*
 * Walks numbered key paths through the caller's lookup, touching no registry itself and keeping
 * nothing between calls. One probe without a name settles the base path, then the loop probes
 * Application0 upwards under it. A missing or unreadable key ends the walk, while a present key
 * without a matching name only moves it on.
 */
#include "settings/settings_key_search.h"

namespace vornsync {
namespace {

constexpr char kUsRoboticsKey[] = "Software\\U.S. Robotics\\Pilot Desktop\\";
constexpr char kPalmComputingKey[] = "Software\\Palm Computing\\Pilot Desktop\\";
constexpr char kApplicationKey[] = "Application";
constexpr char kConduitName[] = "VornSync";

// The search ends at the first missing Application key; this bound only keeps a registry that
// has every key from holding the synchronization for ever.
constexpr unsigned kMaxApplicationKeys = 1u << 20;

bool EqualIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  // Both texts must end together: "VornSyn" stops at i = 7 with 'c' left in b, and "VornSync2" at
  // i = 8 with '2' left in a.
  return i == a.size() && b[i] == '\0';
}

}  // namespace

std::optional<std::string> FindSettingsKeyPath(const SettingsKeyLookup& lookup) {
  using State = SettingsKeyProbe::State;
  std::string base = kPalmComputingKey;
  SettingsKeyProbe desktop = lookup(kUsRoboticsKey, false);
  if (desktop.state == State::kUnreadable) return std::nullopt;
  if (desktop.state == State::kPresent) base = kUsRoboticsKey;
  for (unsigned n = 0; n < kMaxApplicationKeys; ++n) {
    std::string path = base + kApplicationKey + std::to_string(n);
    SettingsKeyProbe probe = lookup(path, true);
    if (probe.state != State::kPresent) return std::nullopt;
    if (probe.name && EqualIgnoringCase(*probe.name, kConduitName)) return path;
  }
  return std::nullopt;
}

}  // namespace vornsync
