#include "hotsync/netsync/played_handheld.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "host/sync_manager.h"
#include "hotsync/database/palm_time.h"
#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/dlp_records.h"
#include "hotsync/netsync/opening.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;

// The system information of the played handheld: that of the recorded handheld with a ROM
// of version 5.4.
constexpr uint32_t kRomVersion = 0x05403017;
constexpr uint32_t kLocale = 0x00010000;
constexpr uint8_t kProductId[] = {0x01, 0x00, 0x00, 0x00};
constexpr uint16_t kDlpMajor = 1;
constexpr uint16_t kDlpMinor = 2;
constexpr uint16_t kCompatibleMajor = 3;
constexpr uint16_t kCompatibleMinor = 0;

// The one memory card the played handheld has.
constexpr uint32_t kCardRomSize = 4u << 20;
constexpr uint32_t kCardRamSize = 16u << 20;
constexpr uint32_t kCardFreeRam = 12u << 20;
constexpr DlpDate kCardCreated{2000, 1, 1, 0, 0, 0, 0};

// How the recorded handheld counts a database's bytes: 84 besides its records, and 20 for a
// record besides its data; its blocks do not count.
constexpr uint32_t kDatabaseBytes = 84;
constexpr uint32_t kRecordBytes = 20;

constexpr uint32_t kMaxUniqueId = 0xFFFFFF;

// The search flag of a find by type and creator that starts a new search.
constexpr uint8_t kSearchNew = 0x80;

DlpAnswer ErrorAnswer(uint8_t function, uint16_t error) {
  DlpAnswer answer;
  answer.function = function;
  answer.error = error;
  return answer;
}

DlpAnswer SmAnswer(uint8_t function, int32_t result) {
  return ErrorAnswer(function, DlpErrorFromSmResult(result));
}

// The answer to a request that does not decode for its function.
DlpAnswer UndecodedAnswer(const DlpRequest& request) {
  return ErrorAnswer(request.function,
                     request.arguments.empty() ? kDlpErrArgumentMissing : kDlpErrParameter);
}

// The typed answer encoded; a system error when it cannot be (a field the layout cannot hold).
template <typename Encode>
DlpAnswer Encoded(uint8_t function, Encode encode) {
  DlpAnswer answer;
  if (!encode(&answer).ok()) return ErrorAnswer(function, kDlpErrSystem);
  return answer;
}

bool IsRom(const database::Database& database) {
  return (database.attributes & database::kDbAttrReadOnly) != 0;
}

DatabaseInfo InfoOf(const database::Database& database, uint16_t index) {
  DatabaseInfo info;
  info.moreFlags = IsRom(database) ? 0 : kDatabaseInRam;
  info.attributes = database.attributes;
  info.type = database.type;
  info.creator = database.creator;
  info.version = database.version;
  info.modificationNumber = database.modificationNumber;
  info.created = DlpDateFromPalmSeconds(database.creationDate);
  info.modified = DlpDateFromPalmSeconds(database.modificationDate);
  info.backedUp = DlpDateFromPalmSeconds(database.backupDate);
  info.index = index;
  info.name = database.name;
  return info;
}

}  // namespace

// --- the session ------------------------------------------------------------------------

PlayedHandheld::PlayedHandheld(store::ImageStore* store, PlayedHandheldOptions options)
    : store_(store), options_(std::move(options)), backend_(store) {
  netSync_.lanSync = 1;
  netSync_.hostName = options_.desktopHost;
}

PlayedHandheld::~PlayedHandheld() {
  if (!report_.ended) {
    backend_.DiscardAll();
    open_.clear();
  }
}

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

void PlayedHandheld::Note(const std::string& database, const char* what) {
  for (auto& [name, events] : report_.databases) {
    if (name == database) {
      if (std::find(events.begin(), events.end(), what) == events.end()) events.push_back(what);
      return;
    }
  }
  report_.databases.push_back({database, {what}});
}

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
    report_.fileFailures.push_back(
        written.WithContext("cannot write the synchronization log " +
                            store_->PathOf(kSyncLogFileName) + ": ")
            .message());
  }
}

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

