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

}  // namespace

int RunHandheld(const GlobalOptions&, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit = ReadCommandLine(
          args,
          {{"--connect", true},
           {"--user", true},
           {"--timeout", true},
           {"--session-timeout", true}},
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
  const std::string& directory = words[1];
  if (!line.Has("--connect")) {
    return UsageError(io, kCommand, "serve needs --connect HOST[:PORT]");
  }
  netsync::TcpAddress address;
  if (Status parsed =
          netsync::ParseTcpAddress(line.Value("--connect"), netsync::kNetSyncPort, &address);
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
  const std::chrono::milliseconds timeout = std::chrono::seconds(timeoutSeconds);
  int sessionTimeoutSeconds = kDefaultSessionTimeoutSeconds;
  if (line.Has("--session-timeout") &&
      !ParseSeconds(line.Value("--session-timeout"), &sessionTimeoutSeconds)) {
    return UsageError(io, kCommand,
                      "--session-timeout takes a whole number of seconds from 1 to " +
                          std::to_string(kMaxTimeoutSeconds) + ", not \"" +
                          description::TerminalText(line.Value("--session-timeout")) + "\"");
  }

  if (!services::IsDirectory(directory)) {
    return NoImageAt(io, directory);
  }
  std::unique_ptr<store::ImageStore> store;
  if (Status opened = store::ImageStore::Open(directory, &store); !opened.ok()) {
    return Fail(io, kExitCannotLoad, description::TerminalText(opened.message()));
  }
  for (const std::string& problem : store->problems()) {
    io.err << "hotsync: skipped a malformed file of the handheld image (left as it is): "
           << description::TerminalText(problem) << "\n";
  }
  for (const std::string& notice : store->notices()) {
    io.err << "hotsync: mended as read: " << description::TerminalText(notice) << "\n";
  }

  netsync::PlayedHandheldOptions options;
  options.userName = line.Value("--user");
  options.requestTimeout = timeout;
  options.sessionLimit = std::chrono::seconds(sessionTimeoutSeconds);
  options.desktopHost = address.host;
  options.onLogEntry = [&io](const std::string& entry) { ShowLogEntry(io.out, entry); };
  netsync::PlayedHandheld handheld(store.get(), options);
  if (Status loaded = handheld.LoadUser(); !loaded.ok()) {
    return Fail(io, kExitCannotLoad, description::TerminalText(loaded.message()));
  }
  const std::string where = address.host + ":" + std::to_string(address.port);
  io.err << "hotsync: handheld image: " << description::PathText(directory) << "\n"
         << "hotsync: user: " << description::TerminalText(handheld.user().name) << "\n"
         << "hotsync: connecting to " << description::TerminalText(where) << "\n";

  std::unique_ptr<netsync::Transport> connection;
  if (Status connected = netsync::ConnectTcp(address.host, address.port,
                                             netsync::DeadlineIn(timeout), &connection);
      !connected.ok()) {
    return Fail(io, kExitImageNotWritten,
                "cannot connect to the desktop at " + description::TerminalText(where) + ": " +
                    description::TerminalText(connected.message()));
  }
  netsync::HandheldLink link(connection.get(), netsync::LinkOptions{timeout});
  const Status served = handheld.Serve(&link);
  connection->Close();
  const netsync::PlayedSessionReport& report = handheld.report();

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
  bool unwritten = !report.fileFailures.empty() || !store->writeFailures().empty();
  for (const store::ImageStore::WriteFailure& failure : store->writeFailures()) {
    io.err << "hotsync: could not write the handheld image: "
           << description::TerminalText(failure.Describe()) << "\n";
  }
  for (const std::string& failure : report.fileFailures) {
    io.err << "hotsync: " << description::TerminalText(failure) << "\n";
  }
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
