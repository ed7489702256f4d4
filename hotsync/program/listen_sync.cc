// hotsync sync --listen: one Network HotSync with a handheld that connects over TCP.
#include "hotsync/program/listen_sync.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <type_traits>

#include "host/host_records.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/netsync/dlp_backend.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/tcp_transport.h"
#include "hotsync/program/list_file_texts.h"
#include "hotsync/program/sync_log.h"
#include "hotsync/program/sync_start.h"
#include "hotsync/program/sync_summary.h"
#include "hotsync/services/home.h"
#include "platform/env.h"

namespace hotsync::program {
namespace {

using netsync::DlpBackend;
using netsync::LinkFailure;
using vornsync::Status;

constexpr char kCommand[] = "sync";
constexpr char kDefaultTimeout[] = "30";
// The wait for the handheld to connect is this many answer timeouts: the user may still have to
// walk to the handheld and start its synchronization.
constexpr int kConnectWaits = 10;
constexpr uint64_t kMaxUserFileBytes = 64 * 1024;
// The most database-list entries read a call while looking for the conduit's first database.
constexpr uint16_t kListPage = 100;

// Bytes below 0x20, 0x7F and '%' as %XX, so that a name is one line of the file.
std::string EscapeName(const std::string& name) {
  std::string text;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      text += escaped;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool UnescapeName(const std::string& text, std::string* name) {
  name->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *name += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number > 0xFFFFFFFFu) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

// A new id, not 0: of this desktop (given to the handheld as the last desktop it synchronized
// with), or of a handheld's user.
uint32_t NewId() {
  std::random_device device;
  uint32_t id = device() ^ static_cast<uint32_t>(
                               std::chrono::steady_clock::now().time_since_epoch().count());
  return id == 0 ? 1 : id;
}

// The host's clock as the handheld keeps its own: local time, without a zone.
netsync::DlpDate LocalDate() {
  std::time_t now = std::time(nullptr);
  netsync::DlpDate date;
  if (const std::tm* local = std::localtime(&now); local != nullptr) {
    date.year = static_cast<uint16_t>(local->tm_year + 1900);
    date.month = static_cast<uint8_t>(local->tm_mon + 1);
    date.day = static_cast<uint8_t>(local->tm_mday);
    date.hour = static_cast<uint8_t>(local->tm_hour);
    date.minute = static_cast<uint8_t>(local->tm_min);
    date.second = static_cast<uint8_t>(std::min(local->tm_sec, 59));
  }
  return date;
}

bool TimedOut(const Status& status) {
  return status.message().find("timed out") != std::string::npos;
}

// Everything one Network HotSync needs once the handheld is connected.
class ListenedSync {
 public:
  ListenedSync(ProgramIo io, netsync::DesktopLink* link, std::string timeoutText)
      : io_(io), backend_(link), timeoutText_(std::move(timeoutText)) {}

  DlpBackend& backend() { return backend_; }

  // Why the connection was lost, for the user; names the wait that gave up.
  int Lost() {
    std::string message;
    switch (backend_.failure()) {
      case LinkFailure::kTimedOut:
        message = "the handheld did not answer within " + timeoutText_ + ": ";
        break;
      case LinkFailure::kUnreadable:
        message = "the connection with the handheld was dropped: ";
        break;
      default:
        message = "the handheld went away: ";
        break;
    }
    return Fail(io_, kExitImageNotWritten, message + TerminalText(backend_.failureText()));
  }

  // Sends the request; with typed, decodes the answer into it. An error answer is Invalid with
  // the handheld's reason; a lost connection an IoError or Corrupt.
  template <typename Answer>
  Status Ask(const netsync::DlpRequest& request, Answer* typed) {
    netsync::DlpAnswer answer;
    Status status = backend_.Exchange(request, &answer);
    if (!status.ok()) return status;
    if (answer.error != 0) {
      return Status::Invalid("the handheld could not " + netsync::DlpFunctionName(answer.function) +
                             ": " + netsync::DlpErrorText(answer.error));
    }
    if constexpr (std::is_same_v<Answer, std::nullptr_t>) {
      return Status::Ok();
    } else {
      status = netsync::DecodeAnswer(answer, typed);
      if (!status.ok()) {
        // The answer came but cannot be read: nothing later can be trusted.
        backend_.Unreadable(status, answer.function);
        return Status::Corrupt(status.message());
      }
      return Status::Ok();
    }
  }

  template <typename Request>
  Status Tell(const Request& request) {
    netsync::DlpRequest dlp;
    if (Status encoded = netsync::EncodeRequest(request, &dlp); !encoded.ok()) return encoded;
    return Ask<std::nullptr_t>(dlp, nullptr);
  }

  // Ends the handheld's synchronization, unless the connection is lost.
  void End(uint16_t status) {
    if (backend_.connected()) Tell(netsync::EndOfSyncRequest{status});
  }

  // What to do when a request of the program's own failed: the exit status, with the message
  // written. The handheld's synchronization is ended with an error status when it is still
  // there.
  int Failed(const Status& status) {
    if (!backend_.connected()) return Lost();
    End(netsync::kEndOfSyncOther);
    return Fail(io_, kExitImageNotWritten, TerminalText(status.message()));
  }

 private:
  ProgramIo io_;
  DlpBackend backend_;
  std::string timeoutText_;
};

}  // namespace

bool IsListenSync(const CommandLine& line) {
  for (const OptionSpec& option : kListenOptions) {
    if (line.Has(option.name)) return true;
  }
  return false;
}

bool ParseTimeout(const std::string& text, std::chrono::milliseconds* timeout) {
  // Digits, and at most three after a point.
  uint64_t whole = 0;
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 6) {
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    ++i;
  }
  if (i == 0) return false;
  uint64_t millis = whole * 1000;
  if (i < text.size()) {
    if (text[i] != '.' || i + 1 == text.size() || text.size() - i - 1 > 3) return false;
    uint64_t scale = 100;
    for (++i; i < text.size(); ++i, scale /= 10) {
      if (text[i] < '0' || text[i] > '9') return false;
      millis += static_cast<uint64_t>(text[i] - '0') * scale;
    }
  }
  if (millis == 0 || millis > 24ull * 3600 * 1000) return false;
  *timeout = std::chrono::milliseconds(millis);
  return true;
}

vornsync::Status LoadRecordedUser(const std::string& path, RecordedUser* user, bool* found) {
  *user = RecordedUser();
  *found = false;
  std::vector<uint8_t> bytes;
  Status read = vornsync::platform::CurrentEnv()->ReadWholeFile(path, kMaxUserFileBytes, &bytes);
  if (read.IsNotFound()) return Status::Ok();
  if (!read.ok()) return read.WithContext("cannot read " + TerminalText(path) + ": ");
  RecordedUser loaded;
  Status parsed = ForEachKeyValueLine(
      std::string(bytes.begin(), bytes.end()), [&](int number, const std::string& line) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        bool ok = false;
        if (key == "name") ok = UnescapeName(value, &loaded.name);
        if (key == "user-id") ok = ParseNumber(value, &loaded.userId);
        if (key == "desktop-id") ok = ParseNumber(value, &loaded.desktopId);
        if (!ok) {
          return Status::Corrupt("the file " + TerminalText(path) + " cannot be read: line " +
                                 std::to_string(number) +
                                 " is not \"name NAME\", \"user-id N\" or \"desktop-id N\"");
        }
        return Status::Ok();
      });
  if (!parsed.ok()) return parsed;
  *user = loaded;
  *found = true;
  return Status::Ok();
}

