// hotsync sync --listen: Network HotSync. The program waits on TCP for one handheld, opens the
// session with it, checks its user against the one recorded in the home and runs the conduit
// with every Sync Manager operation carried out on the handheld over Desktop Link
// (netsync/dlp_backend.h). The log is shown and saved as for an image, and written to the
// handheld's synchronization log at the end.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_LISTEN_SYNC_H_
#define VORNSYNC_HOTSYNC_PROGRAM_LISTEN_SYNC_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hotsync/host_session.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/services/program_state.h"
#include "util/status.h"

namespace hotsync::program {

// The options of sync that belong to --listen.
inline constexpr OptionSpec kListenOptions[] = {
    {"--listen", true}, {"--timeout", true}, {"--accept-user", false}};

// Whether the command line asks for Network HotSync (any of kListenOptions).
bool IsListenSync(const CommandLine& line);
// hotsync sync with --listen. syncType is that of --type when typeGiven.
int RunListenSync(const GlobalOptions& global, const CommandLine& line, int32_t syncType,
                  bool typeGiven, ProgramIo io);

// The handheld whose user the home synchronizes, as the first Network HotSync recorded it in
// HOME/handheld-user.txt (lines "name NAME", "user-id N", "desktop-id N"; in the name, bytes
// below 0x20, 0x7F and '%' as %XX), and the id of this desktop that the handheld is given as
// the last desktop it synchronized with. A handheld without a user id is given one (the
// recorded user's when the names agree, else a new one).
inline constexpr char kHandheldUserFileName[] = "handheld-user.txt";
struct RecordedUser {
  std::string name;
  uint32_t userId = 0;
  uint32_t desktopId = 0;

  bool operator==(const RecordedUser&) const = default;
};
// *found is false (and *user empty) without the file. Corrupt, naming the file and the line,
// for a line that is none of the three.
vornsync::Status LoadRecordedUser(const std::string& path, RecordedUser* user, bool* found);
// Writes the file whole and durably.
vornsync::Status SaveRecordedUser(const std::string& path, const RecordedUser& user);

// Reads --timeout: seconds, a positive decimal number ("30", "0.5") of at most a day.
bool ParseTimeout(const std::string& text, std::chrono::milliseconds* timeout);

// Shared with the synchronization over an image (sync_command.cc): where the type in force
// comes from, and the list files the conduit read whole, from its log.
std::string TypeSource(bool typeGiven, const ProgramState& state);
std::string ListFilesRead(const std::vector<LogLine>& log);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_LISTEN_SYNC_H_
