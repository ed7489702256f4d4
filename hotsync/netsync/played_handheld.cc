#include "hotsync/netsync/played_handheld.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "hotsync/database/palm_time.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/played_answers.h"
#include "hotsync/netsync/played_user_file.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;

using played::ErrorAnswer;

}  // namespace

// --- the session ------------------------------------------------------------------------

PlayedHandheld::PlayedHandheld(store::ImageStore* store, PlayedHandheldOptions options)
    : store_(store), options_(std::move(options)), backend_(store) {
  netSync_.lanSync = 1;
  netSync_.hostName = options_.desktopHost;
}

PlayedHandheld::~PlayedHandheld() {
  // A session that did not reach EndOfSync must not store half of its changes, so open databases
  // are discarded. After EndOfSync they are closed already.
  if (!report_.ended) {
    backend_.DiscardAll();
    open_.clear();
  }
}

// A name from the options wins over the one in the file, and the default name fills in when both
// are empty. user_ and userLoaded_ are set at the end, so after a failed load the next request
// tries again.
Status PlayedHandheld::LoadUser() {
  bool found = false;
  HandheldUser user;
  Status loaded = LoadHandheldUser(store_, &user, &found);
  if (!loaded.ok()) return loaded;
  if (!options_.userName.empty()) user.name = options_.userName;
  if (user.name.empty()) user.name = kDefaultUserName;
  user_ = std::move(user);
  userLoaded_ = true;
  return Status::Ok();
}

uint32_t PlayedHandheld::ClockNow() const {
  const int64_t base = options_.clock ? options_.clock() : database::PalmTimeNow();
  const int64_t now = base + clockOffset_;
  return static_cast<uint32_t>(std::clamp<int64_t>(now, 1, 0xFFFFFFFF));
}

// Databases stay in the order of their first event, and an event is listed once for each: a
// database opened and changed three times has one "changed".
void PlayedHandheld::Note(const std::string& database, const char* what) {
  for (auto& [name, events] : report_.databases) {
    if (name == database) {
      if (std::find(events.begin(), events.end(), what) == events.end()) events.push_back(what);
      return;
    }
  }
  report_.databases.push_back({database, {what}});
}

// A failure is kept in the report as well as returned, so it is not lost where the caller ignores
// the result.
bool PlayedHandheld::SaveUser() {
  Status saved = SaveHandheldUser(store_, user_);
  if (!saved.ok()) report_.fileFailures.push_back(saved.message());
  return saved.ok();
}

void PlayedHandheld::KeepLogEntry(std::string text) {
  if (text.size() > kPlayedSyncLogBytes) {
    // Its last lines that fit; its last bytes when no line of them starts in the part kept.
    size_t from = text.size() - kPlayedSyncLogBytes;
    if (text[from - 1] != '\n') {
      const size_t newline = text.find('\n', from);
      if (newline != std::string::npos && newline + 1 < text.size()) from = newline + 1;
    }
    text = text.substr(from);  // a copy of its own size: the long text's room goes
  }
  if (text.empty()) return;
  logBytes_ += text.size();
  report_.logEntries.push_back(std::move(text));
  while (logBytes_ > kPlayedSyncLogBytes) {
    logBytes_ -= report_.logEntries.front().size();
    report_.logEntries.pop_front();
  }
}

void PlayedHandheld::WriteLogFile() {
  if (logWritten_) return;
  logWritten_ = true;
  std::string text;
  for (const std::string& entry : report_.logEntries) text += entry;
  Status written = store_->WriteOwnFile(kSyncLogFileName, text);
  if (!written.ok()) {
    report_.fileFailures.push_back(written
                                       .WithContext("cannot write the synchronization log " +
                                                    store_->PathOf(kSyncLogFileName) + ": ")
                                       .message());
  }
}

// Discards the databases still open instead of closing them, then saves the log, so that the
// entries received so far outlast the broken session.
void PlayedHandheld::Abandon() {
  backend_.DiscardAll();
  open_.clear();
  WriteLogFile();
}

Status PlayedHandheld::Serve(HandheldLink* link) {
  if (!userLoaded_) {
    if (Status loaded = LoadUser(); !loaded.ok()) return loaded;
  }
  if (Status opened = OpenAsHandheld(link); !opened.ok()) {
    backend_.DiscardAll();
    return opened.WithContext("the opening exchange: ");
  }
  const Deadline sessionEnd = Clock::now() + options_.sessionLimit;
  while (!report_.ended) {
    Bytes request;
    Status received = link->ReceiveRequest(DeadlineIn(options_.requestTimeout), &request);
    if (!received.ok()) {
      Abandon();
      return received.WithContext("waiting for the desktop's next request: ");
    }
    if (Clock::now() >= sessionEnd) return EndAtTheLimit(link, request);
    Bytes answer;
    std::string why;
    if (!AnswerBytes(request, &answer, &why)) {
      Abandon();
      link->transport()->Close();
      return Status::Corrupt("the desktop sent " + why + "; the connection is dropped");
    }
    if (Status sent = link->SendAnswer(answer); !sent.ok()) {
      Abandon();
      return sent.WithContext("answering the desktop: ");
    }
  }
  return Status::Ok();
}

