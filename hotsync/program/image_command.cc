// hotsync image: handheld images from readable descriptions, and descriptions of images.
#include <ostream>

#include "hotsync/description/image_tools.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"

namespace hotsync::program {
namespace {

constexpr char kCommand[] = "image";

constexpr char kUsage[] =
    "Usage: hotsync image build DESCRIPTION DIR\n"
    "       hotsync image dump DIR\n"
    "\n"
    "build  adds the databases of DESCRIPTION (a description file, or a directory whose\n"
    "       *.txt files are read in name order) to the handheld image DIR, which is created\n"
    "       when missing; a database the image holds already is refused\n"
    "dump   writes the canonical description of the handheld image DIR; --no-times leaves\n"
    "       out the databases' creation, modification and backup times\n"
    "\n"
    "The description format is documented in hotsync/description/handheld_description.h;\n"
    "examples/handheld/ holds the demo handheld in it.\n"
    "\n"
    "Exit status: 0 on success; 1 when a description cannot be read or a database not\n"
    "written; 2 for a usage error; 3 when the image cannot be opened.\n";

}  // namespace

int RunImage(const GlobalOptions& /*global*/, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit =
          ReadCommandLine(args, {{"--no-times", false}}, 3, kCommand, kUsage, io, &line)) {
    return *exit;
  }
  const std::vector<std::string>& words = line.positionals;
  if (words.empty()) return UsageError(io, kCommand, "build or dump?");
  if (words[0] == "build") {
    if (words.size() != 3) return UsageError(io, kCommand, "build takes DESCRIPTION and DIR");
    std::vector<database::Database> databases;
    if (vornsync::Status read = description::ReadDescriptions(words[1], &databases); !read.ok()) {
      return Fail(io, kExitFailed, read.message());
    }
    bool opened = false;
    if (vornsync::Status built = description::BuildImage(databases, words[2], &opened);
        !built.ok()) {
      return Fail(io, opened ? kExitFailed : kExitCannotLoad, built.message());
    }
    io.out << "Built " << databases.size() << (databases.size() == 1 ? " database" : " databases")
           << " in " << description::TerminalText(words[2]) << ".\n";
    return kExitSuccess;
  }
  if (words[0] == "dump") {
    if (words.size() != 2) return UsageError(io, kCommand, "dump takes DIR");
    if (!services::IsDirectory(words[1])) {
      return NoImageAt(io, words[1]);
    }
    std::string description;
    std::vector<std::string> problems;
    if (vornsync::Status described =
            description::DescribeImage(words[1], !line.Has("--no-times"), &description, &problems);
        !described.ok()) {
      return Fail(io, kExitCannotLoad, described.message());
    }
    for (const std::string& problem : problems) {
      io.err << "hotsync: a malformed file of the handheld image: "
             << description::TerminalText(problem) << "\n";
    }
    io.out << description;
    return kExitSuccess;
  }
  return UsageError(
      io, kCommand,
      "unknown image command \"" + description::TerminalText(words[0]) + "\" (build or dump)");
}

}  // namespace hotsync::program
