// hotsync list: the databases of the handheld image.
#include <ostream>

#include "hotsync/description/attribute_names.h"
#include "hotsync/image_store.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/program/text_table.h"

namespace hotsync::program {
namespace {

constexpr char kCommand[] = "list";

constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] list [--handheld DIR]\n"
    "\n"
    "Lists the databases of the handheld image: name, type, creator, version, number of\n"
    "records (or resources), attributes and file.\n"
    "\n"
    "Options:\n"
    "  --handheld DIR  the handheld image (default: HOME/handheld)\n";

}  // namespace

// Opens the image for list and show, to read it alone: it must exist (these commands never
// create one), and a synchronization may hold it meanwhile.
std::unique_ptr<ImageStore> OpenImageToRead(const GlobalOptions& global, const CommandLine& line,
                                            ProgramIo io, std::string* directory, int* status) {
  *directory = line.Value("--handheld");
  if (directory->empty()) {
    std::string home;
    if (vornsync::Status prepared = PrepareHome(global, false, &home); !prepared.ok()) {
      *status = Fail(io, kExitCannotLoad, prepared.message());
      return nullptr;
    }
    *directory = HomePaths{home}.handheld();
  }
  if (!IsDirectory(*directory)) {
    *status =
        Fail(io, kExitCannotLoad,
             "there is no handheld image at " + TerminalText(*directory) + " (no such directory)");
    return nullptr;
  }
  std::unique_ptr<ImageStore> store;
  if (vornsync::Status opened = ImageStore::OpenForReading(*directory, &store); !opened.ok()) {
    *status = Fail(io, kExitCannotLoad, TerminalText(opened.message()));
    return nullptr;
  }
  for (const std::string& problem : store->problems()) {
    io.err << "hotsync: a malformed file of the handheld image: " << TerminalText(problem) << "\n";
  }
  return store;
}

int RunList(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit =
          ReadCommandLine(args, {{"--handheld", true}}, 0, kCommand, kUsage, io, &line)) {
    return *exit;
  }
  std::string directory;
  int status = kExitSuccess;
  std::unique_ptr<ImageStore> store = OpenImageToRead(global, line, io, &directory, &status);
  if (store == nullptr) return status;

  std::vector<Database*> databases = store->List();
  if (databases.empty()) {
    io.out << "The handheld image " << TerminalText(directory) << " holds no databases.\n";
    return kExitSuccess;
  }
  TextTable table({"Name", "Type", "Creator", "Version", "Records", "Attributes", "File"}, {3, 4});
  for (const Database* database : databases) {
    std::string file = store->FileOf(database->name);
    size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos) file = file.substr(slash + 1);
    size_t count =
        database->isResourceDatabase() ? database->resources.size() : database->records.size();
    std::string attributes = DatabaseAttributesText(database->attributes);
    table.AddRow({TerminalText(database->name), TerminalText(FourCCDisplay(database->type)),
                  TerminalText(FourCCDisplay(database->creator)), std::to_string(database->version),
                  std::to_string(count), attributes.empty() ? "-" : attributes,
                  TerminalText(file)});
  }
  io.out << table.Render();
  return kExitSuccess;
}

}  // namespace hotsync::program
