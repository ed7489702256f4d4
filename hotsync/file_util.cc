#include "hotsync/file_util.h"

namespace hotsync {

using vornsync::Status;
using vornsync::platform::Env;

std::string JoinPath(const std::string& directory, const std::string& name) {
  return Env::Default()->JoinPath(directory, name);
}

Status ReadFileBytes(const std::string& path, uint64_t maxSize, Bytes* out, Env* env) {
  return (env != nullptr ? env : Env::Default())->ReadWholeFile(path, maxSize, out);
}

bool ReadFileBytes(const std::string& path, uint64_t maxSize, Bytes* out, std::string* error,
                   bool* tooLarge) {
  Status read = ReadFileBytes(path, maxSize, out, static_cast<Env*>(nullptr));
  if (tooLarge != nullptr) *tooLarge = read.IsTooLarge();
  if (!read.ok()) *error = read.message();
  return read.ok();
}

}  // namespace hotsync
