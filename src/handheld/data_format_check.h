// The check of the time-tracking list databases' data format before any list is written.
#ifndef VORNSYNC_HANDHELD_DATA_FORMAT_CHECK_H_
#define VORNSYNC_HANDHELD_DATA_FORMAT_CHECK_H_

namespace vornsync {

// True when no time-tracking list database of an old format was seen in the handheld's
// database list.
bool CheckHandheldDataFormat();

}  // namespace vornsync

#endif  // VORNSYNC_HANDHELD_DATA_FORMAT_CHECK_H_
