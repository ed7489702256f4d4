// Log lines of the conduit: every line goes to the log sink, which the conduit points at the
// host's log (HsLogAdd, time-stamp flag 0) as it is loaded (conduit/library_startup.cc).
// Texts are built with fixed formats only; no outside text ever becomes a format.
#ifndef VORNSYNC_UTIL_LOG_H_
#define VORNSYNC_UTIL_LOG_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vornsync {

// Activity codes of the log lines.
namespace activity {
constexpr int32_t kPlain = -1;      // start line, counts, progress, parser complaints
constexpr int32_t kReportRead = 8;  // reading a report record failed
constexpr int32_t kListAdd =
    9;  // adding a list record, or opening or reading a list database, failed
constexpr int32_t kPurge = 10;         // purging deleted records failed
constexpr int32_t kListUpdate = 11;    // updating a list record failed
constexpr int32_t kReportDelete = 12;  // deleting a report record failed
constexpr int32_t kFileProblem = 17;   // folders and desktop files
constexpr int32_t kAfterStart = 19;    // the empty line right after the start line
constexpr int32_t kEnd = 20;           // the end line
constexpr int32_t kFailure = 21;       // old-format refusal and the failed end line
}  // namespace activity

// Where the log lines go: text (taken as it is, never as a format) with its activity code.
using LogSink = void (*)(const char* text, int32_t activityCode);

// Makes sink the destination of every later line; null drops them. Set as the conduit (or a
// test program) starts, before any line is logged.
void SetLogSink(LogSink sink);

// Hands text with the activity code to the log sink.
void LogText(const std::string& text, int32_t activityCode = activity::kPlain);

// Where the detail of a log line that complains about a line of a file goes: the file's name,
// the line's number (from 1) and the line's first kDetailTextLength bytes (NUL-terminated; a
// zero byte in the line ends them early). The conduit points it at the host's detail function
// when the host has one; without one the details are dropped and the log lines stay whole.
using LogDetailSink = void (*)(const char* file, uint64_t line, const char* text);
constexpr size_t kDetailTextLength = 80;

// Makes sink the destination of every later detail; null drops them.
void SetLogDetailSink(LogDetailSink sink);

// Hands the detail of the line that the log line just logged complains about to the detail
// sink: text is cut to kDetailTextLength bytes.
void LogLineDetail(const std::string& file, uint64_t line, std::string_view text);

// printf-style formatting into a string; the format must be a literal of ours.
std::string Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace vornsync

#endif  // VORNSYNC_UTIL_LOG_H_
