// Records that the host hands to the conduit's entry points. Byte-packed, little-endian, with
// fixed offsets; the conduit reads and writes only the fields named here.
#ifndef VORNSYNC_HOST_HOST_RECORDS_H_
#define VORNSYNC_HOST_HOST_RECORDS_H_

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

// Synchronization types of the host.
enum {
  kSyncFast = 0,
  kSyncSlow = 1,
  kSyncHandheldOverwritesDesktop = 2,
  kSyncDesktopOverwritesHandheld = 3,
  kSyncDoNothing = 6,
};

// Synchronization-properties record, passed to OpenConduit.
//     0  syncType           4  one of the types above
//     4  desktopFolder    256  the user's desktop folder, NUL-terminated
//   260  localName        256  host's own (not read)
//   516  userName         256  host's own (not read)
//   772  firstDatabase      p  address of the NUL-terminated name of the first handheld
//                              database the host lists for the conduit, or null
//   776  databaseCount      4  host's own (not read)
typedef struct SyncProperties {
  int32_t syncType;
  char desktopFolder[256];
  char localName[256];
  char userName[256];
  const char* firstDatabase;
  int32_t databaseCount;
  uint8_t reserved[64];
} SyncProperties;

// Configuration record of CfgConduit, 352 bytes.
//     0 version 4 (must be 1), 4 reserved 4, 8 creator 4, 12 userId 4, 16 userName 64,
//    80 reserved 260, 340 syncTypeInForce 4, 344 syncTypeChosen 4, 348 preference 4
typedef struct ConduitConfigRecord {
  uint32_t version;
  uint32_t reserved1;
  uint32_t creator;
  uint32_t userId;
  char userName[64];
  uint8_t reserved2[260];
  uint32_t syncTypeInForce;
  uint32_t syncTypeChosen;
  uint32_t preference;
} ConduitConfigRecord;

// Preference record of ConfigureConduit.
//     0 host's own 516, 516 preference 4, 520 syncType 4, 524 reserved 4
typedef struct ConduitPreferenceRecord {
  uint8_t hostOwned[516];
  uint32_t preference;
  uint32_t syncType;
  uint32_t reserved;
} ConduitPreferenceRecord;

// Preferences written by the configuration: the choice holds for every later synchronization,
// or for the next one only.
enum {
  kPreferencePermanent = 1,
  kPreferenceTemporary = 2,
};

// Name request, the input of GetConduitInfo for information type 0, 80 bytes.
//   0 version 4 (= 1), 4 size 4 (= 80), 8 creator 4, 12 userId 4, 16 userName 64
typedef struct ConduitNameRequest {
  uint32_t version;
  uint32_t size;
  uint32_t creator;
  uint32_t userId;
  char userName[64];
} ConduitNameRequest;

// Information types of GetConduitInfo.
enum {
  kConduitInfoName = 0,
  kConduitInfoFrameworkVersion = 1,  // the window framework version the conduit was built for
  kConduitInfoDefaultAction = 2,
};

#pragma pack(pop)

#ifdef __cplusplus
static_assert(offsetof(SyncProperties, desktopFolder) == 4, "properties layout");
static_assert(offsetof(SyncProperties, firstDatabase) == 772, "properties layout");
static_assert(sizeof(ConduitConfigRecord) == 352, "configuration record layout");
static_assert(offsetof(ConduitConfigRecord, syncTypeInForce) == 340, "configuration layout");
static_assert(offsetof(ConduitPreferenceRecord, preference) == 516, "preference layout");
static_assert(offsetof(ConduitPreferenceRecord, syncType) == 520, "preference layout");
static_assert(sizeof(ConduitNameRequest) == 80, "name request layout");
#endif

#endif  // VORNSYNC_HOST_HOST_RECORDS_H_
