// The played handheld's answers to the requests about the handheld itself: its system and
// user information, its clock, its memory card, its Network HotSync settings, the log, and the
// end of the synchronization.
#include <iterator>
#include <utility>

#include "hotsync/database/palm_time.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/played_answers.h"
#include "hotsync/netsync/played_handheld.h"

namespace hotsync::netsync {
namespace {

using played::Encoded;
using played::ErrorAnswer;
using played::IsRom;
using played::SmAnswer;
using played::UndecodedAnswer;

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

}  // namespace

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

}  // namespace hotsync::netsync
