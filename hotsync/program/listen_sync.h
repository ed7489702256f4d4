// hotsync sync --listen: Network HotSync. The program waits on TCP for one handheld, opens the
// session with it, checks its user against the one the home is bound to and runs the conduit
// with every Sync Manager operation carried out on the handheld over Desktop Link
// (netsync/dlp_backend.h). The log is shown and saved as for an image, and written to the
// handheld's synchronization log at the end.
//
// Until a peer has shown itself a handheld (the opening, its system and user information), it
// uses up nothing: a peer that --allow does not name is closed before a byte is read, one that
// sends garbage, nothing in time, or goes away is closed, and the program goes on waiting until
// its own deadline. A session is bounded in length and in the bytes the handheld may send.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_LISTEN_SYNC_H_
#define VORNSYNC_HOTSYNC_PROGRAM_LISTEN_SYNC_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/services/program_state.h"
#include "hotsync/services/recorded_user.h"
#include "hotsync/session/host_session.h"
#include "util/status.h"

namespace hotsync::program {

// The options of sync that belong to --listen.
inline constexpr OptionSpec kListenOptions[] = {{"--listen", true},          {"--timeout", true},
                                                {"--accept-user", false},    {"--allow", true},
                                                {"--session-timeout", true}, {"--max-bytes", true}};

// How long one session may last, and how many bytes the handheld may send in it, unless
// --session-timeout and --max-bytes say otherwise: several times what the largest
// synchronization takes (65,535 records of 64 KiB in a database are 4 GiB, which a slow
// wireless network carries in a few hours).
inline constexpr std::chrono::hours kDefaultSessionTimeout{12};
inline constexpr uint64_t kDefaultMaxSessionBytes = uint64_t{16} << 30;

// Whether the command line asks for Network HotSync (any of kListenOptions).
bool IsListenSync(const CommandLine& line);
// hotsync sync with --listen. syncType is that of --type when typeGiven.
int RunListenSync(const GlobalOptions& global, const CommandLine& line, int32_t syncType,
                  bool typeGiven, ProgramIo io);

// Reads --timeout and --session-timeout: seconds, a positive decimal number ("30", "0.5") of
// at most a day.
bool ParseTimeout(const std::string& text, std::chrono::milliseconds* timeout);
// Reads --max-bytes: a whole number above 0 of bytes, or of KiB, MiB or GiB with the suffix K,
// M or G; at most 1 TiB.
bool ParseByteCount(const std::string& text, uint64_t* bytes);

// Shared with the synchronization over an image (sync_command.cc): where the type in force
// comes from, and the list files the conduit read whole, from its log.
std::string TypeSource(bool typeGiven, const services::ProgramState& state);
std::string ListFilesRead(const std::vector<session::LogLine>& log);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_LISTEN_SYNC_H_
