// hotsync info: the conduit's name, version and information types.
#include <cstdio>
#include <cstring>
#include <ostream>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/conduit_choice.h"
#include "hotsync/program/show_output.h"

namespace hotsync::program {
namespace {

// Asks one conduit library for its name, its version and three pieces of information, and prints
// each answer. The library comes from --conduit or, without it, from the registry entry set up
// under the home. A question that fails is printed as an error and remembered in a flag, so the
// later ones are still asked and the exit status reports the failure at the end.
constexpr char kCommand[] = "info";

constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] info [--conduit LIB]\n"
    "\n"
    "Loads the conduit and shows its name, its interface version and its information\n"
    "types (0 name, 1 framework version, 2 default action).\n"
    "\n"
    "Options:\n"
    "  --conduit LIB    the conduit library (default: the \"Conduit\" of the conduit's\n"
    "                   registry entry, else the library installed beside the program)\n"
    "  --registry FILE  the registry file (default: HOME/registry.reg; not created)\n";

// Gives upper-case digits without padding: 48 becomes "0x30". The longest result, "0x" with eight
// digits and the terminator, takes 11 of the 16 bytes.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

int RunInfo(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit = ReadCommandLine(args, {{"--conduit", true}, {"--registry", true}},
                                                0, kCommand, kUsage, io, &line)) {
    return *exit;
  }
  RegistrySetup registry;
  if (!line.Has("--conduit")) {
    std::string home;
    vornsync::Status ready = PrepareHome(global, false, &home);
    if (ready.ok()) {
      ready = SetUpRegistry(line.Value("--registry", services::HomePaths{home}.registry()), false,
                            &registry);
    }
    if (!ready.ok()) return Fail(io, kExitCannotLoad, ready.message());
  }
  std::unique_ptr<services::ConduitLibrary> conduit;
  if (vornsync::Status loaded = services::ConduitLibrary::Load(
          ChooseConduit(line.Value("--conduit"), registry, io), &conduit);
      !loaded.ok()) {
    return Fail(io, kExitCannotLoad, loaded.message());
  }

  bool failed = false;
  char name[256] = {};
  int32_t result = conduit->GetConduitName(name, sizeof name);
  name[sizeof name - 1] = '\0';
  io.out << "Conduit library: " << description::TerminalText(conduit->path()) << "\n";
  if (result == 0) {
    io.out << "Name: " << description::TerminalText(name) << "\n";
  } else {
    io.out << "Name: error " << result << "\n";
    failed = true;
  }
  uint32_t version = conduit->GetConduitVersion();
  io.out << "Version: " << VersionText(version) << " (" << Hex(version) << ")\n";

  ConduitNameRequest request;
  std::memset(&request, 0, sizeof request);
  request.version = 1;
  request.size = sizeof request;
  request.creator = CodeNumber(registry.entry.creator);
  CopyUserName(request.userName);
  char infoName[256] = {};
  uint32_t size = sizeof infoName;
  result = conduit->GetConduitInfo(kConduitInfoName, &request, infoName, &size);
  infoName[sizeof infoName - 1] = '\0';
  io.out << "Information 0 (name): "
         << (result == 0 ? description::TerminalText(infoName)
                         : "error " + Hex(static_cast<uint32_t>(result)))
         << "\n";
  failed = failed || result != 0;

  // The framework version as major.minor (high and low byte), the default action by the name
  // of its synchronization type; each with its number.
  struct NumberInfo {
    int32_t type;
    const char* label;
    std::string (*text)(uint32_t value);
  };
  for (const NumberInfo& info :
       {NumberInfo{kConduitInfoFrameworkVersion, "framework version", VersionText},
        NumberInfo{kConduitInfoDefaultAction, "default action", SyncTypeName}}) {
    uint32_t value = 0;
    size = sizeof value;
    result = conduit->GetConduitInfo(info.type, nullptr, &value, &size);
    io.out << "Information " << info.type << " (" << info.label << "): "
           << (result == 0 ? info.text(value) + " (" + Hex(value) + ")"
                           : "error " + Hex(static_cast<uint32_t>(result)))
           << "\n";
    failed = failed || result != 0;
  }
  return failed ? kExitFailed : kExitSuccess;
}

}  // namespace hotsync::program
