#include "hotsync/program/commands.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "hotsync/program/text_escape.h"

namespace hotsync::program {

int UsageError(ProgramIo io, const std::string& command, const std::string& message) {
  std::string name = command.empty() ? "hotsync" : "hotsync " + command;
  io.err << name << ": " << message << "\n"
         << "Run '" << name << " --help' for its usage.\n";
  return kExitUsage;
}

int Fail(ProgramIo io, int status, const std::string& message) {
  io.err << "hotsync: " << message << "\n";
  return status;
}

std::string PrepareHome(const GlobalOptions& global, bool create, std::string* error) {
  std::string home = ResolveHome(global.home, error);
  if (home.empty()) return "";
  if (create && !MakeDirectories(home, error)) return "";
  return home;
}

bool SetUpRegistry(const std::string& path, bool create, RegistrySetup* setup,
                   std::string* error) {
  setup->path = path;
  setup->present = Exists(path);
  if (!setup->present && create) {
    // Written exclusively, so a registry that another run has just written is kept.
    std::string text = InitialRegistryText(InstalledConduitPath());
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file != nullptr) {
      bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
      written = std::fclose(file) == 0 && written;
      if (!written) {
        std::remove(path.c_str());
        *error = "cannot write the registry file " + TerminalText(path);
        return false;
      }
    } else if (!Exists(path)) {
      *error = "cannot create the registry file " + TerminalText(path);
      return false;
    }
    setup->present = true;
  }
  if (!setup->present) return true;
  if (!LoadRegistryFile(path, &setup->file, error)) return false;
  setup->entry = FindConduitEntry(setup->file);
  return true;
}

std::string ConduitToLoad(const std::string& conduitOption, const RegistrySetup& registry) {
  if (!conduitOption.empty()) return conduitOption;
  if (!registry.entry.conduit.empty()) {
    std::filesystem::path conduit(registry.entry.conduit);
    if (conduit.is_relative()) {
      conduit = std::filesystem::path(registry.path).parent_path() / conduit;
    }
    return conduit.string();
  }
  return InstalledConduitPath();
}

std::string UserName() {
  for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

uint32_t CodeNumber(const std::string& code) {
  if (code.size() != 4) return 0;
  uint32_t number = 0;
  for (char c : code) number = (number << 8) | static_cast<uint8_t>(c);
  return number;
}

}  // namespace hotsync::program
