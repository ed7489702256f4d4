// What went wrong in one synchronization, counted for the user and for scripts: the error lines
// the conduit logged and the files of the handheld image that could not be written, and the
// exit status they give.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_SYNC_SUMMARY_H_
#define VORNSYNC_HOTSYNC_PROGRAM_SYNC_SUMMARY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "hotsync/session/host_session.h"
#include "hotsync/store/image_store.h"

namespace hotsync::program {

// A log line reports an error when its activity is that of an error: any but a plain line (-1),
// the line after the start line (19) and the end line (20). A plain line reports one when it
// says so: the conduit logs its complaints about a list file ("  Error parsing IIF file: ...",
// "  Error parsing Timer IIF file: ...") and the company-info step's failures ("  Error reading
// QBPro Info (N)") as plain lines that begin with "  Error ".
bool IsErrorLine(const session::LogLine& line);

struct SyncSummary {
  int errorLines = 0;
  int unwrittenFiles = 0;  // distinct files of the image with a failed write
  // Where the error lines with a detail point: "TklLists.IIF line 1", in the log's order.
  std::vector<std::string> errorPlaces{};

  bool clean() const { return errorLines == 0 && unwrittenFiles == 0; }
  // "2 error lines in the log (TklLists.IIF line 1, PrsLists.IIF line 7), 1 file of the
  // handheld image could not be written": the first places named, and how many more there are
  std::string Text() const;
  // {"summary": {"errorLines": 2, "unwrittenFiles": 1}}: the JSON log's last line.
  std::string Json() const;
};

SyncSummary Summarize(const std::vector<session::LogLine>& log,
                      const std::vector<store::ImageStore::WriteFailure>& writeFailures,
                      const std::vector<session::LogDetail>& details = {});

// The exit status of sync: 4 when the image could not be written, whatever the conduit
// returned; else 5 with strict when the conduit logged an error; else the conduit's result
// (0, or 1 when it failed).
int SyncExitStatus(int32_t conduitResult, const SyncSummary& summary, bool strict);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_SYNC_SUMMARY_H_
