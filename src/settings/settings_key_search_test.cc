#include "settings/settings_key_search.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vornsync {
namespace {

using State = SettingsKeyProbe::State;

constexpr char kRobotics[] = "Software\\U.S. Robotics\\Pilot Desktop\\";
constexpr char kPalm[] = "Software\\Palm Computing\\Pilot Desktop\\";

// A registry of keys by exact path, recording what the search asked for.
struct FakeRegistry {
  std::map<std::string, SettingsKeyProbe> keys;
  std::vector<std::string> asked;  // path, with " +name" when the name was asked for

  // The function returned keeps a pointer to this registry, so it must not be used after the
  // registry is gone.
  SettingsKeyLookup Lookup() {
    return [this](const std::string& path, bool readName) {
      asked.push_back(readName ? path + " +name" : path);
      auto it = keys.find(path);
      // A path not in the map gives the default probe, whose state is kMissing.
      if (it == keys.end()) return SettingsKeyProbe{};
      SettingsKeyProbe probe = it->second;
      // Drops a name that was not asked for, so a search that failed to ask could not match by
      // luck.
      if (!readName) probe.name.reset();
      return probe;
    };
  }
};

SettingsKeyProbe Key(std::optional<std::string> name = std::nullopt) {
  return SettingsKeyProbe{State::kPresent, std::move(name)};
}

struct SearchCase {
  const char* what;
  std::map<std::string, SettingsKeyProbe> keys;
  std::optional<std::string> found;
  // Compared in order and in full, so one lookup too many fails a case as surely as a wrong path
  // does.
  std::vector<std::string> asked;
};

TEST(SettingsKeySearchTest, FindsTheFirstApplicationKeyNamedLikeTheConduit) {
  const std::string palm0 = std::string(kPalm) + "Application0";
  const std::string palm1 = std::string(kPalm) + "Application1";
  const std::string palm2 = std::string(kPalm) + "Application2";
  const std::string robotics0 = std::string(kRobotics) + "Application0";
  const std::vector<SearchCase> cases = {
      {"nothing at all", {}, std::nullopt, {kRobotics, palm0 + " +name"}},
      {"ours after another and one without a name, in any case",
       {{palm0, Key("Other")}, {palm1, Key()}, {palm2, Key("vornSYNC")}},
       palm2,
       {kRobotics, palm0 + " +name", palm1 + " +name", palm2 + " +name"}},
      {"the search ends at the first missing key",
       {{palm0, Key("Other")}, {palm2, Key("VornSync")}},
       std::nullopt,
       {kRobotics, palm0 + " +name", palm1 + " +name"}},
      {"a name that only begins like ours, or is longer, does not match",
       {{palm0, Key("VornSyn")}, {palm1, Key("VornSync ")}},
       std::nullopt,
       {kRobotics, palm0 + " +name", palm1 + " +name", palm2 + " +name"}},
      {"the U.S. Robotics key, when present, is the only one searched",
       {{kRobotics, Key()}, {palm0, Key("VornSync")}},
       std::nullopt,
       {kRobotics, robotics0 + " +name"}},
      {"under U.S. Robotics",
       {{kRobotics, Key()}, {robotics0, Key("VornSync")}},
       robotics0,
       {kRobotics, robotics0 + " +name"}},
      {"an unreadable registry ends the search at once",
       {{kRobotics, SettingsKeyProbe{State::kUnreadable, std::nullopt}}, {palm0, Key("VornSync")}},
       std::nullopt,
       {kRobotics}},
      {"an unreadable application key ends it too",
       {{palm0, Key("Other")},
        {palm1, SettingsKeyProbe{State::kUnreadable, std::nullopt}},
        {palm2, Key("VornSync")}},
       std::nullopt,
       {kRobotics, palm0 + " +name", palm1 + " +name"}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry registry{c.keys, {}};
    EXPECT_EQ(FindSettingsKeyPath(registry.Lookup()), c.found);
    EXPECT_EQ(registry.asked, c.asked);
  }
}

TEST(SettingsKeySearchTest, ARegistryWithEveryKeyDoesNotHoldTheSearchForEver) {
  size_t lookups = 0;
  std::string last;
  std::optional<std::string> found =
      FindSettingsKeyPath([&](const std::string& path, bool /*readName*/) {
        ++lookups;
        last = path;
        return Key("Other");
      });
  EXPECT_EQ(found, std::nullopt);
  EXPECT_EQ(lookups, 1u + (1u << 20));
  EXPECT_EQ(last, std::string(kRobotics) + "Application" + std::to_string((1u << 20) - 1));
}

}  // namespace
}  // namespace vornsync
