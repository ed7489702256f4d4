// The six entry points that a host calls, with C linkage and the platform's default calling
// convention. They are the only symbols the conduit library exports.
#ifndef VORNSYNC_CONDUIT_CONDUIT_API_H_
#define VORNSYNC_CONDUIT_CONDUIT_API_H_

#include <stdint.h>

#include "host/host_records.h"

#if defined(_WIN32)
#if defined(VORNSYNC_BUILDING_CONDUIT)
#define CONDUIT_API __declspec(dllexport)
#else
#define CONDUIT_API __declspec(dllimport)
#endif
#else
#define CONDUIT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of GetConduitInfo and CfgConduit.
enum {
  kConduitErrBadInfoType = 0x1070,  // information type not 0, 1 or 2
  kConduitErrNoOutputBuffer = 0x1071,
  kConduitErrBadOutputSize = 0x1073,   // output size not 4
  kConduitErrNoInput = 0x1074,         // no input, or no record
  kConduitErrBadNameRequest = 0x1075,  // name request of another version or size
  kConduitErrNoOutputSize = 0x1077,
  kConduitErrNoRecordSize = 0x1078,
  kConduitErrBadConfigKind = 0x1079,     // configuration kind not 0
  kConduitErrBadRecordSize = 0x107A,     // record size not 352
  kConduitErrBadRecordVersion = 0x107B,  // record version not 1
};

// The interface version GetConduitVersion reports.
enum { kConduitInterfaceVersion = 0x101 };

// Runs one synchronization; 0 when it ran or was set to do nothing, 1 when the handheld data
// was of an old format (or the synchronization could not run at all).
CONDUIT_API int32_t OpenConduit(void* hostValue, const SyncProperties* properties);
// Writes the conduit's name, always terminated, into the first length bytes of buffer.
CONDUIT_API int32_t GetConduitName(char* buffer, uint16_t length);
CONDUIT_API uint32_t GetConduitVersion(void);
CONDUIT_API int32_t GetConduitInfo(int32_t infoType, void* input, void* output, uint32_t* size);
// Shows the action dialog for a ConduitConfigRecord; 0 confirmed, -1 cancelled, or an error.
CONDUIT_API int32_t CfgConduit(int32_t kind, void* record, uint32_t* size);
// Shows the action dialog for a ConduitPreferenceRecord; 0 confirmed, -1 cancelled.
CONDUIT_API int32_t ConfigureConduit(ConduitPreferenceRecord* record);

#ifdef __cplusplus
}
#endif

#endif  // VORNSYNC_CONDUIT_CONDUIT_API_H_
