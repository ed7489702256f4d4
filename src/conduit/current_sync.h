// The one process-wide slot that holds the host's properties record while a synchronization
// runs (from the start line to the end of OpenConduit), and the two fields read from it.
#ifndef VORNSYNC_CONDUIT_CURRENT_SYNC_H_
#define VORNSYNC_CONDUIT_CURRENT_SYNC_H_

#include <string>

#include "host/host_records.h"

namespace vornsync {

// Holds properties in the slot for the guard's lifetime and empties it afterwards.
class CurrentSyncScope {
 public:
  explicit CurrentSyncScope(const SyncProperties* properties);
  ~CurrentSyncScope();
  CurrentSyncScope(const CurrentSyncScope&) = delete;
  CurrentSyncScope& operator=(const CurrentSyncScope&) = delete;
};

// A number that changes with every synchronization (every scope), so that a complaint that
// must be logged once per synchronization can tell whether it was logged already.
unsigned CurrentSyncSerial();

// The record of the synchronization in progress, or nullptr.
const SyncProperties* CurrentSyncProperties();

// The user's desktop folder of the record (read up to its field's end); empty without a record.
std::string DefaultDesktopFolder();

// The name of the first handheld database the host lists for the conduit, at most 31
// characters; empty without a record or a name.
std::string FirstDatabaseName();

}  // namespace vornsync

#endif  // VORNSYNC_CONDUIT_CURRENT_SYNC_H_
