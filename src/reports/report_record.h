// The report database of the handheld reporting application, its report records as the conduit
// reads them, and the rule that turns a report record into a desktop file name and content.
#ifndef VORNSYNC_REPORTS_REPORT_RECORD_H_
#define VORNSYNC_REPORTS_REPORT_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "handheld/layouts.h"

namespace vornsync {

// The report database's identity (kReportDatabaseName, kReportCreator, kReportType,
// kReportVersion), the report record (ReportRecord), its kinds and the remove-after-transfer
// flag of the application-info block (kRemoveFlagOffset, kRemoveFlagBlockSize) are described
// in handheld/layouts.h.

// Every report record is read into a buffer of this size, the most that a request's 16-bit
// buffer size can give, so that every record a handheld can hold is read whole.
inline constexpr uint16_t kReportBufferSize = UINT16_MAX;

// Unpacks the size bytes of a record's data. Nothing outside [data, data + size) is read: a
// name or body without its terminator runs to the end of the data, and fields that the data
// is too short to hold are zero or empty. REQUIRES: data is readable for size bytes (it may be
// null when size is 0).
ReportRecord UnpackReportRecord(const uint8_t* data, size_t size);

// The report name as one file name component: path separators of either kind, a drive colon,
// control characters (DEL too) and the other characters the desktop forbids in names
// (<>:"/\|?*) each become '_'; a name made only of dots has its dots replaced too, and a name
// whose part before the first dot is a device name of the desktop ("con", "nul", "com1",
// "lpt\xb9" with the superscript one, ...) gets a leading '_'.
std::string SafeReportName(const std::string& name);

// The extension of a report kind: ".iif", ".csv" or ".txt".
const char* ReportExtension(uint8_t kind);

// The file name of a report, as desktop text: safe name, " ", month, "-", day, extension; for
// example a report named "Week 12", dated 7 March, of kind 1 gives "Week 12 3-7.csv". The year
// plays no part. A name whose file system spelling (platform/file_names.h) would not leave room
// in maxNameLength bytes for the rest and for the longest number that a numbered name adds
// (" 999") is cut, whole characters from its end, so that every name the report may get fits;
// the same report always gets the same name.
std::string ReportFileName(const ReportRecord& report, size_t maxNameLength);

// Where a report's file goes: its file name, cut to fit the output folder's file system, joined
// to the folder.
struct ReportFilePaths {
  std::string path;   // the name spelled for the file system
  std::string shown;  // the name as desktop text, for the log (whose texts are desktop text)
};
ReportFilePaths ReportFilePath(const std::string& folder, const ReportRecord& report);

// The bytes of a report's file: the body with every LF written as CR LF, nothing added.
std::string ReportFileContent(const std::string& body);

}  // namespace vornsync

#endif  // VORNSYNC_REPORTS_REPORT_RECORD_H_
