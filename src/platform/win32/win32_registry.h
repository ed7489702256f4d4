// The current user's registry on Windows, through the ANSI registry functions, so that texts
// arrive in the desktop's single-byte character set.
#ifndef VORNSYNC_PLATFORM_WIN32_WIN32_REGISTRY_H_
#define VORNSYNC_PLATFORM_WIN32_WIN32_REGISTRY_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace vornsync::platform::win32 {

// Env::OpenUserKey: the key subKey of HKEY_CURRENT_USER opened for querying and setting values,
// or null when it cannot be (a key that cannot be opened counts as absent).
std::unique_ptr<RegistryKey> OpenCurrentUserKey(const std::string& subKey);

}  // namespace vornsync::platform::win32

#endif  // VORNSYNC_PLATFORM_WIN32_WIN32_REGISTRY_H_
