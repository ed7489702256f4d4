// hotsync sync: one synchronization of the handheld image with the desktop folder.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/dry_run.h"
#include "hotsync/program/list_file_texts.h"
#include "hotsync/program/listen_sync.h"
#include "hotsync/program/sync_log.h"
#include "hotsync/program/sync_start.h"
#include "hotsync/program/sync_summary.h"
#include "hotsync/program/typed_folders.h"
#include "hotsync/services/program_state.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/image_store.h"
#include "platform/env.h"

namespace hotsync::program {
namespace {

constexpr char kCommand[] = "sync";

constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] sync [OPTIONS]\n"
    "\n"
    "Runs one synchronization: loads the conduit, opens and locks the handheld image and\n"
    "calls the conduit. The log is shown line by line as the conduit writes it. With\n"
    "--listen, the handheld is one that connects over the network instead of an image.\n"
    "\n"
    "Options:\n"
    "  --handheld DIR   the handheld image: a directory of Palm database files\n"
    "                   (default: HOME/handheld, created when missing)\n"
    "  --create         make a new handheld image when the folder of --handheld does not\n"
    "                   exist, and the folder of --home (without it, either missing\n"
    "                   folder is refused)\n"
    "  --desktop DIR    the user's desktop folder (default: HOME/desktop); a folder that\n"
    "                   does not exist is refused\n"
    "  --registry FILE  the registry file that the conduit reads its settings from\n"
    "                   (default: HOME/registry.reg; created with the conduit registered\n"
    "                   when missing)\n"
    "  --conduit LIB    the conduit library (default: the \"Conduit\" of the conduit's\n"
    "                   registry entry, else the library installed beside the program)\n"
    "  --type TYPE      fast, slow, handheld (handheld overwrites desktop), desktop\n"
    "                   (desktop overwrites handheld), nothing, or a number (default: the\n"
    "                   type chosen with configure, else fast)\n"
    "  --log FILE       also write the log to FILE as JSON Lines:\n"
    "                   {\"activity\": -1, \"text\": \"...\"}, one object per line; after a\n"
    "                   synchronization with errors, a last line\n"
    "                   {\"summary\": {\"errorLines\": N, \"unwrittenFiles\": M}}\n"
    "  --strict         exit with status 5 when the conduit logged an error\n"
    "  --dry-run        synchronize copies of what the synchronization can touch (the\n"
    "                   image's databases, the list files, the output folder's names, the\n"
    "                   registry file and the state) in a private folder of the system's\n"
    "                   temporary folder, show the log and the changes it would make, and\n"
    "                   change nothing (not with --log); ended by SIGINT, SIGTERM or\n"
    "                   SIGHUP, it removes the copies and ends by that signal\n"
    "  --listen ADDR[:PORT]\n"
    "                   Network HotSync: wait on TCP (port 14238 unless given; ADDR any\n"
    "                   for every interface) for one handheld and synchronize it over the\n"
    "                   connection (not with --handheld, --create or --dry-run); stderr\n"
    "                   says \"hotsync: listening on ADDR:PORT\"\n"
    "  --timeout S      with --listen: how long to wait for each answer of the handheld\n"
    "                   (default 30 seconds); the wait for the handheld to connect is ten\n"
    "                   times as long\n"
    "  --accept-user    with --listen: synchronize a handheld that is not the user the home\n"
    "                   is bound to (HOME/handheld-user.txt, written when the first Network\n"
    "                   HotSync completed): one of another user id or name, without a user\n"
    "                   id, or whose password changed; and bind the home to its user\n"
    "  --allow ADDR[,ADDR...]\n"
    "                   with --listen: take connections only from these IPv4 or IPv6\n"
    "                   addresses; others are closed at once (recommended with --listen any)\n"
    "  --session-timeout S\n"
    "                   with --listen: how long one synchronization may last (default\n"
    "                   43200 seconds, 12 hours)\n"
    "  --max-bytes N    with --listen: the most bytes the handheld may send in one\n"
    "                   synchronization; K, M or G for KiB, MiB or GiB (default 16G)\n"
    "\n"
    "Before the conduit runs, stderr shows the synchronization type and where it comes\n"
    "from, the handheld image and the desktop folder; afterwards, the list files that\n"
    "were read, and how many characters that Windows-1252 lacks list files saved as\n"
    "UTF-16 or UTF-8 held (read as \"?\"). A synchronization with errors ends with one\n"
    "line on stderr that counts the error lines of the log (also the complaints about\n"
    "list files) and the files of the handheld image that could not be written.\n"
    "\n"
    "One synchronization of a home and of a desktop folder runs at a time: each locks\n"
    "both (HOME/.hotsync-home.lock, DIR/.hotsync-desktop.lock) for its whole run, and a\n"
    "second is refused, naming the folder and the process that holds it.\n"
    "\n"
    "Exit status: the conduit's result (0, or 1 when it failed); 2 for a usage error; 3\n"
    "when the conduit cannot be loaded, the handheld image or registry cannot be read,\n"
    "or another synchronization holds the home or the desktop folder; 4 when the\n"
    "handheld image could not be written (whatever the conduit returned); 5\n"
    "with --strict when the conduit logged an error. With --listen: 3 when the program\n"
    "cannot listen; 4 when no handheld connected in time or the handheld went away, did\n"
    "not answer in time, refused a request or reached a limit of the session; 1 when its\n"
    "user is refused; 6 when the synchronization was cancelled on the handheld. A peer\n"
    "that sends no handheld's opening and user within the timeout, or one that --allow\n"
    "does not name, is closed and the wait goes on.\n";

// RunSync calls this before OpenConduit, because the conduit runs inside this process and has to
// find the registry path already in the environment.
void SetRegistryVariable(const std::string& path) {
  vornsync::platform::SetProcessVariable("VORNSYNC_REGISTRY", path);
}

// What a synchronization of the image has set up, passed from step to step.
struct ImageSync {
  const CommandLine* line = nullptr;
  ProgramIo* io = nullptr;
  std::string handheld;       // the image's folder
  std::string desktop;        // the user's desktop folder, as given
  std::string desktopFolder;  // as the conduit gets it
  bool typeGiven = false;
  int32_t syncType = 0;
  ConduitSetup setup;
  SyncLocks locks;  // held until the synchronization ends
  std::unique_ptr<store::ImageStore> store;
};

// Opens (and locks) the image, then creates the log file: only once the image is ours, so
// that a synchronization that is refused never truncates the log of the one in progress. Says
// what was skipped or mended as the image was read. kExitSuccess to go on, else the exit
// status (said).
int OpenImageAndLog(ImageSync* sync, SyncLog* syncLog) {
  ProgramIo& io = *sync->io;
  if (vornsync::Status opened = store::ImageStore::Open(sync->handheld, &sync->store);
      !opened.ok()) {
    return Fail(io, kExitCannotLoad, description::TerminalText(opened.message()));
  }
  if (vornsync::Status opened = syncLog->Create(sync->line->Value("--log")); !opened.ok()) {
    return UsageError(io, kCommand,
                      "cannot create the log file " + description::TerminalText(syncLog->path()) +
                          ": " + opened.message());
  }
  for (const std::string& problem : sync->store->problems()) {
    io.err << "hotsync: skipped a malformed file of the handheld image (left as it is): "
           << description::TerminalText(problem) << "\n";
  }
  for (const std::string& notice : sync->store->notices()) {
    io.err << "hotsync: mended as read: " << description::TerminalText(notice) << "\n";
  }
  return kExitSuccess;
}

// The properties the conduit is opened with. firstDatabase (which the properties point into)
// gets the first database of the conduit's registered creator, in the store's listing order.
void FillProperties(const ImageSync& sync, std::string* firstDatabase, SyncProperties* properties) {
  std::memset(properties, 0, sizeof *properties);
  uint32_t creator = CodeNumber(sync.setup.registry.entry.creator);
  // From the header fields: no database's records are read before the conduit asks for them.
  const std::vector<hotsync::store::Store::Listing> databases = sync.store->Catalog();
  for (const hotsync::store::Store::Listing& listing : databases) {
    if (creator != 0 && listing.database->creator == creator) {
      *firstDatabase = listing.database->name;
      break;
    }
  }
  properties->syncType = sync.syncType;
  std::memcpy(properties->desktopFolder, sync.desktopFolder.data(), sync.desktopFolder.size());
  CopyUserName(properties->userName);
  properties->firstDatabase = firstDatabase->c_str();
  properties->databaseCount = static_cast<int32_t>(databases.size());
}

// What the conduit's run came to.
struct ConduitRun {
  int32_t result = 0;
  std::vector<session::LogLine> log;
  ListFileTexts listFileTexts;
  std::vector<store::ImageStore::WriteFailure> writeFailures;
};

// Runs the conduit over a session of the image, each log line shown and written as it comes;
// the image is written and unlocked at the end.
void RunConduit(ImageSync* sync, SyncProperties* properties, SyncLog* syncLog, ConduitRun* run) {
  {
    session::HostSession session(sync->store.get());
    syncLog->Listen(&session, &run->listFileTexts);
    run->result = sync->setup.conduit->OpenConduit(nullptr, properties);
    run->log = session.log();
  }  // the session closes, and so writes, every database the conduit left open
  run->writeFailures = sync->store->writeFailures();
  sync->store.reset();  // the image unlocked
}

// Says which list files were read and what could not be written, and ends the synchronization;
// the exit status.
int EndImageSync(ImageSync* sync, const ConduitRun& run, const services::HomePaths& paths,
                 SyncLog* syncLog) {
  ProgramIo& io = *sync->io;
  io.err << "hotsync: list files read: " << description::TerminalText(ListFilesRead(run.log))
         << "\n";
  if (const std::string note = run.listFileTexts.Note(); !note.empty()) {
    io.err << "hotsync: " << description::TerminalText(note) << "\n";
  }
  for (const store::ImageStore::WriteFailure& failure : run.writeFailures) {
    io.err << "hotsync: could not write the handheld image: "
           << description::TerminalText(failure.Describe()) << "\n";
  }
  const SyncSummary summary = Summarize(run.log, run.writeFailures, syncLog->details());
  syncLog->WriteSummary(summary);
  int status = SyncExitStatus(run.result, summary, sync->line->Has("--strict"));
  return EndSync(io, run.result, status, sync->typeGiven, paths, &sync->setup.state, syncLog);
}

// The synchronization of a handheld image (or, with --dry-run, of copies of it).
int RunImageSync(const GlobalOptions& global, const CommandLine& line, int32_t syncType,
                 bool typeGiven, ProgramIo io) {
  std::string home;
  if (vornsync::Status prepared = PrepareHome(global, false, &home); !prepared.ok()) {
    return Fail(io, kExitCannotLoad, prepared.message());
  }
  services::HomePaths paths{home};
  ImageSync sync;
  sync.line = &line;
  sync.io = &io;
  sync.typeGiven = typeGiven;
  sync.syncType = syncType;
  sync.handheld = line.Value("--handheld", paths.handheld());
  sync.desktop = line.Value("--desktop", paths.desktop());
  // A mistyped --handheld must not make a new image, which would take up the list files.
  const bool newImage = !services::Exists(sync.handheld);
  if (newImage && sync.handheld != paths.handheld() && !line.Has("--create")) {
    return Fail(io, kExitUsage,
                "no handheld image at " + description::TerminalText(sync.handheld) +
                    " (give --create to make a new one)");
  }
  if (int status = CheckDesktopFolder(sync.desktop, &sync.desktopFolder, io);
      status != kExitSuccess) {
    return status;
  }
  if (int status = CheckTypedFolders(global, home, line, io); status != kExitSuccess) return status;
  if (line.Has("--dry-run")) {
    return RunDryRun(DryRunRequest{home, sync.handheld, sync.desktop, &line}, io);
  }
  if (int status =
          StartSynchronization(paths, sync.desktop, line, ImageToSync{&sync.handheld, newImage},
                               typeGiven, &sync.syncType, io, &sync.setup, &sync.locks);
      status != kExitSuccess) {
    return status;
  }
  SyncLog syncLog(io);
  if (int status = OpenImageAndLog(&sync, &syncLog); status != kExitSuccess) return status;
  std::string firstDatabase;
  SyncProperties properties;
  FillProperties(sync, &firstDatabase, &properties);
  SetRegistryVariable(services::AbsolutePath(sync.setup.registry.path));
  ConduitRun run;
  RunConduit(&sync, &properties, &syncLog, &run);
  return EndImageSync(&sync, run, paths, &syncLog);
}

}  // namespace

