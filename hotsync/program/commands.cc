#include "hotsync/program/commands.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/conduit_choice.h"
#include "platform/env.h"
#include "platform/program_settings.h"

namespace hotsync::program {

int UsageError(ProgramIo io, const std::string& command, const std::string& message) {
  // An empty command stands for an error outside a command, so the hint then names plain hotsync
  // --help.
  std::string name = command.empty() ? "hotsync" : "hotsync " + command;
  io.err << name << ": " << message << "\n"
         << "Run '" << name << " --help' for its usage.\n";
  return kExitUsage;
}

std::optional<int> ReadCommandLine(const std::vector<std::string>& args,
                                   const std::vector<OptionSpec>& specs, size_t maxPositionals,
                                   const std::string& command, const char* usage, ProgramIo io,
                                   CommandLine* line) {
  if (vornsync::Status parsed = ParseCommandLine(args, specs, maxPositionals, line); !parsed.ok()) {
    return UsageError(io, command, parsed.message());
  }
  if (line->help) {
    io.out << usage;
    return kExitSuccess;
  }
  return std::nullopt;
}

int Fail(ProgramIo io, int status, const std::string& message) {
  io.err << "hotsync: " << message << "\n";
  return status;
}

int NoImageAt(ProgramIo io, const std::string& directory) {
  return Fail(io, kExitCannotLoad,
              "there is no handheld image at " + description::PathText(directory) +
                  (services::Exists(directory) ? " (it is a file, not a directory)"
                                               : " (no such directory)"));
}

vornsync::Status PrepareHome(const GlobalOptions& global, bool create, std::string* home) {
  if (vornsync::Status resolved = services::ResolveHome(global.home, home); !resolved.ok()) {
    return resolved;
  }
  return create ? services::MakeDirectories(*home) : vornsync::Status::Ok();
}

vornsync::Status SetUpRegistry(const std::string& path, bool create, RegistrySetup* setup) {
  if (std::unique_ptr<vornsync::platform::UserRegistry> system =
          vornsync::platform::OpenSystemUserRegistry()) {
    return SetUpSystemRegistry(system.get(), path, create, setup);
  }
  setup->path = path;
  setup->present = services::Exists(path);
  if (!setup->present && create) {
    // Written whole under its name, and never over a file: a registry that another run has
    // just written is kept.
    vornsync::platform::Env* env = vornsync::platform::CurrentEnv();
    const std::filesystem::path file(path);
    std::string folder = file.parent_path().string();
    vornsync::Status written =
        env->WriteFileAtomically(folder, file.filename().string(),
                                 services::InitialRegistryText(services::InstalledConduitPath()),
                                 vornsync::platform::WriteMode::kNeverReplace);
    if (!written.ok() && !written.IsExists()) {
      return written.WithContext("cannot create the registry file " +
                                 description::TerminalText(path) + ": ");
    }
    setup->present = true;
  }
  if (!setup->present) return vornsync::Status::Ok();
  if (vornsync::Status loaded = services::LoadRegistryFile(path, &setup->file); !loaded.ok()) {
    return loaded;
  }
  setup->entry = services::FindConduitEntry(setup->file);
  return vornsync::Status::Ok();
}

vornsync::Status SetUpSystemRegistry(vornsync::platform::UserRegistry* registry,
                                     const std::string& importPath, bool create,
                                     RegistrySetup* setup) {
  setup->path = importPath;
  setup->system = true;
  setup->present = true;
  if (!importPath.empty()) {
    if (vornsync::Status imported = services::ImportRegistryFile(importPath, registry);
        !imported.ok()) {
      return imported;
    }
  }
  if (create) {
    std::string key;
    if (vornsync::Status registered =
            services::RegisterConduit(registry, services::InstalledConduitPath(), &key);
        !registered.ok()) {
      return registered;
    }
  }
  if (vornsync::Status read = services::ReadSearchedKeys(registry, &setup->file); !read.ok()) {
    return read;
  }
  setup->entry = services::FindConduitEntry(setup->file);
  return vornsync::Status::Ok();
}

std::string ConduitToLoad(const std::string& conduitOption, const RegistrySetup& registry) {
  if (!conduitOption.empty()) return conduitOption;
  if (!registry.entry.conduit.empty()) {
    std::filesystem::path conduit(registry.entry.conduit);
    if (conduit.is_relative()) {
      conduit = (registry.system ? std::filesystem::path(services::ProgramDirectory())
                                 : std::filesystem::path(registry.path).parent_path()) /
                conduit;
    }
    return conduit.string();
  }
  return services::InstalledConduitPath();
}

int SetUpConduit(const services::HomePaths& paths, const CommandLine& line, ProgramIo io,
                 ConduitSetup* setup) {
  if (vornsync::Status registry =
          SetUpRegistry(line.Value("--registry", paths.registry()), true, &setup->registry);
      !registry.ok()) {
    return Fail(io, kExitCannotLoad, registry.message());
  }
  if (vornsync::Status loaded = services::ConduitLibrary::Load(
          ChooseConduit(line.Value("--conduit"), setup->registry, io), &setup->conduit);
      !loaded.ok()) {
    return Fail(io, kExitCannotLoad, loaded.message());
  }
  if (vornsync::Status loaded = services::LoadProgramState(paths.state(), &setup->state);
      !loaded.ok()) {
    return Fail(io, kExitCannotLoad, loaded.message());
  }
  return kExitSuccess;
}

std::string UserName() {
  // The first variable that is set and not empty wins: with USER empty and LOGNAME set to ann, the
  // name is ann.
  for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

uint32_t CodeNumber(const std::string& code) {
  if (code.size() != 4) return 0;
  uint32_t number = 0;
  // The first character ends up in the highest byte: "DATA" gives 0x44415441. The cast to an
  // unsigned byte matters where char is signed, since a character above 0x7F would otherwise set
  // all the bits above its own.
  for (char c : code) number = (number << 8) | static_cast<uint8_t>(c);
  return number;
}

}  // namespace hotsync::program
