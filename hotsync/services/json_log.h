// The synchronization log as JSON Lines: one object a line, {"activity": -1, "text": "..."},
// each followed by the detail of the line of a file it complains about, when it has one.
// The conduit's text is Windows-1252: each byte is written as its character (windows_1252.h)
// in UTF-8, the control bytes (0x00-0x1F and the five that Windows-1252 leaves unassigned) as
// \u00HH escapes, so every byte of the conduit's text can be recovered from the file.
#ifndef VORNSYNC_HOTSYNC_SERVICES_JSON_LOG_H_
#define VORNSYNC_HOTSYNC_SERVICES_JSON_LOG_H_

#include <string>
#include <string_view>

#include "hotsync/session/host_session.h"
#include "util/status.h"

namespace hotsync::services {

// text (Windows-1252 bytes, as the conduit's texts are) as a JSON string, quotes included, in
// the form the lines' texts have.
std::string JsonString(std::string_view text);

// The line's object, without the line feed.
std::string JsonLogLine(const session::LogLine& line);

// The object that follows a line with a detail (the line of a file it complains about), without
// the line feed: {"detail": {"file": "...", "line": 12, "text": "..."}}, the texts as a line's.
std::string JsonLogDetail(const session::LogDetail& detail);

// Reads one object of that form (members in any order, any blanks between tokens). A character
// U+0000-U+00FF is the byte of its number (also U+0080-U+009F, which earlier logs wrote for
// bytes 0x80-0x9F), another the Windows-1252 byte that gives it. Corrupt when the line is not
// such an object or holds a character that no byte gives.
vornsync::Status ParseJsonLogLine(std::string_view json, session::LogLine* line);

}  // namespace hotsync::services

#endif  // VORNSYNC_HOTSYNC_SERVICES_JSON_LOG_H_
