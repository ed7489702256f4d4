// The log of a synchronization as the program keeps it, whatever the handheld (an image or a
// connection): each line shown as the conduit writes it and, with --log, appended to a JSON
// Lines file that is flushed to the disk at the end; and what both synchronizations do once the
// conduit has returned.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_SYNC_LOG_H_
#define VORNSYNC_HOTSYNC_PROGRAM_SYNC_LOG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hotsync/program/change_report.h"
#include "hotsync/program/list_file_texts.h"
#include "hotsync/program/program.h"
#include "hotsync/program/sync_summary.h"
#include "hotsync/services/home.h"
#include "hotsync/services/program_state.h"
#include "hotsync/session/host_session.h"
#include "platform/env.h"
#include "util/status.h"

namespace hotsync::program {

class SyncLog {
 public:
  explicit SyncLog(ProgramIo io) : io_(io) {}

  // Creates (or truncates) the JSON log at path; nothing for "". The system's reason when it
  // cannot be created.
  vornsync::Status Create(const std::string& path);
  // Shows a line of the conduit's log (its cause numbers explained) and appends it to the JSON
  // log. Called from inside the conduit, so it never throws: a failure to append is kept for
  // Finish.
  void Write(const session::LogLine& line) noexcept;
  // Shows the detail of the line just written (the line of a file it complains about) on
  // stderr, keeps it for the summary and appends it to the JSON log. Never throws, as Write.
  void WriteDetail(const session::LogDetail& detail) noexcept;
  // Makes the session's lines and details go to Write and WriteDetail as the conduit logs
  // them, each line seen by texts too.
  void Listen(session::HostSession* session, ListFileTexts* texts);
  // The details written so far.
  const std::vector<session::LogDetail>& details() const { return details_; }
  // Shows what the synchronization changed in the handheld's lists: one line on stderr, and with
  // whole every entry on stdout; appends the report to the JSON log.
  void WriteChanges(const ChangeReport& report, bool whole);
  // Shows the summary of a synchronization with errors and appends it as the last line.
  void WriteSummary(const SyncSummary& summary);
  // Flushes the JSON log to the disk and closes it; the first failure to write it since it was
  // created, if any.
  vornsync::Status Finish();

  const std::string& path() const { return path_; }

 private:
  ProgramIo io_;
  std::string path_;
  std::unique_ptr<vornsync::platform::WritableFile> file_;
  std::vector<session::LogDetail> details_;
  vornsync::Status failure_;  // the first failure to write, for its message
};

// After the conduit returned result, with status the exit status so far: names a result that
// the conduit may not return, uses up a synchronization type that was chosen for this
// synchronization only (state saved to paths), and makes the JSON log durable. A failure of
// either makes the status kExitFailed. The exit status.
int EndSync(ProgramIo io, int32_t result, int status, bool typeGiven,
            const services::HomePaths& paths, services::ProgramState* state, SyncLog* log);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_SYNC_LOG_H_
