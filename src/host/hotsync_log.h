// The host's synchronization log.
#ifndef VORNSYNC_HOST_HOTSYNC_LOG_H_
#define VORNSYNC_HOST_HOTSYNC_LOG_H_

#include <stdint.h>

#include "host/host_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Appends one line to the log. text is NUL-terminated and taken as it is (never as a format);
// activity is the line's activity code; timestamp is always 0 from this conduit.
HOTSYNC_API int32_t HsLogAdd(const char* text, int32_t activity, int32_t timestamp);

// Optional, and never imported: a conduit looks it up in the module that provides HsLogAdd as
// it runs, so that a host without it still loads the conduit. Gives the last line added the
// detail of the line of a file that it complains about: the file's name, the line's number
// (from 1) and its first bytes, all NUL-terminated. 0 when it was taken.
HOTSYNC_API int32_t HsLogDetail(const char* file, uint32_t line, const char* text);
typedef int32_t (*HsLogDetailFunction)(const char* file, uint32_t line, const char* text);

#ifdef __cplusplus
}
#endif

#endif  // VORNSYNC_HOST_HOTSYNC_LOG_H_
