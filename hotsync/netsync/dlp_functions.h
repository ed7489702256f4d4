// The Desktop Link functions that the codec knows (dlp_system.h, dlp_databases.h,
// dlp_records.h, dlp_resources.h). A request names one in its first byte; its answer the same
// with bit 0x80.
#ifndef HOTSYNC_NETSYNC_DLP_FUNCTIONS_H_
#define HOTSYNC_NETSYNC_DLP_FUNCTIONS_H_

#include <cstdint>

namespace hotsync::netsync {

enum DlpFunction : uint8_t {
  kDlpReadUserInfo = 0x10,
  kDlpWriteUserInfo = 0x11,
  kDlpReadSysInfo = 0x12,
  kDlpGetSysDateTime = 0x13,
  kDlpSetSysDateTime = 0x14,
  kDlpReadStorageInfo = 0x15,
  kDlpReadDatabaseList = 0x16,
  kDlpOpenDatabase = 0x17,
  kDlpCreateDatabase = 0x18,
  kDlpCloseDatabase = 0x19,
  kDlpDeleteDatabase = 0x1A,
  kDlpReadAppBlock = 0x1B,
  kDlpWriteAppBlock = 0x1C,
  kDlpReadSortBlock = 0x1D,
  kDlpWriteSortBlock = 0x1E,
  kDlpReadNextModifiedRecord = 0x1F,
  kDlpReadRecord = 0x20,
  kDlpWriteRecord = 0x21,
  kDlpDeleteRecord = 0x22,
  kDlpReadResource = 0x23,
  kDlpWriteResource = 0x24,
  kDlpDeleteResource = 0x25,
  kDlpCleanUpDatabase = 0x26,
  kDlpResetSyncFlags = 0x27,
  kDlpAddSyncLogEntry = 0x2A,
  kDlpReadOpenDatabaseInfo = 0x2B,
  kDlpOpenConduit = 0x2E,
  kDlpEndOfSync = 0x2F,
  kDlpResetRecordIndex = 0x30,
  kDlpReadRecordIdList = 0x31,
  kDlpReadNetSyncInfo = 0x36,
  kDlpWriteNetSyncInfo = 0x37,
  kDlpFindDatabase = 0x39,
};

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_DLP_FUNCTIONS_H_
