// hotsync sync --listen: one Network HotSync with a handheld that connects over TCP.
#include "hotsync/program/listen_sync.h"
#include "hotsync/program/typed_folders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string_view>
#include <type_traits>

#include "host/host_records.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/netsync/bounded_transport.h"
#include "hotsync/netsync/dlp_backend.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/ip_address.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/tcp_transport.h"
#include "hotsync/program/list_file_texts.h"
#include "hotsync/program/sync_log.h"
#include "hotsync/program/sync_start.h"
#include "hotsync/program/sync_summary.h"
#include "hotsync/services/home.h"
#include "platform/env.h"
#include "util/number_text.h"

namespace hotsync::program {
namespace {

using netsync::DlpBackend;
using netsync::LinkFailure;
using services::kHandheldUserFileName;
using services::LoadRecordedUser;
using services::RecordedUser;
using services::SaveRecordedUser;
using vornsync::Status;

constexpr char kCommand[] = "sync";
constexpr char kDefaultTimeout[] = "30";
// The wait for the handheld to connect is this many answer timeouts: the user may still have to
// walk to the handheld and start its synchronization.
constexpr int kConnectWaits = 10;
// The most database-list entries read a call while looking for the conduit's first database.
constexpr uint16_t kListPage = 100;

// A new id, not 0: of this desktop (given to the handheld as the last desktop it synchronized
// with), or of a handheld's user.
uint32_t NewId() {
  std::random_device device;
  uint32_t id =
      device() ^ static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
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

// Whether two password digests are the same, taking as long whichever byte differs.
bool SameDigest(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return false;
  uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

// What bounds one session, from the command line.
struct SessionLimits {
  std::chrono::milliseconds answerTimeout;
  std::string answerTimeoutText;  // "30 s"
  std::chrono::milliseconds session;
  std::string sessionText;  // "43200 s"
  uint64_t maxBytes = kDefaultMaxSessionBytes;
};

// One connection taken from the listener, from its first byte to its close: the socket, the
// bounds of its session, the Desktop Link over them and the backend that the conduit works
// through.
class ListenedSync {
 public:
  ListenedSync(ProgramIo io, std::unique_ptr<netsync::Transport> socket, std::string peer,
               const SessionLimits& limits)
      : io_(io),
        socket_(std::move(socket)),
        peer_(std::move(peer)),
        limits_(limits),
        bounded_(socket_.get(), netsync::DeadlineIn(limits.session), limits.maxBytes),
        link_(&bounded_, {limits.answerTimeout, netsync::kMaxPayloadSize}),
        backend_(&link_) {}

  DlpBackend& backend() { return backend_; }
  netsync::DesktopLink& link() { return link_; }
  const std::string& peer() const { return peer_; }
  void Close() { socket_->Close(); }

  // Why the connection was lost, for the user: the session's limit that was reached, else the
  // wait that gave up. failure is the status of the call that failed.
  std::string LostText(const Status& failure) const {
    switch (bounded_.limitReached()) {
      case netsync::BoundedTransport::Limit::kDuration:
        return "the synchronization took longer than " + limits_.sessionText +
               ", the most one may take (--session-timeout); it was ended";
      case netsync::BoundedTransport::Limit::kBytes:
        return "the handheld sent more than " + std::to_string(limits_.maxBytes) +
               " bytes, the most one synchronization may bring (--max-bytes); it was ended";
      case netsync::BoundedTransport::Limit::kNone:
        break;
    }
    if (backend_.connected()) {
      // Lost before the backend took over: in the opening.
      return (failure.IsTimedOut()
                  ? "the handheld did not answer within " + limits_.answerTimeoutText + ": "
                  : "the handheld went away: ") +
             description::TerminalText(failure.message());
    }
    switch (backend_.failure()) {
      case LinkFailure::kTimedOut:
        return "the handheld did not answer within " + limits_.answerTimeoutText + ": " +
               description::TerminalText(backend_.failureText());
      case LinkFailure::kUnreadable:
        return "the connection with the handheld was dropped: " +
               description::TerminalText(backend_.failureText());
      case LinkFailure::kCancelled:
        return description::TerminalText(backend_.failureText());
      default:
        return "the handheld went away: " + description::TerminalText(backend_.failureText());
    }
  }
  // The exit status for the session's end, with LostText written: a synchronization cancelled
  // on the handheld has its own.
  int Lost() {
    return Fail(
        io_, backend_.failure() == LinkFailure::kCancelled ? kExitCancelled : kExitImageNotWritten,
        LostText(Status::Ok()));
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
    return Fail(io_, kExitImageNotWritten, description::TerminalText(status.message()));
  }

 private:
  ProgramIo io_;
  std::unique_ptr<netsync::Transport> socket_;
  std::string peer_;
  SessionLimits limits_;
  netsync::BoundedTransport bounded_;
  netsync::DesktopLink link_;
  DlpBackend backend_;
};

// Leads the opening with a peer that connected and reads its system and user information:
// Ok when it is a handheld that gave them. Else why not, for the user, with its
// synchronization ended when it is still there.
Status Admit(ListenedSync* sync, netsync::ReadSysInfoAnswer* system,
             netsync::ReadUserInfoAnswer* user) {
  if (Status opened = netsync::OpenAsDesktop(&sync->link()); !opened.ok()) {
    return Status::IoError(sync->LostText(opened));
  }
  netsync::DlpRequest sysInfo;
  netsync::EncodeRequest(netsync::ReadSysInfoRequest{}, &sysInfo);
  Status asked = sync->Ask(sysInfo, system);
  if (asked.ok()) asked = sync->Ask(netsync::BareRequest(netsync::kDlpReadUserInfo), user);
  if (asked.ok()) return asked;
  if (!sync->backend().connected()) return Status::IoError(sync->LostText(asked));
  sync->End(netsync::kEndOfSyncOther);
  return Status::Invalid(description::TerminalText(asked.message()));
}

// Why the handheld is not the user that the home is bound to (recorded); "" when it is. Names
// and ids only: a password digest is never shown.
std::string NotTheBoundUser(const RecordedUser& recorded, const netsync::ReadUserInfoAnswer& user) {
  const std::string bound = "\"" + description::TerminalText(recorded.name) + "\" (id " +
                            std::to_string(recorded.userId) + ")";
  const std::string given = "\"" + description::TerminalText(user.userName) + "\"";
  if (user.userId == 0) {
    return "the handheld has no user id (it was never synchronized, or it was reset) and gives "
           "the name " +
           given + "; this home synchronizes the handheld of " + bound;
  }
  if (user.userId != recorded.userId || user.userName != recorded.name) {
    return "the handheld's user is " + given + " (id " + std::to_string(user.userId) + "), not " +
           bound + ", whose handheld this home synchronizes";
  }
  if (!SameDigest(user.password, recorded.passwordDigest)) {
    return "the handheld of " + bound +
           (recorded.passwordDigest.empty()
                ? " has a password now, and had none when this home was bound to it"
            : user.password.empty()
                ? " has no password now, and had one when this home was bound to it"
                : " has another password than when this home was bound to it");
  }
  return "";
}

}  // namespace

bool IsListenSync(const CommandLine& line) {
  for (const OptionSpec& option : kListenOptions) {
    if (line.Has(option.name)) return true;
  }
  return false;
}

bool ParseTimeout(const std::string& text, std::chrono::milliseconds* timeout) {
  // At most six digits, and at most three after a point.
  const size_t point = std::min(text.find('.'), text.size());
  const std::string_view whole = std::string_view(text).substr(0, point);
  uint64_t seconds = 0;
  if (whole.size() > 6 || !vornsync::ParseDecimal(whole, &seconds)) return false;
  uint64_t millis = seconds * 1000;
  if (point < text.size()) {
    const std::string_view fraction = std::string_view(text).substr(point + 1);
    uint64_t thousandths = 0;
    if (fraction.size() > 3 || !vornsync::ParseDecimal(fraction, &thousandths)) return false;
    for (size_t digits = fraction.size(); digits < 3; ++digits) thousandths *= 10;
    millis += thousandths;
  }
  if (millis == 0 || millis > 24ull * 3600 * 1000) return false;
  *timeout = std::chrono::milliseconds(millis);
  return true;
}

bool ParseByteCount(const std::string& text, uint64_t* bytes) {
  if (text.empty() || text.size() > 14) return false;
  uint64_t unit = 1;
  std::string digits = text;
  switch (text.back()) {
    case 'K':
      unit = uint64_t{1} << 10;
      break;
    case 'M':
      unit = uint64_t{1} << 20;
      break;
    case 'G':
      unit = uint64_t{1} << 30;
      break;
    default:
      break;
  }
  if (unit != 1) digits.pop_back();
  uint64_t number = 0;
  if (!vornsync::ParseDecimal(digits, &number)) return false;
  constexpr uint64_t kMost = uint64_t{1} << 40;
  if (number == 0 || number > kMost / unit) return false;
  *bytes = number * unit;
  return true;
}

int RunListenSync(const GlobalOptions& global, const CommandLine& line, int32_t syncType,
                  bool typeGiven, ProgramIo io) {
  if (!line.Has("--listen")) {
    for (const OptionSpec& option : kListenOptions) {
      if (line.Has(option.name)) {
        return UsageError(io, kCommand, std::string(option.name) + " goes with --listen");
      }
    }
  }
  for (const char* other : {"--handheld", "--create", "--dry-run"}) {
    if (line.Has(other)) {
      return UsageError(io, kCommand,
                        std::string("--listen and ") + other + " cannot be given together");
    }
  }
  netsync::TcpAddress address;
  if (Status parsed =
          netsync::ParseTcpAddress(line.Value("--listen"), netsync::kNetSyncPort, &address);
      !parsed.ok()) {
    return UsageError(io, kCommand,
                      "--listen takes ADDRESS[:PORT] or any[:PORT], not \"" +
                          description::TerminalText(line.Value("--listen")) +
                          "\": " + parsed.message());
  }
  if (address.host == "any") address.host = "0.0.0.0";
  SessionLimits limits;
  const std::string timeoutText = line.Value("--timeout", kDefaultTimeout);
  if (!ParseTimeout(timeoutText, &limits.answerTimeout)) {
    return UsageError(io, kCommand,
                      "--timeout takes a number of seconds above 0 (at most a day), not \"" +
                          description::TerminalText(timeoutText) + "\"");
  }
  limits.answerTimeoutText = timeoutText + " s";
  const std::string sessionText = line.Value(
      "--session-timeout", std::to_string(std::chrono::seconds(kDefaultSessionTimeout).count()));
  if (!ParseTimeout(sessionText, &limits.session)) {
    return UsageError(io, kCommand,
                      "--session-timeout takes a number of seconds above 0 (at most a day), "
                      "not \"" +
                          description::TerminalText(sessionText) + "\"");
  }
  limits.sessionText = sessionText + " s";
  if (line.Has("--max-bytes") && !ParseByteCount(line.Value("--max-bytes"), &limits.maxBytes)) {
    return UsageError(io, kCommand,
                      "--max-bytes takes a number of bytes above 0, with K, M or G for KiB, MiB "
                      "or GiB (at most 1 TiB), not \"" +
                          description::TerminalText(line.Value("--max-bytes")) + "\"");
  }
  // The peers that may connect; every one without --allow.
  std::vector<netsync::IpAddress> allowed;
  if (line.Has("--allow")) {
    std::vector<std::string> items;
    if (Status split = SplitCommaList("--allow", line.Value("--allow"), &items); !split.ok()) {
      return UsageError(io, kCommand, split.message());
    }
    for (const std::string& item : items) {
      netsync::IpAddress peer;
      if (Status parsed = netsync::ParseIpAddress(item, &peer); !parsed.ok()) {
        return UsageError(io, kCommand, "--allow: " + description::TerminalText(parsed.message()));
      }
      allowed.push_back(peer);
    }
  }

  std::string home;
  if (Status prepared = PrepareHome(global, false, &home); !prepared.ok()) {
    return Fail(io, kExitCannotLoad, prepared.message());
  }
  services::HomePaths paths{home};
  const std::string desktop = line.Value("--desktop", paths.desktop());
  std::string desktopFolder;
  if (int status = CheckDesktopFolder(desktop, &desktopFolder, io); status != kExitSuccess) {
    return status;
  }
  if (int status = CheckTypedFolders(global, home, line, io); status != kExitSuccess) return status;
  ConduitSetup setup;
  SyncLocks locks;  // held until the synchronization ends
  if (int status = StartSynchronization(paths, desktop, line, ImageToSync{}, typeGiven, &syncType,
                                        io, &setup, &locks);
      status != kExitSuccess) {
    return status;
  }
  services::ProgramState& state = setup.state;
  SyncProperties properties;
  std::memset(&properties, 0, sizeof properties);

  // The user the home is bound to, read before anyone may connect.
  const std::string userPath =
      vornsync::platform::CurrentEnv()->JoinPath(home, kHandheldUserFileName);
  RecordedUser recorded;
  bool found = false;
  if (Status loaded = LoadRecordedUser(userPath, &recorded, &found); !loaded.ok()) {
    return Fail(io, kExitCannotLoad, loaded.message());
  }

  // One handheld: connections are taken until one is a handheld that gives its user, and the
  // listener closes then.
  std::unique_ptr<ListenedSync> connected;
  netsync::ReadSysInfoAnswer system;
  netsync::ReadUserInfoAnswer user;
  {
    std::unique_ptr<netsync::TcpListener> listener;
    if (Status listening = netsync::ListenTcp(address.host, address.port, &listener);
        !listening.ok()) {
      return Fail(io, kExitCannotLoad, description::TerminalText(listening.message()));
    }
    const std::string host = address.host.find(':') == std::string::npos
                                 ? address.host
                                 : "[" + address.host + "]";  // an IPv6 address
    const std::string where =
        description::TerminalText(host) + ":" + std::to_string(listener->port());
    io.err << "hotsync: listening on " << where << "\n" << std::flush;
    const netsync::Deadline waitEnds = netsync::DeadlineIn(limits.answerTimeout * kConnectWaits);
    while (connected == nullptr) {
      std::unique_ptr<netsync::Transport> connection;
      std::string peer;
      Status accepted = listener->Accept(waitEnds, &connection, &peer);
      if (!accepted.ok()) {
        return Fail(io, kExitImageNotWritten,
                    accepted.IsTimedOut()
                        ? "no handheld connected to " + where + " within " +
                              std::to_string(limits.answerTimeout.count() * kConnectWaits / 1000) +
                              " s"
                        : description::TerminalText(accepted.message()));
      }
      const std::string peerText =
          peer.empty() ? "an unknown address" : description::TerminalText(peer);
      netsync::IpAddress peerAddress;
      if (!allowed.empty() &&
          (!netsync::ParseIpAddress(peer, &peerAddress).ok() ||
           std::find(allowed.begin(), allowed.end(), peerAddress) == allowed.end())) {
        connection->Close();
        io.err << "hotsync: refused a connection from " << peerText
               << ", which --allow does not name\n"
               << std::flush;
        continue;
      }
      auto candidate = std::make_unique<ListenedSync>(io, std::move(connection), peer, limits);
      if (Status admitted = Admit(candidate.get(), &system, &user); !admitted.ok()) {
        candidate->Close();
        io.err << "hotsync: ignored a connection from " << peerText << ": " << admitted.message()
               << "; still waiting for the handheld\n"
               << std::flush;
        continue;
      }
      connected = std::move(candidate);
    }
  }
  ListenedSync& sync = *connected;
  DlpBackend& backend = sync.backend();
  io.err << "hotsync: handheld user: \"" << description::TerminalText(user.userName) << "\" (id "
         << user.userId << ")";
  if (system.hasVersions) {
    io.err << ", Desktop Link " << system.dlpMajor << "." << system.dlpMinor;
  }
  io.err << "\n";

  // The user: the first handheld's is bound to the home; a handheld that is not the bound user
  // (no id, another id or name, another password) is refused before anything is read from or
  // written to either side, unless accepted.
  if (found) {
    if (const std::string why = NotTheBoundUser(recorded, user); !why.empty()) {
      if (!line.Has("--accept-user")) {
        sync.End(netsync::kEndOfSyncOther);
        sync.Close();
        return Fail(io, kExitFailed,
                    why +
                        "; nothing was synchronized (give --accept-user to synchronize this "
                        "handheld and bind this home to its user)");
      }
      io.err << "hotsync: accepting the handheld of \"" << description::TerminalText(user.userName)
             << "\" instead of \"" << description::TerminalText(recorded.name)
             << "\"; its user is recorded once the synchronization completes\n";
    }
  }
  // The user recorded once the synchronization completes. A handheld that was never given a
  // user id (0) gets one, written to it at the end: the bound user's when it was accepted
  // under that user's name, else a new one.
  const bool withoutId = user.userId == 0;
  RecordedUser next = recorded;
  next.name = user.userName;
  if (!withoutId) {
    next.userId = user.userId;
  } else if (!found || recorded.name != user.userName || recorded.userId == 0) {
    next.userId = NewId();
  }  // else the bound user's id, kept from recorded
  next.passwordDigest = user.password;
  if (next.desktopId == 0) next.desktopId = NewId();

  // The conduit's session on the handheld (it shows the conduit at work).
  if (Status asked =
          sync.Ask<std::nullptr_t>(netsync::BareRequest(netsync::kDlpOpenConduit), nullptr);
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
                      "cannot create the log file " + description::TerminalText(syncLog.path()) +
                          ": " + opened.message());
  }

  properties.syncType = syncType;
  std::memcpy(properties.desktopFolder, desktopFolder.data(), desktopFolder.size());
  // The properties record names the handheld's user, as a desktop's host does.
  std::memcpy(properties.userName, user.userName.data(),
              std::min(user.userName.size(), sizeof properties.userName - 1));
  properties.firstDatabase = firstDatabase.c_str();
  properties.databaseCount = databaseCount;
  vornsync::platform::SetProcessVariable("VORNSYNC_REGISTRY",
                                         services::AbsolutePath(setup.registry.path));

  int32_t result;
  std::vector<session::LogLine> log;
  ListFileTexts listFileTexts;
  {
    session::HostSession session(&backend);
    syncLog.Listen(&session, &listFileTexts);
    result = setup.conduit->OpenConduit(nullptr, &properties);
    log = session.log();
  }  // the session closes every database the conduit left open

  io.err << "hotsync: list files read: " << description::TerminalText(ListFilesRead(log)) << "\n";
  if (const std::string note = listFileTexts.Note(); !note.empty()) {
    io.err << "hotsync: " << description::TerminalText(note) << "\n";
  }

  // The handheld's own log gets the conduit's, in one entry at the end of its work; then the
  // handheld learns that this desktop synchronized it now, and the synchronization ends.
  if (backend.connected() && !log.empty()) {
    std::string text;
    for (const session::LogLine& logLine : log) text += logLine.text + "\n";
    if (Status told = sync.Tell(netsync::AddSyncLogEntryRequest{text});
        !told.ok() && backend.connected()) {
      io.err << "hotsync: " << description::TerminalText(told.message()) << "\n";
    }
  }
  bool userWritten = false;
  if (backend.connected()) {
    netsync::WriteUserInfoRequest written;
    written.userId = next.userId;
    written.viewerId = user.viewerId;
    written.lastSyncPc = next.desktopId;
    written.lastSync = LocalDate();
    written.changed =
        static_cast<uint8_t>(netsync::kUserInfoLastSyncPc | netsync::kUserInfoLastSyncDate |
                             (withoutId ? netsync::kUserInfoUserId : 0));
    written.userName = user.userName;
    Status told = sync.Tell(written);
    userWritten = told.ok();
    if (!told.ok() && backend.connected()) {
      io.err << "hotsync: " << description::TerminalText(told.message()) << "\n";
    }
  }
  bool ended = false;
  if (backend.connected()) {
    const uint16_t end = result == 0 ? netsync::kEndOfSyncNormal : netsync::kEndOfSyncOther;
    Status told = sync.Tell(netsync::EndOfSyncRequest{end});
    ended = told.ok();
    if (!told.ok() && backend.connected()) {
      io.err << "hotsync: " << description::TerminalText(told.message()) << "\n";
    }
  }
  const bool lost = !backend.connected();
  sync.Close();

  // Only a synchronization that completed, in which the handheld took its user (its id, this
  // desktop), binds the home to that user: a connection lost on the way records nothing.
  bool unrecorded = false;
  if (!lost && userWritten && ended && (!found || next != recorded)) {
    if (Status saved = SaveRecordedUser(userPath, next); !saved.ok()) {
      io.err << "hotsync: " << saved.message()
             << "; the handheld's user is not recorded, and the next synchronization takes it "
                "as the first\n";
      unrecorded = true;
    }
  }

  const SyncSummary summary = Summarize(log, {}, syncLog.details());
  syncLog.WriteSummary(summary);
  int status = lost ? sync.Lost() : SyncExitStatus(result, summary, line.Has("--strict"));
  if (unrecorded && status == kExitSuccess) status = kExitFailed;
  status = EndSync(io, result, status, typeGiven, paths, &state, &syncLog);
  return status;
}

}  // namespace hotsync::program
