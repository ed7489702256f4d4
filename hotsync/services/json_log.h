// The synchronization log as JSON Lines: one object a line, {"activity": -1, "text": "..."}.
// A text byte 0x80-0xFF is written as the character U+0080-U+00FF of the same number (in
// UTF-8), so every byte of the conduit's text can be recovered from the file.
#ifndef VORNSYNC_HOTSYNC_SERVICES_JSON_LOG_H_
#define VORNSYNC_HOTSYNC_SERVICES_JSON_LOG_H_

#include <string>
#include <string_view>

#include "hotsync/host_session.h"
#include "util/status.h"

namespace hotsync::program {

// The line's object, without the line feed.
std::string JsonLogLine(const LogLine& line);

// Reads one object of that form (members in any order, any blanks between tokens). Corrupt when
// the line is not such an object or holds a character above U+00FF.
vornsync::Status ParseJsonLogLine(std::string_view json, LogLine* line);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_SERVICES_JSON_LOG_H_
