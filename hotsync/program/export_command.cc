// hotsync export: one database's records as comma-separated values, as show --csv writes
// them.
#include <ostream>

#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"

namespace hotsync::program {
namespace {

constexpr char kCommand[] = "export";

constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] export DATABASE [--handheld DIR] [--csv]\n"
    "\n"
    "Writes the records of the database named DATABASE as comma-separated values (RFC 4180),\n"
    "a header line and a line per record, as 'hotsync show DATABASE --csv' does.\n"
    "\n"
    "Options:\n"
    "  --handheld DIR  the handheld image (default: HOME/handheld)\n"
    "  --csv           comma-separated values (the only format, and the default)\n";

}  // namespace

int RunExport(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit = ReadCommandLine(args, {{"--handheld", true}, {"--csv", false}}, 1,
                                                kCommand, kUsage, io, &line)) {
    return *exit;
  }
  if (line.positionals.empty()) return UsageError(io, kCommand, "which DATABASE to export?");
  // The options are show's own: the database is a positional after "--", so that a name that
  // begins with a dash stays a name.
  std::vector<std::string> show = {"--csv"};
  if (line.Has("--handheld")) show.insert(show.end(), {"--handheld", line.Value("--handheld")});
  show.insert(show.end(), {"--", line.positionals[0]});
  return RunShow(global, show, io);
}

}  // namespace hotsync::program
