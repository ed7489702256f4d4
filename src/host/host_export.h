// Linkage of what the host library (libhotsync / hotsync.dll) provides to a conduit.
#ifndef VORNSYNC_HOST_HOST_EXPORT_H_
#define VORNSYNC_HOST_HOST_EXPORT_H_

#if defined(_WIN32)
#if defined(HOTSYNC_BUILDING_LIBRARY)
#define HOTSYNC_API __declspec(dllexport)
#else
#define HOTSYNC_API __declspec(dllimport)
#endif
#else
#define HOTSYNC_API __attribute__((visibility("default")))
#endif

#endif  // VORNSYNC_HOST_HOST_EXPORT_H_
