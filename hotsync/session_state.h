// What an active HostSession holds: the store, the log, the fault switch, and the databases the
// conduit has open. Shared by the session and the Sync Manager operations of libhotsync.
#ifndef VORNSYNC_HOTSYNC_SESSION_STATE_H_
#define VORNSYNC_HOTSYNC_SESSION_STATE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hotsync/host_session.h"
#include "hotsync/record_table.h"

namespace hotsync {

struct OpenDatabase {
  Database* database = nullptr;  // owned by the store
  uint8_t mode = 0;
  bool changed = false;  // something to commit on close
  std::unique_ptr<RecordTable> records;  // the database's records while it is open
};

struct HostSession::State {
  Store* store = nullptr;
  std::vector<LogLine> log;
  std::function<void(const LogLine&)> listener;

  // Calls first to first + count - 1 of operation fail with code; count 0: every call from
  // first on.
  struct Fault {
    std::string operation;  // "" = any Sm* call
    int first = 0;
    int count = 1;
    int32_t code = 0;
  };
  std::vector<Fault> faults;
  std::map<std::string, int> calls;
  int totalCalls = 0;

  std::map<uint8_t, OpenDatabase> open;

  // Counts a call of operation; a non-zero result is the fault the switch injects.
  int32_t Enter(const char* operation);
  // Closes the database open under handle, committing it when it changed.
  int32_t Close(uint8_t handle);
};

// The active session's state, or nullptr.
HostSession::State* ActiveState();

}  // namespace hotsync

#endif  // VORNSYNC_HOTSYNC_SESSION_STATE_H_
