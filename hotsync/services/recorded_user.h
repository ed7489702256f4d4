// The handheld user a home is bound to, kept in a file of the home.
#ifndef VORNSYNC_HOTSYNC_SERVICES_RECORDED_USER_H_
#define VORNSYNC_HOTSYNC_SERVICES_RECORDED_USER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "util/status.h"

namespace hotsync::services {

// The handheld user the home is bound to, as the first completed Network HotSync recorded it
// in HOME/handheld-user.txt (lines "name NAME", "user-id N", "desktop-id N" and, where the
// handheld has a password, "password-digest HEX"; in the name, bytes below 0x20, 0x7F and '%'
// as %XX), and the id of this desktop that the handheld is given as the last desktop it
// synchronized with. The digest is the password's digest as the handheld sends it (the
// password itself never travels); it is compared, never shown.
inline constexpr char kHandheldUserFileName[] = "handheld-user.txt";
struct RecordedUser {
  std::string name;
  uint32_t userId = 0;
  uint32_t desktopId = 0;
  std::vector<uint8_t> passwordDigest{};

  bool operator==(const RecordedUser&) const = default;
};
// *found is false (and *user empty) without the file. Corrupt, naming the file and the line,
// for a line that is none of the four.
vornsync::Status LoadRecordedUser(const std::string& path, RecordedUser* user, bool* found);
// Writes the file whole and durably.
vornsync::Status SaveRecordedUser(const std::string& path, const RecordedUser& user);

}  // namespace hotsync::services

#endif  // VORNSYNC_HOTSYNC_SERVICES_RECORDED_USER_H_
