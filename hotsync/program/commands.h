// The program's commands and what they share: the options before the command, error
// reporting, and finding the registry and loading the conduit.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_COMMANDS_H_
#define VORNSYNC_HOTSYNC_PROGRAM_COMMANDS_H_

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hotsync/program/command_line.h"
#include "hotsync/program/program.h"
#include "hotsync/services/conduit_library.h"
#include "hotsync/services/conduit_registration.h"
#include "hotsync/services/home.h"
#include "hotsync/services/program_state.h"
#include "hotsync/store/image_store.h"
#include "util/status.h"

namespace hotsync::program {

struct GlobalOptions {
  std::string home;  // --home, or ""
};

using Command = int (*)(const GlobalOptions& global, const std::vector<std::string>& args,
                        ProgramIo io);
int RunSync(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);
int RunConfigure(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);
int RunInfo(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);
int RunList(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);
int RunShow(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);
int RunExport(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);
int RunImage(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);
int RunInstall(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);
int RunBackup(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);
int RunRestore(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);
int RunFetch(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);
int RunHandheld(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io);

// Writes "hotsync COMMAND: message" and where to find the usage; returns kExitUsage.
int UsageError(ProgramIo io, const std::string& command, const std::string& message);
// Reads a command's own args into *line. nullopt when the command goes on; else the status it
// exits with: kExitUsage with the error written as UsageError does, or kExitSuccess after
// --help wrote usage to io.out.
std::optional<int> ReadCommandLine(const std::vector<std::string>& args,
                                   const std::vector<OptionSpec>& specs, size_t maxPositionals,
                                   const std::string& command, const char* usage, ProgramIo io,
                                   CommandLine* line);
// Writes "hotsync: message"; returns status.
int Fail(ProgramIo io, int status, const std::string& message);
// Writes that directory holds no handheld image and why (no such directory, or a file is
// there); returns kExitCannotLoad.
int NoImageAt(ProgramIo io, const std::string& directory);

// The home into *home, with its directory created when create is set; the failure of
// ResolveHome or MakeDirectories when it cannot be.
vornsync::Status PrepareHome(const GlobalOptions& global, bool create, std::string* home);

// The registry in use and the conduit's entry in it.
struct RegistrySetup {
  std::string path;      // the registry file; with system, the file imported, or ""
  bool system = false;   // the system's registry (Windows), which the conduit reads itself
  bool present = false;  // false: no registry file (and none was created)
  vornsync::platform::RegistryFile
      file;  // with system, the keys that the search for the entry looks at
  services::ConduitEntry entry;
};
// Reads the registry at path; when create is set and no file is there, first writes one
// with the installed conduit registered. The failure names the file (and line). Where the
// system has a registry (Windows) it is that registry, as SetUpSystemRegistry sets it up with
// path as the file to import ("" for none).
vornsync::Status SetUpRegistry(const std::string& path, bool create, RegistrySetup* setup);
// Sets up the system's registry: imports the registry file importPath (unless ""), then, when
// create is set and the conduit has no entry, registers the installed conduit; reads the keys
// of the search for the entry. The failure names the file (and line) or the key.
vornsync::Status SetUpSystemRegistry(vornsync::platform::UserRegistry* registry,
                                     const std::string& importPath, bool create,
                                     RegistrySetup* setup);

// The conduit to load: conduitOption, else the registry entry's "Conduit" (a relative path
// counts from the registry file's directory, or from the program's with the system's
// registry), else the installed conduit.
std::string ConduitToLoad(const std::string& conduitOption, const RegistrySetup& registry);

// What configure and sync set up before they call the conduit.
struct ConduitSetup {
  RegistrySetup registry;
  std::unique_ptr<services::ConduitLibrary> conduit;
  services::ProgramState state;
};
// Reads the registry of --registry (else the home's; created with the conduit registered when
// missing), loads the conduit of --conduit (else as ConduitToLoad finds it) and reads the
// program's state. REQUIRES: the home's directory exists. kExitSuccess, else the exit status
// with what failed written to io.err.
int SetUpConduit(const services::HomePaths& paths, const CommandLine& line, ProgramIo io,
                 ConduitSetup* setup);

// Opens the image of --handheld (else the home's) for list and show, which never create one;
// reports the malformed files on io.err. Null with *status set when it cannot be opened.
std::unique_ptr<store::ImageStore> OpenImageToRead(const GlobalOptions& global,
                                                   const CommandLine& line, ProgramIo io,
                                                   std::string* directory, int* status);

// The user's name (for the host records), or "".
std::string UserName();
// Copies UserName() into a host record's zeroed field, cut so that its terminator stays.
template <size_t N>
void CopyUserName(char (&field)[N]) {
  std::string user = UserName().substr(0, N - 1);
  std::copy(user.begin(), user.end(), field);
}

// The four-character code as its number; 0 for a text that is not four characters.
uint32_t CodeNumber(const std::string& code);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_COMMANDS_H_
