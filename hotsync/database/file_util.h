// Whole-file reads for the handheld image's files and the tools that read them (exported from
// libhotsync), over the platform Env (platform/env.h), which holds every operating-system call.
#ifndef VORNSYNC_HOTSYNC_DATABASE_FILE_UTIL_H_
#define VORNSYNC_HOTSYNC_DATABASE_FILE_UTIL_H_

#include <cstdint>
#include <string>

#include "host/host_export.h"
#include "hotsync/database/database.h"
#include "platform/env.h"
#include "util/status.h"

namespace hotsync::database {

// Files the image writes before renaming them into place start with this; they are never
// database files, and a leftover one (of a run that was killed) may be removed.
using vornsync::platform::kTemporaryFilePrefix;

// Reads the whole file into *out. A file larger than maxSize is refused (TooLarge, "larger than
// N bytes"); a file that cannot be opened or read gives "cannot open: ..." or "cannot read:
// ...". env null: the operating system's.
HOTSYNC_API vornsync::Status ReadFileBytes(const std::string& path, uint64_t maxSize, Bytes* out,
                                           vornsync::platform::Env* env = nullptr);

}  // namespace hotsync::database

#endif  // VORNSYNC_HOTSYNC_DATABASE_FILE_UTIL_H_
