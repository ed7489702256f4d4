// hotsync handheld serve: a handheld played from a handheld image, connecting to a desktop
// that waits for a Network HotSync.
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "hotsync/description/text_escape.h"
#include "hotsync/netsync/link.h"
#include "hotsync/netsync/played_handheld.h"
#include "hotsync/netsync/tcp_transport.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/services/home.h"
#include "hotsync/store/image_store.h"
#include "util/number_text.h"

namespace hotsync::program {
namespace {

using vornsync::Status;

constexpr char kCommand[] = "handheld";

constexpr char kUsage[] =
    "Usage: hotsync handheld serve DIR --connect HOST[:PORT] [--user NAME] [--timeout S]\n"
    "                              [--session-timeout S]\n"
    "\n"
    "Plays a handheld from the handheld image DIR: connects to a desktop that waits for a\n"
    "Network HotSync at HOST (port 14238 unless PORT is given), as a handheld does, and\n"
    "answers the desktop's requests from the image until the desktop ends the\n"
    "synchronization. The image is locked as a synchronization locks it: while one holds\n"
    "it, serve is refused. A database that the desktop changes is written to its file when\n"
    "the desktop closes it (at the latest when it ends the synchronization), whole and\n"
    "atomically; one still open when the connection is lost is left as it was.\n"
    "\n"
    "The handheld's user (name, id, the last synchronization) is kept in DIR/user.txt and\n"
    "the log of the last synchronization, as the desktop wrote it, in DIR/hotsync-log.txt;\n"
    "the image's databases are only its .pdb and .prc files. stdout shows each line that\n"
    "the desktop logs as it comes, and at the end what happened to each database.\n"
    "\n"
    "Options:\n"
    "  --connect HOST[:PORT]  the desktop to connect to (a name, an IPv4 address, or an\n"
    "                         IPv6 address in brackets)\n"
    "  --user NAME            the user name that the handheld gives (default: the one of\n"
    "                         user.txt, else \"VornSync User\")\n"
    "  --timeout S            how many seconds to wait for the connection and for each\n"
    "                         request of the desktop (default: 30)\n"
    "  --session-timeout S    how many seconds a synchronization may last (default: 3600):\n"
    "                         the desktop's first request after them gets the handheld's\n"
    "                         cancel answer and the connection is closed\n"
    "\n"
    "As a handheld, it keeps only the last 2 KiB of the log, holds at most 1000\n"
    "databases in its RAM (a create past them is refused as memory full), and never\n"
    "writes a database of its ROM (one whose read-only attribute is set).\n"
    "\n"
    "Exit status: 0 when the desktop ended the synchronization; 2 for a usage error; 3\n"
    "when the handheld image cannot be read or is in use; 4 when the connection failed or\n"
    "the desktop went away before the end, the synchronization lasted longer than\n"
    "--session-timeout, or a file of the image could not be written.\n";

constexpr int kDefaultTimeoutSeconds = 30;
constexpr int kMaxTimeoutSeconds = 24 * 60 * 60;
constexpr int kDefaultSessionTimeoutSeconds = 60 * 60;

bool ParseSeconds(const std::string& text, int* seconds) {
  uint64_t value = 0;
  if (!vornsync::ParseDecimal(text, kMaxTimeoutSeconds, &value) || value < 1) return false;
  *seconds = static_cast<int>(value);
  return true;
}

// Gives two digits at least, 5 as "0x05", so that every function text is four characters long. The
// search for repeated functions in RunHandheld relies on this equal length.
std::string FunctionText(uint8_t function) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(function));
  return text;
}

// Writes each line of a log entry (an entry may hold several, and usually ends with one).
void ShowLogEntry(std::ostream& out, const std::string& entry) {
  size_t at = 0;
  while (at < entry.size()) {
    size_t end = entry.find('\n', at);
    if (end == std::string::npos) end = entry.size();
    std::string line = entry.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out << description::TerminalText(line, true) << "\n";
    at = end + 1;
  }
  out << std::flush;
}

