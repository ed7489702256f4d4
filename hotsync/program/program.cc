#include "hotsync/program/program.h"

#include <ostream>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/commands.h"

#if !defined(VORNSYNC_VERSION)
// Must be a string literal, because --version joins it to its neighbours by literal concatenation.
#define VORNSYNC_VERSION "unknown"
#endif

namespace hotsync::program {
namespace {

constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] COMMAND [OPTIONS]\n"
    "\n"
    "Runs the VornSync conduit over a handheld image, as the desktop's HotSync host does,\n"
    "and shows the handheld's databases.\n"
    "\n"
    "Commands:\n"
    "  sync       run one synchronization of the handheld image and the desktop folder\n"
    "  configure  choose what the conduit does at the next synchronizations\n"
    "  info       show the conduit's name, version and information\n"
    "  list       list the databases of the handheld image\n"
    "  show       show the records of one database\n"
    "  export     write the records of one database as comma-separated values\n"
    "  image      build a handheld image from a description, or describe an image\n"
    "  install    copy database files (.pdb, .prc) into the handheld image\n"
    "  fetch      write one database of the handheld image to a file\n"
    "  backup     copy every database of the handheld image into a new folder\n"
    "  restore    replace the handheld image's databases with those of a backup\n"
    "  handheld   play a handheld from a handheld image, connecting to a desktop (serve)\n"
    "\n"
    "Options:\n"
    "  --home DIR  the program's home (default: $VORNSYNC_HOME, else ~/.vornsync); it holds\n"
    "              handheld/, desktop/, registry.reg and state.txt\n"
    "  --version   show the program's version\n"
    "\n"
    "Run 'hotsync COMMAND --help' for the options of a command.\n"
    "\n"
    "Exit status: for sync the conduit's result (0, or 1 when the conduit failed); otherwise\n"
    "0 on success and 1 on failure; 2 for a usage error (a mistyped --home, --handheld or\n"
    "--desktop folder too); 3 when the conduit cannot be loaded, the handheld image (or\n"
    "the registry) cannot be read, or another synchronization holds the image, the home or\n"
    "the desktop folder; 4 when the handheld image could not be written, or a handheld or\n"
    "desktop over a link went away or did not answer in time; 5 for sync --strict when the\n"
    "conduit logged an error; 6 when a synchronization was cancelled on the handheld. Each\n"
    "command's --help gives its own.\n";

struct NamedCommand {
  const char* name;
  Command run;
};

constexpr NamedCommand kCommands[] = {
    {"sync", RunSync},     {"configure", RunConfigure}, {"info", RunInfo},
    {"list", RunList},     {"show", RunShow},           {"image", RunImage},
    {"export", RunExport}, {"install", RunInstall},     {"fetch", RunFetch},
    {"backup", RunBackup}, {"restore", RunRestore},     {"handheld", RunHandheld},
};

}  // namespace

int RunProgram(const std::vector<std::string>& args, ProgramIo io) {
  GlobalOptions global;
  size_t i = 0;
  while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      io.out << kUsage;
      return kExitSuccess;
    }
    if (arg == "--version") {
      io.out << "hotsync " VORNSYNC_VERSION "\n";
      return kExitSuccess;
    }
    std::string value;
    if (arg == "--home") {
      if (i + 1 >= args.size()) return UsageError(io, "", "option --home needs a value");
      value = args[i + 1];
      i += 2;
    } else if (arg.rfind("--home=", 0) == 0) {
      value = arg.substr(7);
      i += 1;
    } else {
      return UsageError(io, "",
                        "unknown option " + description::TerminalText(arg) +
                            " (options of a command follow its name)");
    }
    if (!global.home.empty()) return UsageError(io, "", "option --home given twice");
    if (value.empty()) return UsageError(io, "", "option --home needs a value that is not empty");
    global.home = value;
  }
  if (i >= args.size()) {
    io.err << kUsage;
    return kExitUsage;
  }
  const std::string& name = args[i];
  std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
  if (name == "help") {
    io.out << kUsage;
    return kExitSuccess;
  }
  for (const NamedCommand& command : kCommands) {
    if (name == command.name) return command.run(global, rest, io);
  }
  return UsageError(io, "",
                    "unknown command \"" + description::TerminalText(name) +
                        "\" (sync, configure, info, list, show, export, image, install, fetch, "
                        "backup, restore or handheld)");
}

}  // namespace hotsync::program