vornsync::Status SaveRecordedUser(const std::string& path, const RecordedUser& user) {
  const std::string text =
      "# The handheld user that hotsync sync --listen synchronizes with this home, and the id\n"
      "# this desktop gives the handheld. Another user is refused unless --accept-user.\n"
      "name " + EscapeName(user.name) + "\n" +
      "user-id " + std::to_string(user.userId) + "\n" +
      "desktop-id " + std::to_string(user.desktopId) + "\n";
  const std::filesystem::path file(path);
  Status written = vornsync::platform::CurrentEnv()->WriteFileAtomically(
      file.parent_path().string(), file.filename().string(), text,
      vornsync::platform::WriteMode::kReplace);
  return written.WithContext("cannot write " + TerminalText(path) + ": ");
}

int RunListenSync(const GlobalOptions& global, const CommandLine& line, int32_t syncType,
                  bool typeGiven, ProgramIo io) {
  if (!line.Has("--listen")) {
    return UsageError(io, kCommand, "--timeout and --accept-user go with --listen");
  }
  for (const char* other : {"--handheld", "--create", "--dry-run"}) {
    if (line.Has(other)) {
      return UsageError(io, kCommand,
                        std::string("--listen and ") + other + " cannot be given together");
    }
  }
  netsync::TcpAddress address;
  if (Status parsed = netsync::ParseTcpAddress(line.Value("--listen"), netsync::kNetSyncPort,
                                               &address);
      !parsed.ok()) {
    return UsageError(io, kCommand,
                      "--listen takes ADDRESS[:PORT] or any[:PORT], not \"" +
                          TerminalText(line.Value("--listen")) + "\": " + parsed.message());
  }
  if (address.host == "any") address.host = "0.0.0.0";
  const std::string timeoutText = line.Value("--timeout", kDefaultTimeout);
  std::chrono::milliseconds timeout;
  if (!ParseTimeout(timeoutText, &timeout)) {
    return UsageError(io, kCommand,
                      "--timeout takes a number of seconds above 0 (at most a day), not \"" +
                          TerminalText(timeoutText) + "\"");
  }

  std::string home;
  if (Status prepared = PrepareHome(global, false, &home); !prepared.ok()) {
    return Fail(io, kExitCannotLoad, prepared.message());
  }
  HomePaths paths{home};
  const std::string desktop = line.Value("--desktop", paths.desktop());
  std::string desktopFolder;
  if (int status = CheckDesktopFolder(desktop, &desktopFolder, io); status != kExitSuccess) {
    return status;
  }
  ConduitSetup setup;
  if (int status = StartSynchronization(paths, desktop, line, ImageToSync{}, typeGiven,
                                        &syncType, io, &setup);
      status != kExitSuccess) {
    return status;
  }
  ProgramState& state = setup.state;
  SyncProperties properties;
  std::memset(&properties, 0, sizeof properties);

  // One handheld: the listener closes once it has connected.
  std::unique_ptr<netsync::Transport> connection;
  {
    std::unique_ptr<netsync::TcpListener> listener;
    if (Status listening = netsync::ListenTcp(address.host, address.port, &listener);
        !listening.ok()) {
      return Fail(io, kExitCannotLoad, TerminalText(listening.message()));
    }
    const std::string host = address.host.find(':') == std::string::npos
                                 ? address.host
                                 : "[" + address.host + "]";  // an IPv6 address
    const std::string where = TerminalText(host) + ":" + std::to_string(listener->port());
    io.err << "hotsync: listening on " << where << "\n" << std::flush;
    Status accepted =
        listener->Accept(netsync::DeadlineIn(timeout * kConnectWaits), &connection);
    if (!accepted.ok()) {
      return Fail(io, kExitImageNotWritten,
                  TimedOut(accepted)
                      ? "no handheld connected to " + where + " within " +
                            std::to_string(timeout.count() * kConnectWaits / 1000) + " s"
                      : TerminalText(accepted.message()));
    }
  }
  netsync::DesktopLink link(connection.get(), {timeout, netsync::kMaxPayloadSize});
  if (Status opened = netsync::OpenAsDesktop(&link); !opened.ok()) {
    connection->Close();
    return Fail(io, kExitImageNotWritten,
                (TimedOut(opened) ? "the handheld did not answer within " + timeoutText + " s: "
                                  : "the handheld went away: ") +
                    TerminalText(opened.message()));
  }
  ListenedSync sync(io, &link, timeoutText + " s");
  DlpBackend& backend = sync.backend();

  netsync::ReadSysInfoAnswer system;
  netsync::DlpRequest sysInfo;
  netsync::EncodeRequest(netsync::ReadSysInfoRequest{}, &sysInfo);
  if (Status asked = sync.Ask(sysInfo, &system); !asked.ok()) return sync.Failed(asked);
  netsync::ReadUserInfoAnswer user;
  if (Status asked = sync.Ask(netsync::BareRequest(netsync::kDlpReadUserInfo), &user);
      !asked.ok()) {
    return sync.Failed(asked);
  }
  io.err << "hotsync: handheld user: \"" << TerminalText(user.userName) << "\" (id "
         << user.userId << ")";
  if (system.hasVersions) {
    io.err << ", Desktop Link " << system.dlpMajor << "." << system.dlpMinor;
  }
  io.err << "\n";

  // The user: the first handheld's is recorded in the home; another is refused unless accepted.
  const std::string userPath =
      vornsync::platform::CurrentEnv()->JoinPath(home, kHandheldUserFileName);
  RecordedUser recorded;
  bool found = false;
  if (Status loaded = LoadRecordedUser(userPath, &recorded, &found); !loaded.ok()) {
    sync.End(netsync::kEndOfSyncOther);
    return Fail(io, kExitCannotLoad, loaded.message());
  }
  // A handheld that was never given a user id (0) gets one, as a desktop gives it: the
  // recorded user's when the names agree (the id of an earlier synchronization did not reach
  // it), else a new one. It is written to the handheld at the end.
  const bool withoutId = user.userId == 0;
  const bool sameUser = found && recorded.name == user.userName &&
                        (recorded.userId == user.userId || withoutId);
  if (found && !sameUser) {
    if (!line.Has("--accept-user")) {
      sync.End(netsync::kEndOfSyncOther);
      return Fail(io, kExitFailed,
                  "the handheld's user is \"" + TerminalText(user.userName) + "\" (id " +
                      std::to_string(user.userId) + "), not \"" + TerminalText(recorded.name) +
                      "\" (id " + std::to_string(recorded.userId) +
                      "), whose handheld this home synchronizes; nothing was synchronized (give "
                      "--accept-user to synchronize this handheld and record its user)");
    }
    io.err << "hotsync: accepting the handheld of \"" << TerminalText(user.userName)
           << "\" instead of \"" << TerminalText(recorded.name) << "\", recorded from now on\n";
  }
  if (!sameUser) {
    recorded.name = user.userName;
    recorded.userId = withoutId ? NewId() : user.userId;
    if (recorded.desktopId == 0) recorded.desktopId = NewId();
    if (Status saved = SaveRecordedUser(userPath, recorded); !saved.ok()) {
      sync.End(netsync::kEndOfSyncOther);
      return Fail(io, kExitFailed, saved.message());
    }
  }

  // The conduit's session on the handheld (it shows the conduit at work).
  if (Status asked = sync.Ask<std::nullptr_t>(netsync::BareRequest(netsync::kDlpOpenConduit),
                                              nullptr);
      !asked.ok()) {
    return sync.Failed(asked);
  }

  // The first database of the conduit's registered creator, in the handheld's list order.
  std::string firstDatabase;
  int32_t databaseCount = 0;
  const uint32_t creator = CodeNumber(setup.registry.entry.creator);
  {
    std::vector<SmDatabaseListEntry> page(kListPage);
    uint32_t start = 0;
    while (start <= 0xFFFF) {
      uint16_t count = kListPage;
      int32_t listed =
          backend.ReadDatabaseList(0, static_cast<uint16_t>(start), 1, page.data(), &count);
      if (!backend.connected()) return sync.Lost();
      if (listed != 0) break;
      for (uint16_t i = 0; i < count; ++i) {
        if (firstDatabase.empty() && creator != 0 && page[i].creator == creator) {
          firstDatabase = page[i].name;
        }
      }
      databaseCount += count;
      if (count < kListPage) break;
      start += count;
    }
  }

  // The log file is created only once the handheld is there and accepted.
  SyncLog syncLog(io);
  if (Status opened = syncLog.Create(line.Value("--log")); !opened.ok()) {
    sync.End(netsync::kEndOfSyncOther);
    return UsageError(io, kCommand,
                      "cannot create the log file " + TerminalText(syncLog.path()) + ": " +
                          opened.message());
  }

  properties.syncType = syncType;
  std::memcpy(properties.desktopFolder, desktopFolder.data(), desktopFolder.size());
  // The properties record names the handheld's user, as a desktop's host does.
  std::memcpy(properties.userName, user.userName.data(),
              std::min(user.userName.size(), sizeof properties.userName - 1));
  properties.firstDatabase = firstDatabase.c_str();
  properties.databaseCount = databaseCount;
  vornsync::platform::SetProcessVariable("VORNSYNC_REGISTRY", AbsolutePath(setup.registry.path));

  int32_t result;
  std::vector<LogLine> log;
  ListFileTexts listFileTexts;
  {
    HostSession session(&backend);
    session.SetLogListener([&syncLog, &listFileTexts](const LogLine& logLine) noexcept {
      syncLog.Write(logLine);
      listFileTexts.See(logLine);
    });
    result = setup.conduit->OpenConduit(nullptr, &properties);
    log = session.log();
  }  // the session closes every database the conduit left open

  io.err << "hotsync: list files read: " << TerminalText(ListFilesRead(log)) << "\n";
  if (const std::string note = listFileTexts.Note(); !note.empty()) {
    io.err << "hotsync: " << TerminalText(note) << "\n";
  }

  // The handheld's own log gets the conduit's, in one entry at the end of its work; then the
  // handheld learns that this desktop synchronized it now, and the synchronization ends.
  if (backend.connected() && !log.empty()) {
    std::string text;
    for (const LogLine& logLine : log) text += logLine.text + "\n";
    if (Status told = sync.Tell(netsync::AddSyncLogEntryRequest{text});
        !told.ok() && backend.connected()) {
      io.err << "hotsync: " << TerminalText(told.message()) << "\n";
    }
  }
  if (backend.connected()) {
    netsync::WriteUserInfoRequest written;
    written.userId = withoutId ? recorded.userId : user.userId;
    written.viewerId = user.viewerId;
    written.lastSyncPc = recorded.desktopId;
    written.lastSync = LocalDate();
    written.changed = static_cast<uint8_t>(
        netsync::kUserInfoLastSyncPc | netsync::kUserInfoLastSyncDate |
        (withoutId ? netsync::kUserInfoUserId : 0));
    written.userName = user.userName;
    if (Status told = sync.Tell(written); !told.ok() && backend.connected()) {
      io.err << "hotsync: " << TerminalText(told.message()) << "\n";
    }
  }
  if (backend.connected()) {
    const uint16_t end = result == 0 ? netsync::kEndOfSyncNormal : netsync::kEndOfSyncOther;
    if (Status told = sync.Tell(netsync::EndOfSyncRequest{end});
        !told.ok() && backend.connected()) {
      io.err << "hotsync: " << TerminalText(told.message()) << "\n";
    }
  }
  const bool lost = !backend.connected();
  connection->Close();

  const SyncSummary summary = Summarize(log, {});
  syncLog.WriteSummary(summary);
  int status = lost ? sync.Lost() : SyncExitStatus(result, summary, line.Has("--strict"));
  status = EndSync(io, result, status, typeGiven, paths, &state, &syncLog);
  return status;
}

}  // namespace hotsync::program