// What the command line asks of serve.
struct ServeRequest {
  std::string directory;  // the handheld image
  netsync::TcpAddress address;
  std::chrono::milliseconds timeout{};
  int sessionTimeoutSeconds = kDefaultSessionTimeoutSeconds;
  std::string userName;  // --user, "" for the one of the image's user file
};

// Reads serve's command line; kExitSuccess to go on, else the exit status (said).
int ReadServeRequest(const std::vector<std::string>& args, ProgramIo io, ServeRequest* request) {
  CommandLine line;
  if (std::optional<int> exit = ReadCommandLine(
          args,
          {{"--connect", true}, {"--user", true}, {"--timeout", true}, {"--session-timeout", true}},
          2, kCommand, kUsage, io, &line)) {
    return *exit;
  }
  const std::vector<std::string>& words = line.positionals;
  if (words.empty()) return UsageError(io, kCommand, "serve?");
  if (words[0] != "serve") {
    return UsageError(
        io, kCommand,
        "unknown handheld command \"" + description::TerminalText(words[0]) + "\" (serve)");
  }
  if (words.size() != 2) return UsageError(io, kCommand, "serve takes DIR");
  request->directory = words[1];
  if (!line.Has("--connect")) {
    return UsageError(io, kCommand, "serve needs --connect HOST[:PORT]");
  }
  if (Status parsed = netsync::ParseTcpAddress(line.Value("--connect"), netsync::kNetSyncPort,
                                               &request->address);
      !parsed.ok()) {
    return UsageError(io, kCommand, "--connect: " + description::TerminalText(parsed.message()));
  }
  int timeoutSeconds = kDefaultTimeoutSeconds;
  if (line.Has("--timeout") && !ParseSeconds(line.Value("--timeout"), &timeoutSeconds)) {
    return UsageError(io, kCommand,
                      "--timeout takes a whole number of seconds from 1 to " +
                          std::to_string(kMaxTimeoutSeconds) + ", not \"" +
                          description::TerminalText(line.Value("--timeout")) + "\"");
  }
  request->timeout = std::chrono::seconds(timeoutSeconds);
  if (line.Has("--session-timeout") &&
      !ParseSeconds(line.Value("--session-timeout"), &request->sessionTimeoutSeconds)) {
    return UsageError(io, kCommand,
                      "--session-timeout takes a whole number of seconds from 1 to " +
                          std::to_string(kMaxTimeoutSeconds) + ", not \"" +
                          description::TerminalText(line.Value("--session-timeout")) + "\"");
  }
  request->userName = line.Value("--user");
  return kExitSuccess;
}

// Opens (and locks) the image, saying what was skipped or mended as it was read.
// kExitSuccess to go on, else the exit status (said).
int OpenImage(const std::string& directory, ProgramIo io,
              std::unique_ptr<store::ImageStore>* store) {
  if (!services::IsDirectory(directory)) {
    return NoImageAt(io, directory);
  }
  if (Status opened = store::ImageStore::Open(directory, store); !opened.ok()) {
    return Fail(io, kExitCannotLoad, description::TerminalText(opened.message()));
  }
  for (const std::string& problem : (*store)->problems()) {
    io.err << "hotsync: skipped a malformed file of the handheld image (left as it is): "
           << description::TerminalText(problem) << "\n";
  }
  for (const std::string& notice : (*store)->notices()) {
    io.err << "hotsync: mended as read: " << description::TerminalText(notice) << "\n";
  }
  return kExitSuccess;
}

