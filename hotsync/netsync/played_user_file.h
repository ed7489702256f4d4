// The played handheld's user, kept beside the image's databases in its user file.
#ifndef HOTSYNC_NETSYNC_PLAYED_USER_FILE_H_
#define HOTSYNC_NETSYNC_PLAYED_USER_FILE_H_

#include <cstdint>
#include <string>

#include "hotsync/netsync/dlp_date.h"
#include "hotsync/netsync/transport.h"
#include "hotsync/store/image_store.h"
#include "util/status.h"

namespace hotsync::netsync {

inline constexpr char kUserFileName[] = "user.txt";

// The handheld's user. A date of year 0 is no date.
struct HandheldUser {
  std::string name;
  uint32_t userId = 0;
  uint32_t viewerId = 0;
  uint32_t lastSyncPc = 0;
  DlpDate lastSync;
  DlpDate lastSuccessfulSync;
  // The digest of the user's password as the handheld keeps it and sends it in its user
  // information (empty: no password).
  Bytes passwordDigest{};

  bool operator==(const HandheldUser&) const = default;
};

// Reads the user file of the image into *user; *found is false (and *user the empty user)
// when there is none. The file is lines of "KEY VALUE" (util/key_value_file.h): name (bytes
// below 0x20, 0x7F and '%' as %XX), user-id, viewer-id, last-sync-pc (decimal numbers), last-sync
// and last-successful-sync ("YYYY-MM-DD HH:MM:SS" or "none"), and password-digest (hexadecimal
// bytes, at most 255; a line only where there is a password); '#' starts a comment line.
// Corrupt, naming the file and the line, for another line; the failure to read it otherwise.
vornsync::Status LoadHandheldUser(store::ImageStore* store, HandheldUser* user, bool* found);
// Writes the user file whole and durably (a new file, flushed and renamed over the old).
vornsync::Status SaveHandheldUser(store::ImageStore* store, const HandheldUser& user);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_PLAYED_USER_FILE_H_
