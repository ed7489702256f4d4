// File names of a handheld image: which files hold databases, and the file name a new database
// gets.
#ifndef VORNSYNC_HOTSYNC_STORE_IMAGE_FILE_NAME_H_
#define VORNSYNC_HOTSYNC_STORE_IMAGE_FILE_NAME_H_

#include <string>

#include "host/host_export.h"

namespace hotsync::store {

// Whether the file name ends in ".pdb" or ".prc", in any case, after at least one character.
HOTSYNC_API bool IsDatabaseFileName(const std::string& fileName);

// A file name (without extension) for a database name that every common file system can hold:
// each byte that a file name cannot hold or that is not plain ASCII becomes %XX (upper-case
// hex): / \ : * ? " < > | %, control characters, bytes 0x7F-0xFF, a leading dot, a trailing dot
// or space, and the first character of a name that Windows reserves for a device (CON, NUL,
// COM1, ...). Distinct names give distinct results, and "%" escapes keep the name readable.
HOTSYNC_API std::string DatabaseFileBaseName(const std::string& databaseName);

}  // namespace hotsync::store

#endif  // VORNSYNC_HOTSYNC_STORE_IMAGE_FILE_NAME_H_
