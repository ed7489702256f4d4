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

#ifdef __cplusplus
}
#endif

#endif  // VORNSYNC_HOST_HOTSYNC_LOG_H_
