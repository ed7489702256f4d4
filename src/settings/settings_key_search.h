// The search for the conduit's settings key among the desktop software's application keys, over
// any view of the current user's registry: the conduit's Env and the hotsync program's reading of
// the registry file find the same key in the same registry.
//
// The desktop software key is "Software\U.S. Robotics\Pilot Desktop\" when that key exists, else
// "Software\Palm Computing\Pilot Desktop\". Under it, Application0, Application1, ... are looked
// at in turn until the first one missing; the conduit's is the first whose REG_SZ "Name" is
// "VornSync" without regard to (ASCII) case.
#ifndef VORNSYNC_SETTINGS_SETTINGS_KEY_SEARCH_H_
#define VORNSYNC_SETTINGS_SETTINGS_KEY_SEARCH_H_

#include <functional>
#include <optional>
#include <string>

namespace vornsync {

// What a lookup found at one key path.
struct SettingsKeyProbe {
  enum class State {
    kMissing,     // no such key
    kPresent,     // the key exists
    kUnreadable,  // the registry could not be read: the search ends without a key
  };
  State state = State::kMissing;
  // For a present key whose name was asked for: the text of its "Name" value when that is a
  // REG_SZ (up to its terminating zero), else nullopt.
  std::optional<std::string> name;
};

// Looks at the key path (under the current user). The "Name" value is read only when readName
// is set. A caller that keeps the key it opened last has the conduit's key when the search
// returns a path: the search looks at no key after it.
using SettingsKeyLookup = std::function<SettingsKeyProbe(const std::string& path, bool readName)>;

// The path of the conduit's settings key, as the lookup was given it; nullopt when there is none
// or a lookup found the registry unreadable.
std::optional<std::string> FindSettingsKeyPath(const SettingsKeyLookup& lookup);

}  // namespace vornsync

#endif  // VORNSYNC_SETTINGS_SETTINGS_KEY_SEARCH_H_
