#include "hotsync/program/commands.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "hotsync/program/text_escape.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace hotsync::program {
namespace {

// A new file, never one that exists; -1 when it cannot be created.
int CreateExclusive(const std::string& path) {
#if defined(_WIN32)
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0644);
#else
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
#endif
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
#if defined(_WIN32)
    int wrote = _write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
#endif
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

bool CloseFile(int fd) {
#if defined(_WIN32)
  return _close(fd) == 0;
#else
  return close(fd) == 0;
#endif
}

}  // namespace

int UsageError(ProgramIo io, const std::string& command, const std::string& message) {
  std::string name = command.empty() ? "hotsync" : "hotsync " + command;
  io.err << name << ": " << message << "\n"
         << "Run '" << name << " --help' for its usage.\n";
  return kExitUsage;
}

std::optional<int> ReadCommandLine(const std::vector<std::string>& args,
                                   const std::vector<OptionSpec>& specs, size_t maxPositionals,
                                   const std::string& command, const char* usage, ProgramIo io,
                                   CommandLine* line) {
  std::string error;
  if (!ParseCommandLine(args, specs, maxPositionals, line, &error)) {
    return UsageError(io, command, error);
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

std::string PrepareHome(const GlobalOptions& global, bool create, std::string* error) {
  std::string home = ResolveHome(global.home, error);
  if (home.empty()) return "";
  if (create && !MakeDirectories(home, error)) return "";
  return home;
}

bool SetUpRegistry(const std::string& path, bool create, RegistrySetup* setup, std::string* error) {
  setup->path = path;
  setup->present = Exists(path);
  if (!setup->present && create) {
    // Created exclusively, so a registry that another run has just written is kept.
    std::string text = InitialRegistryText(InstalledConduitPath());
    int fd = CreateExclusive(path);
    if (fd >= 0) {
      bool written = WriteAll(fd, text) && CloseFile(fd);
      if (!written) {
        std::remove(path.c_str());
        *error = "cannot write the registry file " + TerminalText(path);
        return false;
      }
    } else if (!Exists(path)) {
      *error =
          "cannot create the registry file " + TerminalText(path) + ": " + std::strerror(errno);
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

int SetUpConduit(const HomePaths& paths, const CommandLine& line, ProgramIo io,
                 ConduitSetup* setup) {
  std::string error;
  if (!SetUpRegistry(line.Value("--registry", paths.registry()), true, &setup->registry, &error)) {
    return Fail(io, kExitCannotLoad, error);
  }
  setup->conduit = ConduitLibrary::Load(ConduitToLoad(line.Value("--conduit"), setup->registry),
                                        &error);
  if (setup->conduit == nullptr) return Fail(io, kExitCannotLoad, error);
  if (!LoadProgramState(paths.state(), &setup->state, &error)) {
    return Fail(io, kExitCannotLoad, error);
  }
  return kExitSuccess;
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
