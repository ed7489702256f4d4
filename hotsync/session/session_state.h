// What an active HostSession holds: the backend that carries out the Sync Manager operations
// (with the store behind it, for a session over a store), the log and the fault switch.
// Shared by the session and the Sync Manager operations of libhotsync.
#ifndef VORNSYNC_HOTSYNC_SESSION_SESSION_STATE_H_
#define VORNSYNC_HOTSYNC_SESSION_SESSION_STATE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hotsync/session/handheld_backend.h"
#include "hotsync/session/host_session.h"
#include "hotsync/session/store_backend.h"

namespace hotsync::session {

// The Sync Manager operations, numbered for the fault switch's counts.
enum class SmOperation : uint8_t {
  kOpenDatabase,
  kCreateDatabase,
  kCloseDatabase,
  kReadRecordByIndex,
  kWriteRecord,
  kDeleteRecord,
  kPurgeDeletedRecords,
  kReadDatabaseList,
  kReadAppInfoBlock,
  kWriteAppInfoBlock,
  kFinishDatabase,
  kCount
};

// The operation of that name ("SmOpenDatabase", ...); SmOperation::kCount when none has it.
SmOperation SmOperationNamed(const std::string& name);

struct HostSession::State {
  store::Store* store = nullptr;               // null for a session over a connection
  std::unique_ptr<StoreBackend> storeBackend;  // the backend of a session over a store
  HandheldBackend* backend = nullptr;
  std::vector<LogLine> log;
  std::function<void(const LogLine&)> listener;
  std::vector<LogDetail> details;
  std::function<void(const LogDetail&)> detailListener;

  // Calls first to first + count - 1 of operation fail with code; count 0: every call from
  // first on.
  struct Fault {
    bool any = false;                             // any Sm* call (the operation named "")
    SmOperation operation = SmOperation::kCount;  // kCount: a name of no operation, never called
    int first = 0;
    int count = 1;
    int32_t code = 0;
  };
  std::vector<Fault> faults;
  std::array<int, static_cast<size_t>(SmOperation::kCount)> calls{};
  int totalCalls = 0;

  // Counts a call of operation; a non-zero result is the fault the switch injects.
  int32_t Enter(SmOperation operation) {
    const int ofOperation = ++calls[static_cast<size_t>(operation)];
    ++totalCalls;
    return faults.empty() ? 0 : InjectedFault(operation, ofOperation);
  }
  // The fault injected into the call that Enter counted (ofOperation-th of operation), or 0.
  int32_t InjectedFault(SmOperation operation, int ofOperation) const;
};

// The active session's state, or nullptr.
HostSession::State* ActiveState();

}  // namespace hotsync::session

#endif  // VORNSYNC_HOTSYNC_SESSION_SESSION_STATE_H_