// What happened to each database, and the functions the desktop asked for that the played
// handheld does not know.
void ShowSessionReport(const netsync::PlayedSessionReport& report, ProgramIo io) {
  if (report.databases.empty()) {
    io.out << "No database changed.\n";
  } else {
    io.out << "Databases:\n";
    for (const auto& [name, events] : report.databases) {
      std::string what;
      for (const std::string& event : events) what += (what.empty() ? "" : ", ") + event;
      io.out << "  " << description::TerminalText(name) << ": " << what << "\n";
    }
  }
  if (!report.unknownFunctions.empty()) {
    std::string functions;
    for (uint8_t function : report.unknownFunctions) {
      if (functions.find(FunctionText(function)) != std::string::npos) continue;
      functions += (functions.empty() ? "" : ", ") + FunctionText(function);
    }
    io.err << "hotsync: the desktop asked for functions the played handheld does not know: "
           << functions << "\n";
  }
}

// Says each file of the image that could not be written; whether there was one.
bool ShowUnwrittenFiles(const store::ImageStore& store, const netsync::PlayedSessionReport& report,
                        ProgramIo io) {
  for (const store::ImageStore::WriteFailure& failure : store.writeFailures()) {
    io.err << "hotsync: could not write the handheld image: "
           << description::TerminalText(failure.Describe()) << "\n";
  }
  for (const std::string& failure : report.fileFailures) {
    io.err << "hotsync: " << description::TerminalText(failure) << "\n";
  }
  return !report.fileFailures.empty() || !store.writeFailures().empty();
}

}  // namespace

int RunHandheld(const GlobalOptions&, const std::vector<std::string>& args, ProgramIo io) {
  ServeRequest request;
  if (int status = ReadServeRequest(args, io, &request); status != kExitSuccess) return status;
  std::unique_ptr<store::ImageStore> store;
  if (int status = OpenImage(request.directory, io, &store); status != kExitSuccess) {
    return status;
  }
  netsync::PlayedHandheldOptions options;
  options.userName = request.userName;
  options.requestTimeout = request.timeout;
  options.sessionLimit = std::chrono::seconds(request.sessionTimeoutSeconds);
  options.desktopHost = request.address.host;
  options.onLogEntry = [&io](const std::string& entry) { ShowLogEntry(io.out, entry); };
  netsync::PlayedHandheld handheld(store.get(), options);
  if (Status loaded = handheld.LoadUser(); !loaded.ok()) {
    return Fail(io, kExitCannotLoad, description::TerminalText(loaded.message()));
  }
  const netsync::TcpAddress& address = request.address;
  const std::string where = address.host + ":" + std::to_string(address.port);
  io.err << "hotsync: handheld image: " << description::PathText(request.directory) << "\n"
         << "hotsync: user: " << description::TerminalText(handheld.user().name) << "\n"
         << "hotsync: connecting to " << description::TerminalText(where) << "\n";

  std::unique_ptr<netsync::Transport> connection;
  if (Status connected = netsync::ConnectTcp(address.host, address.port,
                                             netsync::DeadlineIn(request.timeout), &connection);
      !connected.ok()) {
    return Fail(io, kExitImageNotWritten,
                "cannot connect to the desktop at " + description::TerminalText(where) + ": " +
                    description::TerminalText(connected.message()));
  }
  netsync::HandheldLink link(connection.get(), netsync::LinkOptions{request.timeout});
  const Status served = handheld.Serve(&link);
  connection->Close();
  const netsync::PlayedSessionReport& report = handheld.report();
  ShowSessionReport(report, io);
  const bool unwritten = ShowUnwrittenFiles(*store, report, io);
  if (!served.ok()) {
    return Fail(io, kExitImageNotWritten,
                "the synchronization with the desktop at " + description::TerminalText(where) +
                    " did not end: " + description::TerminalText(served.message()));
  }
  io.out << "The desktop ended the synchronization"
         << (report.endStatus == netsync::kEndOfSyncNormal
                 ? std::string()
                 : " (status " + std::to_string(report.endStatus) + ")")
         << " after " << report.requests << (report.requests == 1 ? " request" : " requests")
         << ".\n";
  return unwritten ? kExitImageNotWritten : kExitSuccess;
}

}  // namespace hotsync::program
