// Desktop Link requests about the handheld and the session: its system and user information,
// its clock, its memory cards, its Network HotSync settings, the opening of a conduit, the
// synchronization log and the end of the session.
// Fields are listed in the order of their bytes in the function's 0x20 argument.
//
// Every type has an encoder (EncodeRequest / EncodeAnswer) and a decoder (DecodeRequest /
// DecodeAnswer). A decoder is Corrupt for a message of another function or whose argument is
// not laid out as listed, and Invalid for an answer that carries an error (dlp_errors.h).
#ifndef HOTSYNC_NETSYNC_DLP_SYSTEM_H_
#define HOTSYNC_NETSYNC_DLP_SYSTEM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "hotsync/netsync/dlp_date.h"
#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/dlp_message.h"

namespace hotsync::netsync {

// Read system information: the desktop's version of the protocol, 2 + 2 bytes.
struct ReadSysInfoRequest {
  uint16_t dlpMajor = 1;
  uint16_t dlpMinor = 4;

  bool operator==(const ReadSysInfoRequest&) const = default;
};

// 0x20: ROM version 4, locale 4, zero 1, product id size 1, product id.
// 0x21 (newer handhelds): DLP version 2 + 2, oldest compatible version 2 + 2, largest record 4.
struct ReadSysInfoAnswer {
  uint32_t romVersion = 0;
  uint32_t locale = 0;
  Bytes productId;
  bool hasVersions = false;
  uint16_t dlpMajor = 0;
  uint16_t dlpMinor = 0;
  uint16_t compatibleMajor = 0;
  uint16_t compatibleMinor = 0;
  uint32_t maxRecordSize = 0;

  bool operator==(const ReadSysInfoAnswer&) const = default;
};

// Read user information: no argument.
struct ReadUserInfoRequest {
  bool operator==(const ReadUserInfoRequest&) const = default;
};

// user id 4, viewer id 4, last desktop id 4, last successful sync date 8, last sync date 8,
// name size 1 (with its zero; 0 for no name), password size 1, name, password.
struct ReadUserInfoAnswer {
  uint32_t userId = 0;
  uint32_t viewerId = 0;
  uint32_t lastSyncPc = 0;
  DlpDate lastSuccessfulSync;
  DlpDate lastSync;
  std::string userName;
  Bytes password;

  bool operator==(const ReadUserInfoAnswer&) const = default;
};

// Which fields a write of the user information changes.
enum UserInfoFields : uint8_t {
  kUserInfoUserId = 0x80,
  kUserInfoLastSyncPc = 0x40,
  kUserInfoLastSyncDate = 0x20,
  kUserInfoUserName = 0x10,
  kUserInfoViewerId = 0x08,
};

// user id 4, viewer id 4, last desktop id 4, last sync date 8, changed fields 1, name size 1
// (with its zero), name and zero. The answer has no argument.
struct WriteUserInfoRequest {
  uint32_t userId = 0;
  uint32_t viewerId = 0;
  uint32_t lastSyncPc = 0;
  DlpDate lastSync;
  uint8_t changed = 0;  // UserInfoFields
  std::string userName;

  bool operator==(const WriteUserInfoRequest&) const = default;
};

// Read the handheld's clock: no argument; the answer is the date, 8 bytes.
struct GetSysDateTimeAnswer {
  DlpDate time;

  bool operator==(const GetSysDateTimeAnswer&) const = default;
};

// Set the handheld's clock: the date, 8 bytes. The answer has no argument.
struct SetSysDateTimeRequest {
  DlpDate time;

  bool operator==(const SetSysDateTimeRequest&) const = default;
};

// Read the memory cards: first card 1, zero 1.
struct ReadStorageInfoRequest {
  uint8_t firstCard = 0;

  bool operator==(const ReadStorageInfoRequest&) const = default;
};

// One card: size 1 (of the entry, even), card 1, version 2, created 8, ROM size 4, RAM size 4,
// free RAM 4, name size 1, maker size 1, name, maker (neither with a zero), a zero to make the
// size even.
struct CardInfo {
  uint8_t card = 0;
  uint16_t version = 0;
  DlpDate created;
  uint32_t romSize = 0;
  uint32_t ramSize = 0;
  uint32_t freeRam = 0;
  std::string name;
  std::string maker;

