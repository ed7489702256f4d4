#include "hotsync/program/sync_log.h"

#include <ostream>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/log_causes.h"
#include "hotsync/services/json_log.h"

namespace hotsync::program {

vornsync::Status SyncLog::Create(const std::string& path) {
  path_ = path;
  if (path.empty()) return vornsync::Status::Ok();
  return vornsync::platform::CurrentEnv()->OpenTruncated(path, &file_);
}

void SyncLog::Write(const session::LogLine& line) noexcept {
  try {
    io_.out << description::TerminalText(ExplainLogCauses(line.text), true) << "\n" << std::flush;
    if (file_ != nullptr && failure_.ok())
      failure_ = file_->Append(services::JsonLogLine(line) + "\n");
  } catch (...) {
    if (file_ != nullptr && failure_.ok()) failure_ = vornsync::Status::IoError("out of memory");
  }
}

void SyncLog::WriteDetail(const session::LogDetail& detail) noexcept {
  try {
    details_.push_back(detail);
    io_.err << "hotsync: line " << detail.line << " of " << description::TerminalText(detail.file)
            << ": " << description::TerminalText(detail.text) << "\n"
            << std::flush;
    if (file_ != nullptr && failure_.ok())
      failure_ = file_->Append(services::JsonLogDetail(detail) + "\n");
  } catch (...) {
    if (file_ != nullptr && failure_.ok()) failure_ = vornsync::Status::IoError("out of memory");
  }
}

void SyncLog::Listen(session::HostSession* session, ListFileTexts* texts) {
  session->SetLogListener([this, texts](const session::LogLine& logLine) noexcept {
    Write(logLine);
    texts->See(logLine);
  });
  session->SetDetailListener(
      [this](const session::LogDetail& detail) noexcept { WriteDetail(detail); });
}

void SyncLog::WriteChanges(const ChangeReport& report, bool whole) {
  io_.err << "hotsync: " << description::TerminalText(report.Summary()) << "\n";
  if (whole) io_.out << description::TerminalText(report.Text(), true) << std::flush;
  if (file_ != nullptr && failure_.ok()) failure_ = file_->Append(report.Json() + "\n");
}

void SyncLog::WriteSummary(const SyncSummary& summary) {
  if (summary.clean()) return;
  io_.err << "hotsync: " << summary.Text() << "\n";
  if (file_ != nullptr && failure_.ok()) failure_ = file_->Append(summary.Json() + "\n");
}

vornsync::Status SyncLog::Finish() {
  if (file_ == nullptr) return failure_;
  // Flushed to the disk like the image, so that the record of a synchronization survives a
  // crash of the machine that follows it.
  vornsync::Status synced = file_->Sync();
  vornsync::Status closed = file_->Close();
  file_.reset();
  // A failed append outranks a failed sync, which outranks a failed close.
  if (failure_.ok()) failure_ = !synced.ok() ? synced : closed;
  return failure_;
}

int EndSync(ProgramIo io, int32_t result, int status, bool typeGiven,
            const services::HomePaths& paths, services::ProgramState* state, SyncLog* log) {
  if (result != 0 && result != 1) {
    Fail(io, kExitFailed, "the conduit returned " + std::to_string(result));
  }
  if (!typeGiven && state->nextType) {
    // The type chosen for the next synchronization only has now been used.
    state->nextType.reset();
    if (vornsync::Status saved = services::SaveProgramState(paths.state(), *state); !saved.ok()) {
      status = Fail(io, kExitFailed, saved.message());
    }
  }
  if (vornsync::Status written = log->Finish(); !written.ok()) {
    status = Fail(io, kExitFailed,
                  "could not write the whole log to " + description::TerminalText(log->path()) +
                      ": " + description::TerminalText(written.message()));
  }
  return status;
}

}  // namespace hotsync::program