// Where the synchronization type in force comes from, as the user set it.
std::string TypeSource(bool typeGiven, const services::ProgramState& state) {
  if (typeGiven) return "--type";
  if (state.nextType) return "configured for this synchronization only";
  if (state.defaultType) return "configured with configure, for every synchronization";
  return "the default";
}

// The names of the list files that the conduit read whole, from its log: each one it opened
// logs "  Parsing PATH", and one whose reading then failed "  Error reading PATH.".
std::string ListFilesRead(const std::vector<session::LogLine>& log) {
  constexpr std::string_view kParsing = "  Parsing ";
  constexpr std::string_view kErrorReading = "  Error reading ";
  std::vector<std::string> paths;
  for (const session::LogLine& logLine : log) {
    std::string_view text = logLine.text;
    if (text.substr(0, kParsing.size()) == kParsing) {
      paths.emplace_back(text.substr(kParsing.size()));
    } else if (text.substr(0, kErrorReading.size()) == kErrorReading && text.back() == '.') {
      std::string_view path = text.substr(kErrorReading.size());
      path.remove_suffix(1);
      std::erase(paths, std::string(path));
    }
  }
  std::string names;
  for (const std::string& path : paths) {
    size_t slash = path.find_last_of("/\\");
    if (!names.empty()) names += ", ";
    names += slash == std::string::npos ? path : path.substr(slash + 1);
  }
  return names.empty() ? "none" : names;
}

int RunSync(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  std::vector<OptionSpec> options = {
      {"--handheld", true}, {"--desktop", true}, {"--registry", true},
      {"--conduit", true},  {"--type", true},    {"--log", true},
      {"--strict", false},  {"--create", false}, {"--dry-run", false}};
  options.insert(options.end(), std::begin(kListenOptions), std::end(kListenOptions));
  if (std::optional<int> exit = ReadCommandLine(args, options, 0, kCommand, kUsage, io, &line)) {
    return *exit;
  }
  int32_t syncType = 0;
  bool typeGiven = line.Has("--type");
  if (typeGiven && !services::ParseSyncType(line.Value("--type"), &syncType)) {
    return UsageError(io, kCommand,
                      "--type takes fast, slow, handheld, desktop, nothing or a number, not \"" +
                          description::TerminalText(line.Value("--type")) + "\"");
  }
  // Network HotSync: the handheld connects over TCP (listen_sync.cc).
  if (IsListenSync(line)) return RunListenSync(global, line, syncType, typeGiven, io);
  return RunImageSync(global, line, syncType, typeGiven, io);
}

}  // namespace hotsync::program