  bool operator==(const CardInfo&) const = default;
};

// 0x20: last card 1, more 1, zero 1, count 1, the cards.
// 0x21 (newer handhelds): ROM databases 2, RAM databases 2, zero 16.
struct ReadStorageInfoAnswer {
  uint8_t lastCard = 0;
  uint8_t more = 0;
  std::vector<CardInfo> cards;
  bool hasDatabaseCounts = false;
  uint16_t romDatabases = 0;
  uint16_t ramDatabases = 0;

  bool operator==(const ReadStorageInfoAnswer&) const = default;
};

// The Network HotSync settings: whether it is on, and the desktop's name, address and mask.
// The texts travel as size 2 each (with the zero; 0 for none) after the fixed fields, then
// the texts with their zeros.
struct NetSyncInfo {
  uint8_t lanSync = 0;
  std::string hostName;
  std::string hostAddress;
  std::string subnetMask;

  bool operator==(const NetSyncInfo&) const = default;
};

// Read them: no argument. The answer: on 1, zero 1, zero 16, the three sizes, the texts.
struct ReadNetSyncInfoAnswer {
  NetSyncInfo info;

  bool operator==(const ReadNetSyncInfoAnswer&) const = default;
};

// Which settings a write changes.
enum NetSyncInfoFields : uint8_t {
  kNetSyncLanSync = 0x80,
  kNetSyncHostName = 0x40,
  kNetSyncHostAddress = 0x20,
  kNetSyncSubnetMask = 0x10,
};

// Write them: changed 1, on 1, zero 16, the three sizes, the texts. No argument back.
struct WriteNetSyncInfoRequest {
  uint8_t changed = 0;  // NetSyncInfoFields
  NetSyncInfo info;

  bool operator==(const WriteNetSyncInfoRequest&) const = default;
};

// How a session ends.
enum EndOfSyncStatus : uint16_t {
  kEndOfSyncNormal = 0,
  kEndOfSyncOutOfMemory = 1,
  kEndOfSyncCancelled = 2,
  kEndOfSyncOther = 3,
  kEndOfSyncIncompatible = 4,
};

// End of sync: the status, 2 bytes. The answer has no argument.
struct EndOfSyncRequest {
  uint16_t status = kEndOfSyncNormal;

  bool operator==(const EndOfSyncRequest&) const = default;
};

// Add a line to the handheld's synchronization log: the text and its zero. No argument back.
struct AddSyncLogEntryRequest {
  std::string text;

  bool operator==(const AddSyncLogEntryRequest&) const = default;
};

vornsync::Status EncodeRequest(const ReadSysInfoRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, ReadSysInfoRequest* out);
vornsync::Status EncodeAnswer(const ReadSysInfoAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, ReadSysInfoAnswer* out);

vornsync::Status EncodeRequest(const ReadUserInfoRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, ReadUserInfoRequest* out);
vornsync::Status EncodeAnswer(const ReadUserInfoAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, ReadUserInfoAnswer* out);

vornsync::Status EncodeRequest(const WriteUserInfoRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, WriteUserInfoRequest* out);

vornsync::Status EncodeAnswer(const GetSysDateTimeAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, GetSysDateTimeAnswer* out);

vornsync::Status EncodeRequest(const SetSysDateTimeRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, SetSysDateTimeRequest* out);

vornsync::Status EncodeRequest(const EndOfSyncRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, EndOfSyncRequest* out);

vornsync::Status EncodeRequest(const AddSyncLogEntryRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, AddSyncLogEntryRequest* out);

vornsync::Status EncodeRequest(const ReadStorageInfoRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, ReadStorageInfoRequest* out);
vornsync::Status EncodeAnswer(const ReadStorageInfoAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, ReadStorageInfoAnswer* out);

vornsync::Status EncodeAnswer(const ReadNetSyncInfoAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, ReadNetSyncInfoAnswer* out);
vornsync::Status EncodeRequest(const WriteNetSyncInfoRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, WriteNetSyncInfoRequest* out);

// A request of a function without arguments (read user information, read the clock, read the
// Network HotSync settings, open a conduit): Corrupt for another function or with arguments.
DlpRequest BareRequest(uint8_t function);
vornsync::Status DecodeBareRequest(const DlpRequest& request, uint8_t function);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_DLP_SYSTEM_H_
