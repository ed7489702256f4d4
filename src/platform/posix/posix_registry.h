// The current user's registry on POSIX systems: a registry export file (see registry_file.h) at
// $VORNSYNC_REGISTRY, else $HOME/.vornsync/registry.reg, never written. A missing file is a
// registry without keys; a file that cannot be read or parsed (or is larger than
// kMaxRegistryFileBytes) is a problem that names the file.
//
// The file is read and parsed whole before any key can be opened, so a reading is kept:
//   - while a hold is in force (PosixRegistry::Hold), every opening uses the reading that the
//     first of them took, whatever the file does meanwhile: the conduit holds it for a whole
//     synchronization, so that the file is parsed at most once per synchronization, however
//     many keys its searches open;
//   - outside a hold, a reading is used again while the file at the path stays the same file,
//     unchanged (see the identity rule in posix_registry.cc), and read again otherwise.
// An open key holds the reading it came from: it keeps the values it had when it was opened.
#ifndef VORNSYNC_PLATFORM_POSIX_POSIX_REGISTRY_H_
#define VORNSYNC_PLATFORM_POSIX_POSIX_REGISTRY_H_

#include <memory>
#include <mutex>
#include <string>

#include "platform/env.h"

namespace vornsync::platform::posix {

class PosixRegistry {
 public:
  PosixRegistry();
  ~PosixRegistry();
  PosixRegistry(const PosixRegistry&) = delete;
  PosixRegistry& operator=(const PosixRegistry&) = delete;

  // Env::OpenUserKey over the registry file of the current environment.
  std::unique_ptr<RegistryKey> OpenUserKey(const std::string& subKey, std::string* problem);
  // Env::HoldRegistry and Env::ReleaseRegistry. Holds nest; a reading that may not be used
  // outside a hold is dropped with the last one.
  void Hold();
  void Release();

 private:
  class Cache;
  std::mutex mutex_;
  std::unique_ptr<Cache> cache_;  // guarded by mutex_
};

// The path of the registry file of the current environment, or "" when there is none.
std::string RegistryFilePath();

}  // namespace vornsync::platform::posix

#endif  // VORNSYNC_PLATFORM_POSIX_POSIX_REGISTRY_H_
