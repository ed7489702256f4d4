// The byte layouts of the records and requests that cross the host interface, checked field by
// field when the conduit is compiled. A pointer field is as wide as a pointer and the fields
// after it move with it, so each offset is given as in a 32-bit build plus what a wider pointer
// adds: the 32-bit (i686) build checks the very sizes and offsets a host expects (28-byte
// record request, 52-byte create request, 44-byte block request, offset 772 of the properties
// record), and a 64-bit build the same layout with 8-byte pointers.
#include <stddef.h>

#include "handheld/layouts.h"
#include "host/host_records.h"
#include "host/sync_manager.h"

namespace vornsync {
namespace {

// What a pointer adds beyond the 4 bytes it has in a 32-bit build.
constexpr size_t kWider = sizeof(void*) - 4;
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "a build of 32 or 64 bits");

// Synchronization-properties record.
static_assert(offsetof(SyncProperties, syncType) == 0);
static_assert(offsetof(SyncProperties, desktopFolder) == 4);
static_assert(offsetof(SyncProperties, localName) == 260);
static_assert(offsetof(SyncProperties, userName) == 516);
static_assert(offsetof(SyncProperties, firstDatabase) == 772);
static_assert(offsetof(SyncProperties, databaseCount) == 776 + kWider);
static_assert(offsetof(SyncProperties, reserved) == 780 + kWider);
static_assert(sizeof(SyncProperties) == 844 + kWider);

// Configuration record of CfgConduit.
static_assert(offsetof(ConduitConfigRecord, version) == 0);
static_assert(offsetof(ConduitConfigRecord, reserved1) == 4);
static_assert(offsetof(ConduitConfigRecord, creator) == 8);
static_assert(offsetof(ConduitConfigRecord, userId) == 12);
static_assert(offsetof(ConduitConfigRecord, userName) == 16);
static_assert(offsetof(ConduitConfigRecord, reserved2) == 80);
static_assert(offsetof(ConduitConfigRecord, syncTypeInForce) == 340);
static_assert(offsetof(ConduitConfigRecord, syncTypeChosen) == 344);
static_assert(offsetof(ConduitConfigRecord, preference) == 348);
static_assert(sizeof(ConduitConfigRecord) == 352);

// Preference record of ConfigureConduit.
static_assert(offsetof(ConduitPreferenceRecord, hostOwned) == 0);
static_assert(offsetof(ConduitPreferenceRecord, preference) == 516);
static_assert(offsetof(ConduitPreferenceRecord, syncType) == 520);
static_assert(offsetof(ConduitPreferenceRecord, reserved) == 524);
static_assert(sizeof(ConduitPreferenceRecord) == 528);

// Name request of GetConduitInfo.
static_assert(offsetof(ConduitNameRequest, version) == 0);
static_assert(offsetof(ConduitNameRequest, size) == 4);
static_assert(offsetof(ConduitNameRequest, creator) == 8);
static_assert(offsetof(ConduitNameRequest, userId) == 12);
static_assert(offsetof(ConduitNameRequest, userName) == 16);
static_assert(sizeof(ConduitNameRequest) == 80);

// Record request.
static_assert(offsetof(SmRecordRequest, handle) == 0);
static_assert(offsetof(SmRecordRequest, recordId) == 1);
static_assert(offsetof(SmRecordRequest, recordIndex) == 5);
static_assert(offsetof(SmRecordRequest, attributes) == 7);
static_assert(offsetof(SmRecordRequest, category) == 8);
static_assert(offsetof(SmRecordRequest, reserved1) == 10);
static_assert(offsetof(SmRecordRequest, dataLength) == 14);
static_assert(offsetof(SmRecordRequest, bufferSize) == 18);
static_assert(offsetof(SmRecordRequest, buffer) == 20);
static_assert(offsetof(SmRecordRequest, reserved2) == 24 + kWider);
static_assert(sizeof(SmRecordRequest) == 28 + kWider);

// Create request.
static_assert(offsetof(SmCreateRequest, handle) == 0);
static_assert(offsetof(SmCreateRequest, creator) == 1);
static_assert(offsetof(SmCreateRequest, flags) == 5);
static_assert(offsetof(SmCreateRequest, card) == 9);
static_assert(offsetof(SmCreateRequest, name) == 10);
static_assert(offsetof(SmCreateRequest, type) == 42);
static_assert(offsetof(SmCreateRequest, version) == 46);
static_assert(offsetof(SmCreateRequest, reserved) == 48);
static_assert(sizeof(SmCreateRequest) == 52);

// Application-info block request.
static_assert(offsetof(SmBlockRequest, databaseName) == 0);
static_assert(offsetof(SmBlockRequest, bufferSize) == 32);
static_assert(offsetof(SmBlockRequest, dataLength) == 34);
static_assert(offsetof(SmBlockRequest, buffer) == 36);
static_assert(offsetof(SmBlockRequest, reserved) == 40 + kWider);
static_assert(sizeof(SmBlockRequest) == 44 + kWider);

// Database-list entry.
static_assert(offsetof(SmDatabaseListEntry, attributes) == 0);
static_assert(offsetof(SmDatabaseListEntry, index) == 2);
static_assert(offsetof(SmDatabaseListEntry, card) == 4);
static_assert(offsetof(SmDatabaseListEntry, reserved1) == 5);
static_assert(offsetof(SmDatabaseListEntry, type) == 6);
static_assert(offsetof(SmDatabaseListEntry, name) == 10);
static_assert(offsetof(SmDatabaseListEntry, creator) == 42);
static_assert(offsetof(SmDatabaseListEntry, version) == 46);
static_assert(offsetof(SmDatabaseListEntry, modificationNumber) == 48);
static_assert(offsetof(SmDatabaseListEntry, creationDate) == 52);
static_assert(offsetof(SmDatabaseListEntry, modificationDate) == 56);
static_assert(offsetof(SmDatabaseListEntry, backupDate) == 60);
static_assert(offsetof(SmDatabaseListEntry, recordCount) == 64);
static_assert(offsetof(SmDatabaseListEntry, reserved2) == 68);
static_assert(sizeof(SmDatabaseListEntry) == 78);

// The handheld records (handheld/layouts.h) are bytes, the same in every build: their fixed
// parts end where their texts start, and the company name fits the block with its terminator.
static_assert(kProjectFixedSize == kProjectOriginOffset + 4);
static_assert(kProjectRecordMaxSize == kProjectFixedSize + kProjectNameLimit + kProjectClientLimit +
                                           kWorkOrderLimit + kOtherLimit + 4);
static_assert(kNameRecordMaxSize == kNameFixedSize + kNameLimit + 1);
static_assert(kReportReservedOffset + kReportReservedSize == 24);
static_assert(kCreateTimeOffset + 4 == kCompanyNameOffset);
static_assert(kCompanyNameOffset + kCompanyNameLimit + 1 == kCompanyBlockSize);
static_assert(kRemoveFlagOffset < kCreateTimeOffset && kCompanyBlockSize <= kRemoveFlagBlockSize);

}  // namespace
}  // namespace vornsync
