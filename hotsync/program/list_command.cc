// hotsync list: the databases of the handheld image.
#include <iostream>
#include <ostream>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/show_output.h"
#include "hotsync/store/image_store.h"

namespace hotsync::program {
namespace {

// Prints the databases of a handheld image as a table or a JSON document. RunList opens the image
// through OpenImageToRead, which the show command shares, and turns the databases and their file
// names into rows that both output forms are made from. On failure the helper returns null with
// the exit status set and the message written; on success it leaves the status alone, so the
// caller must initialize it.
constexpr char kCommand[] = "list";

constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] list [--handheld DIR] [--json] [--wide]\n"
    "\n"
    "Lists the databases of the handheld image: name, type, creator, version, number of\n"
    "records (or resources), attributes and file. The table fits the terminal's width\n"
    "($COLUMNS when set): longer texts are cut and end with \"\xe2\x80\xa6\".\n"
    "\n"
    "Options:\n"
    "  --handheld DIR  the handheld image (default: HOME/handheld)\n"
    "  --json          the databases as one JSON document, with their times and numbers\n"
    "  --wide          the table shows every text whole, whatever the width\n";

}  // namespace

// Opens the image for list and show, to read it alone: it must exist (these commands never
// create one), and a synchronization may hold it meanwhile.
std::unique_ptr<store::ImageStore> OpenImageToRead(const GlobalOptions& global,
                                                   const CommandLine& line, ProgramIo io,
                                                   std::string* directory, int* status) {
  *directory = line.Value("--handheld");
  if (directory->empty()) {
    std::string home;
    if (vornsync::Status prepared = PrepareHome(global, false, &home); !prepared.ok()) {
      *status = Fail(io, kExitCannotLoad, prepared.message());
      return nullptr;
    }
    *directory = services::HomePaths{home}.handheld();
  }
  if (!services::IsDirectory(*directory)) {
    *status = NoImageAt(io, *directory);
    return nullptr;
  }
  std::unique_ptr<store::ImageStore> store;
  if (vornsync::Status opened = store::ImageStore::OpenForReading(*directory, &store);
      !opened.ok()) {
    *status = Fail(io, kExitCannotLoad, description::TerminalText(opened.message()));
    return nullptr;
  }
  for (const std::string& problem : store->problems()) {
    io.err << "hotsync: a malformed file of the handheld image: "
           << description::TerminalText(problem) << "\n";
  }
  return store;
}

int RunList(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit =
          ReadCommandLine(args, {{"--handheld", true}, {"--json", false}, {"--wide", false}}, 0,
                          kCommand, kUsage, io, &line)) {
    return *exit;
  }
  std::string directory;
  int status = kExitSuccess;
  std::unique_ptr<store::ImageStore> store = OpenImageToRead(global, line, io, &directory, &status);
  if (store == nullptr) return status;

  // The headers and record counts alone, read when the image was opened: no database file is
  // read beyond its header and record list.
  const std::vector<store::Store::Listing> databases = store->Catalog();
  std::vector<std::string> files;
  for (const store::Store::Listing& listing : databases) {
    files.push_back(FileName(store->FileOf(listing.database->name)));
  }
  FieldRows rows = DatabaseRows(databases, files);
  if (line.Has("--json")) {
    Json document = Json::object();
    document["schema"] = kJsonSchema;
    document["image"] = description::PathText(directory);
    document["databases"] = JsonOf(rows);
    io.out << JsonDocumentText(document);
    return kExitSuccess;
  }
  if (databases.empty()) {
    io.out << "The handheld image " << description::PathText(directory) << " holds no databases.\n";
    return kExitSuccess;
  }
  io.out << TableOf(rows).Render("", TableWidth(line.Has("--wide"), &io.out == &std::cout));
  return kExitSuccess;
}

}  // namespace hotsync::program