bool PlayedHandheld::AnswerBytes(const Bytes& request, Bytes* answer, std::string* why) {
  DlpRequest decoded;
  DlpAnswer reply;
  Status status = DecodeDlpRequest(request.data(), request.size(), &decoded);
  if (status.ok()) {
    reply = Answer(decoded);
  } else if (!request.empty() && request[0] >= 1 && request[0] < kAnswerBit) {
    ++report_.requests;
    reply = ErrorAnswer(request[0], kDlpErrBadWrapper);
  } else {
    *why = "bytes that are no Desktop Link request (" + status.message() + ")";
    return false;
  }
  if (!EncodeDlpAnswer(reply, answer).ok()) {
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

// --- the handheld and its user ----------------------------------------------------------

DlpAnswer PlayedHandheld::ReadSysInfo(const DlpRequest& request) {
  ReadSysInfoRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  ReadSysInfoAnswer answer;
  answer.romVersion = kRomVersion;
  answer.locale = kLocale;
  answer.productId.assign(std::begin(kProductId), std::end(kProductId));
  answer.hasVersions = true;
  answer.dlpMajor = kDlpMajor;
  answer.dlpMinor = kDlpMinor;
  answer.compatibleMajor = kCompatibleMajor;
  answer.compatibleMinor = kCompatibleMinor;
  answer.maxRecordSize = kPlayedMaxRecordSize;
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::ReadUserInfo(const DlpRequest& request) {
  ReadUserInfoRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  ReadUserInfoAnswer answer;
  answer.userId = user_.userId;
  answer.viewerId = user_.viewerId;
  answer.lastSyncPc = user_.lastSyncPc;
  answer.lastSuccessfulSync = user_.lastSuccessfulSync;
  answer.lastSync = user_.lastSync;
  answer.userName = user_.name;
  answer.password = user_.passwordDigest;
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::WriteUserInfo(const DlpRequest& request) {
  WriteUserInfoRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (decoded.changed & kUserInfoUserId) user_.userId = decoded.userId;
  if (decoded.changed & kUserInfoViewerId) user_.viewerId = decoded.viewerId;
  if (decoded.changed & kUserInfoLastSyncPc) user_.lastSyncPc = decoded.lastSyncPc;
  if (decoded.changed & kUserInfoLastSyncDate) {
    user_.lastSync = decoded.lastSync;
    lastSyncWritten_ = true;
  }
  if (decoded.changed & kUserInfoUserName) user_.name = decoded.userName;
  if (!SaveUser()) return SmAnswer(request.function, kSmErrStorage);
  return EmptyAnswer(request.function);
}

DlpAnswer PlayedHandheld::GetSysDateTime(const DlpRequest& request) {
  if (!DecodeBareRequest(request, kDlpGetSysDateTime).ok()) return UndecodedAnswer(request);
  GetSysDateTimeAnswer answer{DlpDateFromPalmSeconds(ClockNow())};
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::SetSysDateTime(const DlpRequest& request) {
  SetSysDateTimeRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  uint32_t seconds = 0;
  if (!DlpDateToPalmSeconds(decoded.time, &seconds) || seconds == 0) {
    return ErrorAnswer(request.function, kDlpErrParameter);
  }
  const int64_t base = options_.clock ? options_.clock() : database::PalmTimeNow();
  clockOffset_ = int64_t{seconds} - base;
  return EmptyAnswer(request.function);
}

DlpAnswer PlayedHandheld::ReadStorageInfo(const DlpRequest& request) {
  ReadStorageInfoRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (decoded.firstCard != 0) return ErrorAnswer(request.function, kDlpErrNotFound);
  ReadStorageInfoAnswer answer;
  answer.lastCard = 0;
  answer.more = 0;
  CardInfo card;
  card.card = 0;
  card.version = 1;
  card.created = kCardCreated;
  card.romSize = kCardRomSize;
  card.ramSize = kCardRamSize;
  card.freeRam = kCardFreeRam;
  card.name = "Image";
  card.maker = "VornSync";
  answer.cards.push_back(card);
  answer.hasDatabaseCounts = true;
  for (const store::Store::Listing& listing : store_->Catalog()) {
    uint16_t& count = IsRom(*listing.database) ? answer.romDatabases : answer.ramDatabases;
    if (count < 0xFFFF) ++count;
  }
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::ReadNetSyncInfo(const DlpRequest& request) {
  if (!DecodeBareRequest(request, kDlpReadNetSyncInfo).ok()) return UndecodedAnswer(request);
  ReadNetSyncInfoAnswer answer{netSync_};
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::WriteNetSyncInfo(const DlpRequest& request) {
  WriteNetSyncInfoRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (decoded.changed & kNetSyncLanSync) netSync_.lanSync = decoded.info.lanSync;
  if (decoded.changed & kNetSyncHostName) netSync_.hostName = decoded.info.hostName;
  if (decoded.changed & kNetSyncHostAddress) netSync_.hostAddress = decoded.info.hostAddress;
  if (decoded.changed & kNetSyncSubnetMask) netSync_.subnetMask = decoded.info.subnetMask;
  return EmptyAnswer(request.function);
}

DlpAnswer PlayedHandheld::AddSyncLogEntry(const DlpRequest& request) {
  AddSyncLogEntryRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (options_.onLogEntry) options_.onLogEntry(decoded.text);
  KeepLogEntry(std::move(decoded.text));
  return EmptyAnswer(request.function);
}

DlpAnswer PlayedHandheld::OpenConduit(const DlpRequest& request) {
  if (!DecodeBareRequest(request, kDlpOpenConduit).ok()) return UndecodedAnswer(request);
  return EmptyAnswer(request.function);
}

DlpAnswer PlayedHandheld::EndOfSync(const DlpRequest& request) {
  EndOfSyncRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  // Everything is durable before the desktop hears that the synchronization is over.
  CloseEverything();
  report_.ended = true;
  report_.endStatus = decoded.status;
  if (decoded.status == kEndOfSyncNormal && lastSyncWritten_ &&
      user_.lastSuccessfulSync != user_.lastSync) {
    user_.lastSuccessfulSync = user_.lastSync;
    SaveUser();
  }
  WriteLogFile();
  return EmptyAnswer(request.function);
}

// --- databases --------------------------------------------------------------------------

DlpAnswer PlayedHandheld::ReadDatabaseList(const DlpRequest& request) {
  ReadDatabaseListRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (decoded.card != 0) return ErrorAnswer(request.function, kDlpErrNotFound);
  const std::vector<store::Store::Listing> catalog = store_->Catalog();
  if (decoded.start >= catalog.size()) return ErrorAnswer(request.function, kDlpErrNotFound);
  // The Sync Manager's list gives each database's record count as it is now, also of one open.
  uint16_t count = static_cast<uint16_t>(std::min<size_t>(catalog.size() - decoded.start, 0xFFFF));
  std::vector<SmDatabaseListEntry> entries(count);
  int32_t listed = backend_.ReadDatabaseList(0, decoded.start, 1, entries.data(), &count);
  if (listed != 0) return SmAnswer(request.function, listed);
  const size_t most = (decoded.which & kListMany) != 0 ? kPlayedListEntries : 1;
  ReadDatabaseListAnswer answer;
  for (uint16_t i = 0; i < count; ++i) {
    const database::Database& database = *catalog[entries[i].index].database;
    const bool wanted = IsRom(database) ? (decoded.which & kListRom) != 0
                                        : (decoded.which & kListRam) != 0;
    if (!wanted) continue;
    if (answer.databases.size() == most) {
      answer.flags = kListMoreFollow;
      break;
    }
    DatabaseInfo info = InfoOf(database, entries[i].index);
    answer.lastIndex = entries[i].index;
    answer.databases.push_back(std::move(info));
  }
  if (answer.databases.empty()) return ErrorAnswer(request.function, kDlpErrNotFound);
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::FindDatabase(const DlpRequest& request) {
  FindDatabaseRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  const std::vector<store::Store::Listing> catalog = store_->Catalog();
  size_t found = catalog.size();
  uint8_t handle = 0;
  switch (decoded.by) {
    case FindDatabaseRequest::kByName:
      if (decoded.card != 0) return ErrorAnswer(request.function, kDlpErrNotFound);
      for (size_t i = 0; i < catalog.size(); ++i) {
        if (catalog[i].database->name == decoded.name) found = i;
      }
      break;
    case FindDatabaseRequest::kByHandle: {
      const database::Database* database = backend_.OpenedDatabase(decoded.handle);
      if (database == nullptr) return ErrorAnswer(request.function, kDlpErrNoneOpen);
      for (size_t i = 0; i < catalog.size(); ++i) {
        if (catalog[i].database == database) found = i;
      }
      handle = decoded.handle;
      break;
    }
    case FindDatabaseRequest::kByTypeCreator:
      if ((decoded.searchFlags & kSearchNew) != 0) searchNext_ = 0;
      for (size_t i = searchNext_; i < catalog.size(); ++i) {
        const database::Database& database = *catalog[i].database;
        if ((decoded.type == 0 || database.type == decoded.type) &&
            (decoded.creator == 0 || database.creator == decoded.creator)) {
          found = i;
          break;
        }
      }
      searchNext_ = found == catalog.size() ? catalog.size() : found + 1;
      break;
  }
  if (found == catalog.size()) return ErrorAnswer(request.function, kDlpErrNotFound);
  const database::Database& database = *catalog[found].database;
  if (handle == 0) {
    for (const auto& [h, open] : open_) {
      if (open.name == database.name) handle = h;
    }
  }
  FindDatabaseAnswer answer;
  answer.card = 0;
  answer.localId = static_cast<uint32_t>(found + 1);
  answer.openReference = handle;
  // Found by its handle, the recorded handheld gives no index.
  answer.info = InfoOf(database, decoded.by == FindDatabaseRequest::kByHandle
                                     ? uint16_t{0xFFFF}
                                     : static_cast<uint16_t>(std::min<size_t>(found, 0xFFFF)));
  if ((decoded.options & kFindSizes) != 0) {
    // The records' sizes: of the open database from its records as they are now, else from
    // the store's (which reads the database's file for them).
    uint64_t count = 0;
    uint64_t data = 0;
    uint32_t largest = 0;
    const database::Database* whole =
        handle != 0 ? backend_.OpenedDatabase(handle) : store_->Find(database.name);
    if (whole == nullptr) return SmAnswer(request.function, kSmErrStorage);
    auto add = [&](size_t size) {
      ++count;
      data += size;
      largest = std::max(largest, static_cast<uint32_t>(size));
    };
    if (whole->isResourceDatabase()) {
      for (const database::Resource& resource : whole->resources) add(resource.data.size());
    } else if (handle != 0) {
      for (size_t i = 0; i < backend_.OpenedRecordCount(handle); ++i) {
        SmRecordRequest read{};
        read.handle = handle;
        read.recordIndex = static_cast<uint16_t>(i);
        if (backend_.ReadRecordByIndex(&read) == 0) add(read.dataLength);
      }
    } else {
      for (const database::Record& record : whole->records) add(record.data.size());
    }
    answer.hasSizes = true;
    answer.recordCount = static_cast<uint32_t>(count);
    answer.dataBytes = static_cast<uint32_t>(std::min<uint64_t>(data, 0xFFFFFFFFu));
    answer.totalBytes = static_cast<uint32_t>(
        std::min<uint64_t>(kDatabaseBytes + kRecordBytes * count + data, 0xFFFFFFFFu));
    answer.appBlockSize = whole->appInfo ? static_cast<uint32_t>(whole->appInfo->size()) : 0;
    answer.sortBlockSize = whole->sortInfo ? static_cast<uint32_t>(whole->sortInfo->size()) : 0;
    if ((decoded.options & kFindMaxRecordSize) != 0) answer.maxRecordSize = largest;
  }
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::OpenDb(const DlpRequest& request) {
  OpenDatabaseRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (decoded.card != 0) return ErrorAnswer(request.function, kDlpErrNotFound);
  const database::Database* rom = nullptr;
  for (const store::Store::Listing& listing : store_->Catalog()) {
    if (listing.database->name == decoded.name && IsRom(*listing.database)) rom = listing.database;
  }
  if (rom != nullptr && (decoded.mode & kSmOpenWrite) != 0) {
    return ErrorAnswer(request.function, kDlpErrReadOnly);
  }
  uint8_t handle = 0;
  int32_t opened = backend_.OpenDatabase(decoded.name.c_str(), 0, &handle, decoded.mode);
  if (opened != 0) return SmAnswer(request.function, opened);
  const database::Database* database = backend_.OpenedDatabase(handle);
  open_[handle] = {decoded.mode, 0, database->name, database->modificationNumber, false};
  return Encoded(request.function, [&](DlpAnswer* out) {
    return EncodeAnswer(kDlpOpenDatabase, DatabaseHandleAnswer{handle}, out);
  });
}

DlpAnswer PlayedHandheld::CreateDatabase(const DlpRequest& request) {
  CreateDatabaseRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  SmCreateRequest create;
  std::memset(&create, 0, sizeof create);
  if (decoded.name.empty() || decoded.name.size() >= sizeof create.name) {
    return ErrorAnswer(request.function, kDlpErrParameter);
  }
  if (decoded.card != 0) return ErrorAnswer(request.function, kDlpErrNotFound);
  size_t inRam = 0;
  bool exists = false;
  for (const store::Store::Listing& listing : store_->Catalog()) {
    if (!IsRom(*listing.database)) ++inRam;
    if (listing.database->name == decoded.name) exists = true;
  }
  // A database of the name is refused as existing (by the backend), also when the RAM is full.
  if (!exists && inRam >= kPlayedMaxRamDatabases) {
    return ErrorAnswer(request.function, kDlpErrNotEnoughSpace);
  }
  create.creator = decoded.creator;
  create.type = decoded.type;
  // The recorded handheld marks every database made over the connection for backup.
  create.flags = uint32_t{decoded.attributes} | database::kDbAttrBackup;
  create.version = decoded.version;
  std::memcpy(create.name, decoded.name.data(), decoded.name.size());
  int32_t created = backend_.CreateDatabase(&create);
  if (created != 0) return SmAnswer(request.function, created);
  const database::Database* database = backend_.OpenedDatabase(create.handle);
  open_[create.handle] = {kSmOpenRead | kSmOpenWrite | kSmOpenExclusive, 0, database->name,
                          database->modificationNumber, true};
  Note(database->name, "created");
  return Encoded(request.function, [&](DlpAnswer* out) {
    return EncodeAnswer(kDlpCreateDatabase, DatabaseHandleAnswer{create.handle}, out);
  });
}

int32_t PlayedHandheld::CloseHandle(uint8_t handle) {
  auto found = open_.find(handle);
  if (found == open_.end()) return kSmErrBadArgument;
  const OpenDatabase open = found->second;
  open_.erase(found);
  const database::Database* database = backend_.OpenedDatabase(handle);  // stays the store's
  const int32_t closed = backend_.CloseDatabase(handle);
  if (database != nullptr && !open.created && closed == 0 &&
      database->modificationNumber != open.modificationNumber) {
    Note(open.name, "changed");
  }
  if (closed != 0) Note(open.name, "not written");
  return closed;
}

int32_t PlayedHandheld::CloseEverything() {
  int32_t first = 0;
  while (!open_.empty()) {
    const int32_t closed = CloseHandle(open_.begin()->first);
    if (first == 0) first = closed;
  }
  return first;
}

DlpAnswer PlayedHandheld::CloseDatabase(const DlpRequest& request) {
  CloseDatabaseRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (decoded.all) return SmAnswer(request.function, CloseEverything());
  if (open_.count(decoded.handle) == 0) return ErrorAnswer(request.function, kDlpErrNoneOpen);
  return SmAnswer(request.function, CloseHandle(decoded.handle));
}

DlpAnswer PlayedHandheld::DeleteDatabase(const DlpRequest& request) {
  DeleteDatabaseRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (decoded.card != 0) return ErrorAnswer(request.function, kDlpErrNotFound);
  for (const auto& [handle, open] : open_) {
    if (open.name == decoded.name) return ErrorAnswer(request.function, kDlpErrDatabaseOpen);
  }
  const database::Database* database = nullptr;
  for (const store::Store::Listing& listing : store_->Catalog()) {
    if (listing.database->name == decoded.name) database = listing.database;
  }
  if (database == nullptr) return ErrorAnswer(request.function, kDlpErrNotFound);
  if (IsRom(*database)) return ErrorAnswer(request.function, kDlpErrReadOnly);
  const int32_t removed = store_->Remove(decoded.name);
  if (removed == 0) Note(decoded.name, "deleted");
  return SmAnswer(request.function, removed);
}

DlpAnswer PlayedHandheld::ReadBlock(const DlpRequest& request) {
  ReadBlockRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  const database::Database* database = backend_.OpenedDatabase(decoded.handle);
  if (database == nullptr) return ErrorAnswer(request.function, kDlpErrNoneOpen);
  const std::optional<Bytes>& block =
      decoded.kind == BlockKind::kAppInfo ? database->appInfo : database->sortInfo;
  if (!block.has_value()) return ErrorAnswer(request.function, kDlpErrNotFound);
  if (decoded.offset > block->size()) return ErrorAnswer(request.function, kDlpErrParameter);
  ReadBlockAnswer answer;
  answer.kind = decoded.kind;
  answer.blockSize = static_cast<uint16_t>(std::min<size_t>(block->size(), 0xFFFF));
  const size_t length = std::min<size_t>(block->size() - decoded.offset, decoded.size);
  answer.data.assign(block->begin() + decoded.offset, block->begin() + decoded.offset + length);
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::WriteBlock(const DlpRequest& request) {
  WriteBlockRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (open_.count(decoded.handle) == 0) return ErrorAnswer(request.function, kDlpErrNoneOpen);
  // A block of no bytes removes the block, as on the handheld.
  std::optional<Bytes> bytes;
  if (!decoded.data.empty()) bytes = std::move(decoded.data);
  return SmAnswer(request.function,
                  backend_.ReplaceBlock(decoded.handle,
                                        decoded.kind == BlockKind::kAppInfo
                                            ? session::StoreBackend::Block::kAppInfo
                                            : session::StoreBackend::Block::kSortInfo,
                                        std::move(bytes)));
}

DlpAnswer PlayedHandheld::HandleRequest(const DlpRequest& request) {
  DatabaseHandleRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  auto found = open_.find(decoded.handle);
  if (found == open_.end()) return ErrorAnswer(request.function, kDlpErrNoneOpen);
  OpenDatabase& open = found->second;
  const uint8_t handle = decoded.handle;
  switch (decoded.function) {
    case kDlpCleanUpDatabase:
      return SmAnswer(request.function, backend_.PurgeDeletedRecords(handle));
    case kDlpResetSyncFlags:
      // Clearing the dirty bits writes the database: a handheld refuses it without write
      // access, and so for every database of its ROM.
      if ((open.mode & kSmOpenWrite) == 0 || IsRom(*backend_.OpenedDatabase(handle))) {
        return ErrorAnswer(request.function, kDlpErrReadOnly);
      }
      return SmAnswer(request.function, backend_.FinishDatabase(handle));
    case kDlpResetRecordIndex:
      open.nextModified = 0;
      return EmptyAnswer(request.function);
    case kDlpReadOpenDatabaseInfo: {
      const size_t count = backend_.OpenedRecordCount(handle);
      ReadOpenDatabaseInfoAnswer answer{static_cast<uint16_t>(std::min<size_t>(count, 0xFFFF))};
      return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
    }
    case kDlpReadNextModifiedRecord: {
      const database::Database* database = backend_.OpenedDatabase(handle);
      if (database->isResourceDatabase()) {
        return ErrorAnswer(request.function, kDlpErrNotSupported);
      }
      const size_t count = backend_.OpenedRecordCount(handle);
      for (size_t i = open.nextModified; i < count; ++i) {
        SmRecordRequest read{};
        read.handle = handle;
        read.recordIndex = static_cast<uint16_t>(i);
        if (backend_.ReadRecordByIndex(&read) != 0) break;
        // A record deleted or archived is a change the desktop has to learn of too.
        if ((read.attributes & (kSmRecordDirty | kSmRecordDeleted | kSmRecordArchived)) != 0) {
          open.nextModified = i + 1;
          return RecordAt(kDlpReadNextModifiedRecord, handle, i, 0, 0xFFFF);
        }
      }
      open.nextModified = count;
      return ErrorAnswer(request.function, kDlpErrNotFound);
    }
    default:
      return ErrorAnswer(request.function, kDlpErrIllegalRequest);
  }
}

// --- records ----------------------------------------------------------------------------

DlpAnswer PlayedHandheld::RecordAt(uint8_t function, uint8_t handle, size_t index,
                                   uint16_t offset, uint16_t size) {
  SmRecordRequest read{};
  read.handle = handle;
  read.recordIndex = static_cast<uint16_t>(index);
  if (index > 0xFFFF) return ErrorAnswer(function, kDlpErrNotFound);
  int32_t result = backend_.ReadRecordByIndex(&read);
  if (result != 0) return SmAnswer(function, result);
  Bytes data(read.dataLength);
  read.buffer = data.data();
  read.bufferSize = static_cast<uint16_t>(std::min<size_t>(data.size(), 0xFFFF));
  result = backend_.ReadRecordByIndex(&read);
  if (result != 0) return SmAnswer(function, result);
  if (offset > data.size()) return ErrorAnswer(function, kDlpErrParameter);
  RecordAnswer answer;
  answer.function = function;
  answer.recordId = read.recordId;
  answer.index = read.recordIndex;
  answer.size = static_cast<uint16_t>(std::min<size_t>(data.size(), 0xFFFF));
  answer.attributes = read.attributes;
  answer.category = static_cast<uint8_t>(read.category);
  const size_t length = std::min<size_t>(data.size() - offset, size);
  answer.data.assign(data.begin() + offset, data.begin() + offset + length);
  return Encoded(function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::ReadRecord(const DlpRequest& request) {
  ReadRecordRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  const database::Database* database = backend_.OpenedDatabase(decoded.handle);
  if (database == nullptr || open_.count(decoded.handle) == 0) {
    return ErrorAnswer(request.function, kDlpErrNoneOpen);
  }
  if (database->isResourceDatabase()) return ErrorAnswer(request.function, kDlpErrNotSupported);
  size_t index = decoded.index;
  if (!decoded.byIndex) {
    SmRecordRequest find{};
    find.handle = decoded.handle;
    find.recordId = decoded.recordId;
    const int32_t result = backend_.ReadRecordById(&find);
    if (result != 0) return SmAnswer(request.function, result);
    index = find.recordIndex;
  }
  return RecordAt(kDlpReadRecord, decoded.handle, index, decoded.offset, decoded.size);
}

uint16_t PlayedHandheld::RecordsCannotChange(uint8_t handle) const {
  auto found = open_.find(handle);
  if (found == open_.end()) return kDlpErrNoneOpen;
  if (backend_.OpenedDatabase(handle)->isResourceDatabase()) return kDlpErrNotSupported;
  if ((found->second.mode & kSmOpenWrite) == 0) return kDlpErrReadOnly;
  return 0;
}

DlpAnswer PlayedHandheld::WriteRecord(const DlpRequest& request) {
  WriteRecordRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (uint16_t refused = RecordsCannotChange(decoded.handle); refused != 0) {
    return ErrorAnswer(request.function, refused);
  }
  if (decoded.category > 15 || decoded.recordId > kMaxUniqueId) {
    return ErrorAnswer(request.function, kDlpErrParameter);
  }
  if (decoded.data.size() > kPlayedMaxRecordSize) {
    return SmAnswer(request.function, kSmErrRecordTooLarge);
  }
  SmRecordRequest write{};
  write.handle = decoded.handle;
  write.recordId = decoded.recordId;
  // The handheld keeps no record busy once it is written.
  write.attributes = static_cast<uint8_t>(decoded.attributes & ~kSmRecordBusy);
  write.category = decoded.category;
  write.dataLength = static_cast<uint32_t>(decoded.data.size());
  write.bufferSize = static_cast<uint16_t>(decoded.data.size());
  write.buffer = decoded.data.data();
  const int32_t written = backend_.WriteRecord(&write);
  if (written != 0) return SmAnswer(request.function, written);
  return Encoded(request.function, [&](DlpAnswer* out) {
    return EncodeAnswer(WriteRecordAnswer{write.recordId}, out);
  });
}

DlpAnswer PlayedHandheld::DeleteRecord(const DlpRequest& request) {
  DeleteRecordRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (uint16_t refused = RecordsCannotChange(decoded.handle); refused != 0) {
    return ErrorAnswer(request.function, refused);
  }
  const uint8_t handle = decoded.handle;
  if ((decoded.flags & (kDeleteAllRecords | kDeleteCategory)) == 0) {
    SmRecordRequest remove{};
    remove.handle = handle;
    remove.recordId = decoded.recordId;
    return SmAnswer(request.function, backend_.DeleteRecord(&remove));
  }
  const bool all = (decoded.flags & kDeleteAllRecords) != 0;
  const uint32_t category = decoded.recordId & 0xFF;
  if (!all && category > 15) return ErrorAnswer(request.function, kDlpErrParameter);
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < backend_.OpenedRecordCount(handle); ++i) {
    SmRecordRequest read{};
    read.handle = handle;
    read.recordIndex = static_cast<uint16_t>(i);
    if (backend_.ReadRecordByIndex(&read) != 0) break;
    // Copied out of the packed request: a reference to its field would be misaligned.
    const uint32_t id = read.recordId;
    if (all || static_cast<uint32_t>(read.category) == category) ids.push_back(id);
  }
  for (uint32_t id : ids) {
    SmRecordRequest remove{};
    remove.handle = handle;
    remove.recordId = id;
    const int32_t removed = backend_.DeleteRecord(&remove);
    if (removed != 0) return SmAnswer(request.function, removed);
  }
  return EmptyAnswer(request.function);
}

DlpAnswer PlayedHandheld::ReadRecordIdList(const DlpRequest& request) {
  ReadRecordIdListRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (open_.count(decoded.handle) == 0) return ErrorAnswer(request.function, kDlpErrNoneOpen);
  if (backend_.OpenedDatabase(decoded.handle)->isResourceDatabase()) {
    return ErrorAnswer(request.function, kDlpErrNotSupported);
  }
  ReadRecordIdListAnswer answer;
  const size_t count = backend_.OpenedRecordCount(decoded.handle);
  for (size_t i = decoded.start; i < count && answer.recordIds.size() < decoded.most; ++i) {
    SmRecordRequest read{};
    read.handle = decoded.handle;
    read.recordIndex = static_cast<uint16_t>(i);
    if (backend_.ReadRecordByIndex(&read) != 0) break;
    const uint32_t id = read.recordId;  // not a reference into the packed request
    answer.recordIds.push_back(id);
  }
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

}  // namespace hotsync::netsync
