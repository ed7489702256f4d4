// The program's own state in its home: the synchronization type chosen with `configure`,
// for every later synchronization or for the next one only.
#ifndef VORNSYNC_HOTSYNC_SERVICES_PROGRAM_STATE_H_
#define VORNSYNC_HOTSYNC_SERVICES_PROGRAM_STATE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "util/status.h"

namespace hotsync::services {

// Reads a synchronization type: fast 0, slow 1, handheld 2 (handheld overwrites desktop),
// desktop 3 (desktop overwrites handheld), nothing 6, or a decimal number.
bool ParseSyncType(const std::string& text, int32_t* type);
// The type's name, or its number when it has none.
std::string SyncTypeName(int32_t type);

inline constexpr char kStateFileName[] = "state.txt";

struct ProgramState {
  std::optional<int32_t> defaultType;  // for every synchronization
  std::optional<int32_t> nextType;     // for the next synchronization only

  // The type the next synchronization uses without --type: the next one's, else the
  // default, else fast.
  int32_t TypeInForce() const;
};

// Reads the state file; a missing file is the empty state. A failure names the file (and the
// line that cannot be read).
vornsync::Status LoadProgramState(const std::string& path, ProgramState* state);
// Writes the state file whole and durably (a new file, flushed and renamed over the old).
vornsync::Status SaveProgramState(const std::string& path, const ProgramState& state);

}  // namespace hotsync::services

#endif  // VORNSYNC_HOTSYNC_SERVICES_PROGRAM_STATE_H_
