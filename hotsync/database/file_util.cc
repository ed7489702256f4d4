#include "hotsync/database/file_util.h"

namespace hotsync::database {

using vornsync::Status;
using vornsync::platform::Env;

Status ReadFileBytes(const std::string& path, uint64_t maxSize, Bytes* out, Env* env) {
  return (env != nullptr ? env : Env::Default())->ReadWholeFile(path, maxSize, out);
}

}  // namespace hotsync::database
