#include "hotsync/program/conduit_choice.h"

#include <filesystem>
#include <ostream>
#include <vector>

#include "hotsync/description/text_escape.h"
#include "hotsync/services/home.h"
#include "hotsync/services/registry_value_edit.h"
#include "platform/env.h"
#include "platform/program_settings.h"

namespace hotsync::program {

std::string ChooseConduit(const std::string& conduitOption, const RegistrySetup& registry,
                          ProgramIo io) {
  const std::string chosen = ConduitToLoad(conduitOption, registry);
  if (!conduitOption.empty() || registry.entry.conduit.empty() || services::Exists(chosen)) {
    return chosen;
  }
  const std::string installed = services::InstalledConduitPath();
  if (!services::Exists(installed)) return chosen;
  io.err << "hotsync: the registered conduit " << description::TerminalText(chosen)
         << " is missing; using the installed conduit " << description::TerminalText(installed)
         << " ('hotsync configure --conduit LIB' changes the registry entry)\n";
  return installed;
}

vornsync::Status RegisterConduitPath(const RegistrySetup& registry, const std::string& conduit) {
  const std::string path = services::AbsolutePath(conduit);
  if (!registry.entry.found) {
    const std::string where = registry.path.empty()
                                  ? "the registry"
                                  : "the registry file " + description::TerminalText(registry.path);
    return vornsync::Status::NotFound(where + " has no entry named " + services::kConduitName +
                                      " to give the conduit to");
  }
  if (registry.system) {
    std::unique_ptr<vornsync::platform::UserRegistry> system =
        vornsync::platform::OpenSystemUserRegistry();
    if (system == nullptr) {
      return vornsync::Status::IoError("the system's registry cannot be opened");
    }
    vornsync::platform::NamedRegistryValue value;
    value.name = "Conduit";
    value.type = vornsync::platform::kRegSz;
    value.data.assign(path.begin(), path.end());
    value.data.push_back(0);
    if (vornsync::Status set = system->SetValue(registry.entry.key, value); !set.ok()) {
      return set.WithContext("cannot set \"Conduit\" in the key " +
                             description::TerminalText(registry.entry.key) + ": ");
    }
    return vornsync::Status::Ok();
  }
  vornsync::platform::Env* env = vornsync::platform::CurrentEnv();
  std::vector<uint8_t> read;
  if (vornsync::Status status =
          env->ReadWholeFile(registry.path, vornsync::platform::kMaxRegistryFileBytes, &read);
      !status.ok()) {
    return status.WithContext("cannot read the registry file " +
                              description::TerminalText(registry.path) + ": ");
  }
  std::string bytes(read.begin(), read.end());
  if (!services::SetRegistryTextValue(registry.entry.key, "Conduit", path, &bytes)) {
    return vornsync::Status::NotFound(
        "the registry file " + description::TerminalText(registry.path) +
        " has no section of the key " + description::TerminalText(registry.entry.key));
  }
  const std::filesystem::path file(registry.path);
  if (vornsync::Status written =
          env->WriteFileAtomically(file.parent_path().string(), file.filename().string(), bytes,
                                   vornsync::platform::WriteMode::kReplace);
      !written.ok()) {
    return written.WithContext("cannot write the registry file " +
                               description::TerminalText(registry.path) + ": ");
  }
  return vornsync::Status::Ok();
}

}  // namespace hotsync::program
