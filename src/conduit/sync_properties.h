// The two fields of the host's properties record that the synchronization's steps are given.
#ifndef VORNSYNC_CONDUIT_SYNC_PROPERTIES_H_
#define VORNSYNC_CONDUIT_SYNC_PROPERTIES_H_

#include <string>

#include "host/host_records.h"

namespace vornsync {

// The user's desktop folder of the record (read up to its field's end).
std::string DesktopFolderOf(const SyncProperties& properties);

// The name of the first handheld database the host lists for the conduit, at most 31
// characters; empty without a name.
std::string FirstDatabaseOf(const SyncProperties& properties);

}  // namespace vornsync

#endif  // VORNSYNC_CONDUIT_SYNC_PROPERTIES_H_
