// The host side of one synchronization (or of one configuration): the store that the Sync
// Manager operations reach, the log that HsLogAdd writes, and a fault switch for tests.
// At most one session is active at a time; the Sm* and HsLogAdd calls of a conduit go to it.
#ifndef VORNSYNC_HOTSYNC_SESSION_HOST_SESSION_H_
#define VORNSYNC_HOTSYNC_SESSION_HOST_SESSION_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/action_dialog.h"
#include "hotsync/session/handheld_backend.h"
#include "hotsync/store/store.h"

namespace hotsync::session {

struct LogLine {
  std::string text;
  int32_t activity = 0;
  bool operator==(const LogLine&) const = default;
};

// The detail of a log line that complains about a line of a file (HsLogDetail): the index of
// that log line in the log, the file, the line's number and its first bytes.
struct LogDetail {
  size_t logLine = 0;
  std::string file;
  uint32_t line = 0;
  std::string text;
  bool operator==(const LogDetail&) const = default;
};

class HOTSYNC_API HostSession {
 public:
  // Makes this session the active one. REQUIRES: no other session is active; store outlives it.
  explicit HostSession(store::Store* store);
  // The same for a session whose Sync Manager operations another backend carries out (a
  // handheld over a connection); store() is then null. REQUIRES: backend outlives it.
  explicit HostSession(HandheldBackend* backend);
  // Closes (and commits) every database the conduit left open, and deactivates the session.
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  store::Store* store() const;
  const std::vector<LogLine>& log() const;
  // Called for every line as HsLogAdd receives it (the program shows the log live).
  void SetLogListener(std::function<void(const LogLine&)> listener);
  // The details that HsLogDetail gave, in the order given; and a listener called for each.
  const std::vector<LogDetail>& details() const;
  void SetDetailListener(std::function<void(const LogDetail&)> listener);

  // Fault switch: the nth call (from 1) of operation ("SmWriteRecord", ...; "" counts every
  // Sm* call) returns code and does nothing.
  void FailCall(const std::string& operation, int nth, int32_t code);
  // The same for count calls from the first-th on (count 0: every call from the first-th on,
  // as a handheld that has gone away). Where several faults cover a call, the one set first
  // gives the code.
  void FailCalls(const std::string& operation, int first, int count, int32_t code);
  // Calls of operation so far ("" for all Sm* calls).
  int CallCount(const std::string& operation) const;

  struct State;
  State* state() const { return state_.get(); }

 private:
  std::unique_ptr<State> state_;
};

// How CHotSyncActionDlg::DoModal asks the user: returns CBaseDialog::kConfirmed when the user
// confirmed, after setting the dialog's actionChoice and setAsDefault. Without a driver the
// dialog is cancelled.
using DialogDriver = std::function<int(CHotSyncActionDlg&)>;
HOTSYNC_API void SetDialogDriver(DialogDriver driver);

// Whether the table and dialog libraries were initialized (InitTables5DLL, InitPdcmn5DLL).
HOTSYNC_API bool TablesInitialized();
HOTSYNC_API bool DialogsInitialized();

}  // namespace hotsync::session

#endif  // VORNSYNC_HOTSYNC_SESSION_HOST_SESSION_H_
