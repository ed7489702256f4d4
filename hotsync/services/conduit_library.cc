#include "hotsync/services/conduit_library.h"

#include <utility>

#include "hotsync/description/text_escape.h"

namespace hotsync::services {

using vornsync::Status;

Status ConduitLibrary::Load(const std::string& path, std::unique_ptr<ConduitLibrary>* out) {
  std::string shown = description::TerminalText(path);
  switch (vornsync::platform::CurrentEnv()->QueryPath(path)) {
    case vornsync::platform::PathStatus::kMissing:
      return Status::NotFound("cannot load the conduit " + shown + ": no such file");
    case vornsync::platform::PathStatus::kDirectory:
      return Status::Invalid("cannot load the conduit " + shown + ": it is a directory");
    case vornsync::platform::PathStatus::kFile:
      break;
  }
  std::string why;
  std::unique_ptr<vornsync::platform::SharedLibrary> loaded =
      vornsync::platform::LoadSharedLibrary(path, &why);
  if (loaded == nullptr) {
    return Status::IoError("cannot load the conduit " + shown + ": " +
                           description::TerminalText(why));
  }
  std::unique_ptr<ConduitLibrary> library(new ConduitLibrary());
  library->path_ = path;
  library->library_ = std::move(loaded);

  struct EntryPoint {
    const char* name;
    void** slot;
  };
  const EntryPoint entryPoints[] = {
      {"OpenConduit", reinterpret_cast<void**>(&library->OpenConduit)},
      {"GetConduitName", reinterpret_cast<void**>(&library->GetConduitName)},
      {"GetConduitVersion", reinterpret_cast<void**>(&library->GetConduitVersion)},
      {"GetConduitInfo", reinterpret_cast<void**>(&library->GetConduitInfo)},
      {"CfgConduit", reinterpret_cast<void**>(&library->CfgConduit)},
      {"ConfigureConduit", reinterpret_cast<void**>(&library->ConfigureConduit)},
  };
  for (const EntryPoint& entry : entryPoints) {
    *entry.slot = library->library_->Symbol(entry.name);
    if (*entry.slot == nullptr) {
      return Status::Corrupt("cannot use the conduit " + shown + ": it has no entry point " +
                             entry.name);
    }
  }
  *out = std::move(library);
  return Status::Ok();
}

ConduitLibrary::~ConduitLibrary() = default;

}  // namespace hotsync::services