namespace {

// "3600 s", "0.5 s".
std::string SecondsText(std::chrono::milliseconds duration) {
  const auto millis = duration.count();
  std::string text = std::to_string(millis / 1000);
  if (millis % 1000 != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis % 1000));
    std::string digits(fraction);
    while (digits.back() == '0') digits.pop_back();
    text += digits;
  }
  return text + " s";
}

}  // namespace

Status PlayedHandheld::EndAtTheLimit(HandheldLink* link, const Bytes& request) {
  // As when the user cancels on the handheld: the request gets the cancel answer, the
  // databases still open are left as they were, and the connection ends.
  Abandon();
  if (!request.empty() && request[0] >= 1 && request[0] < kAnswerBit) {
    ++report_.requests;
    Bytes answer;
    if (EncodeDlpAnswer(ErrorAnswer(request[0], kDlpErrSyncCancelled), &answer).ok()) {
      link->SendAnswer(answer);
    }
  }
  link->transport()->Close();
  return Status::IoError("the synchronization lasted longer than the handheld's limit of " +
                         SecondsText(options_.sessionLimit) +
                         "; the handheld cancelled it and closed the connection");
}

// There are three outcomes: a request that decodes goes to Answer; one that does not but whose
// first byte can be a function number gets a wrapper error under that function; anything else
// returns false with the reason in *why.
bool PlayedHandheld::AnswerBytes(const Bytes& request, Bytes* answer, std::string* why) {
  DlpRequest decoded;
  DlpAnswer reply;
  Status status = DecodeDlpRequest(request.data(), request.size(), &decoded);
  if (status.ok()) {
    reply = Answer(decoded);
  } else if (!request.empty() && request[0] >= 1 && request[0] < kAnswerBit) {
    // Counted here because this path does not reach Answer, which counts the other requests.
    ++report_.requests;
    reply = ErrorAnswer(request[0], kDlpErrBadWrapper);
  } else {
    *why = "bytes that are no Desktop Link request (" + status.message() + ")";
    return false;
  }
  if (!EncodeDlpAnswer(reply, answer).ok()) {
    // An error without arguments takes the place of a reply that cannot be encoded, so the desktop
    // still gets an answer to its request.
    EncodeDlpAnswer(ErrorAnswer(reply.function, kDlpErrSystem), answer);
  }
  return true;
}

DlpAnswer PlayedHandheld::Answer(const DlpRequest& request) {
  ++report_.requests;
  if (report_.ended) return ErrorAnswer(request.function, kDlpErrSyncCancelled);
  if (!userLoaded_) {
    if (!LoadUser().ok()) return ErrorAnswer(request.function, kDlpErrSystem);
  }
  switch (request.function) {
    case kDlpReadSysInfo:
      return ReadSysInfo(request);
    case kDlpReadUserInfo:
      return ReadUserInfo(request);
    case kDlpWriteUserInfo:
      return WriteUserInfo(request);
    case kDlpGetSysDateTime:
      return GetSysDateTime(request);
    case kDlpSetSysDateTime:
      return SetSysDateTime(request);
    case kDlpReadStorageInfo:
      return ReadStorageInfo(request);
    case kDlpReadNetSyncInfo:
      return ReadNetSyncInfo(request);
    case kDlpWriteNetSyncInfo:
      return WriteNetSyncInfo(request);
    case kDlpReadDatabaseList:
      return ReadDatabaseList(request);
    case kDlpFindDatabase:
      return FindDatabase(request);
    case kDlpOpenDatabase:
      return OpenDb(request);
    case kDlpCreateDatabase:
      return CreateDatabase(request);
    case kDlpCloseDatabase:
      return CloseDatabase(request);
    case kDlpDeleteDatabase:
      return DeleteDatabase(request);
    case kDlpReadAppBlock:
    case kDlpReadSortBlock:
      return ReadBlock(request);
    case kDlpWriteAppBlock:
    case kDlpWriteSortBlock:
      return WriteBlock(request);
    case kDlpCleanUpDatabase:
    case kDlpResetSyncFlags:
    case kDlpReadNextModifiedRecord:
    case kDlpResetRecordIndex:
    case kDlpReadOpenDatabaseInfo:
      return HandleRequest(request);
    case kDlpReadRecord:
      return ReadRecord(request);
    case kDlpWriteRecord:
      return WriteRecord(request);
    case kDlpDeleteRecord:
      return DeleteRecord(request);
    case kDlpReadRecordIdList:
      return ReadRecordIdList(request);
    case kDlpReadResource:
      return ReadResource(request);
    case kDlpWriteResource:
      return WriteResource(request);
    case kDlpDeleteResource:
      return DeleteResource(request);
    case kDlpAddSyncLogEntry:
      return AddSyncLogEntry(request);
    case kDlpOpenConduit:
      return OpenConduit(request);
    case kDlpEndOfSync:
      return EndOfSync(request);
    default:
      report_.unknownFunctions.push_back(request.function);
      return ErrorAnswer(request.function, kDlpErrIllegalRequest);
  }
}

}  // namespace hotsync::netsync
