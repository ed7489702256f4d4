#include "reports/report_transfer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "handheld/database_access.h"
#include "host/sync_manager.h"
#include "platform/env.h"
#include "reports/company_info_block.h"
#include "reports/report_record.h"
#include "settings/desktop_file.h"
#include "settings/settings.h"
#include "util/log.h"

namespace vornsync {
namespace {

constexpr FolderLines kOutputFolderLines = {
    "  No valid output path could be found.",
    "  Report output path does not exist. Using default directory.",
};

// A database holds at most kSmMaxRecords records, and every pass of the transfer loop either
// removes one or steps past it; more passes than that mean the host is not doing what it says.
constexpr int kMaxPasses = kSmMaxRecords + 1;

void LogSaveFailure(const std::string& path, int cause) {
  LogText(Format("  Couldn't save report to %s because %d", path.c_str(), cause),
          activity::kFileProblem);
}

// A failed file operation that named no cause still failed.
int CauseOrGeneric(int cause) {
  return cause == platform::kCauseNone ? platform::kCauseGeneric : cause;
}

// Writes the report just read into request into a new file of folder. True only when the whole
// content is in the file and the file is closed under its name; otherwise the save-failure line
// is logged and no file of this report remains (desktop files get their names only complete).
bool SaveReport(const SmRecordRequest& request, const std::string& folder, DesktopFile* file) {
  size_t size = std::min<size_t>(request.dataLength, request.bufferSize);
  ReportRecord report = UnpackReportRecord(request.buffer, size);
  ReportFilePaths paths = ReportFilePath(folder, report);

  int cause = platform::kCauseNone;
  if (!OpenDesktopFile(file, paths.path, DesktopOpenMode::kCreateWrite, &cause)) {
    LogSaveFailure(paths.shown, CauseOrGeneric(cause));
    return false;
  }
  std::string content = ReportFileContent(report.body);
  if (!content.empty()) {
    if (Status written = file->writer->Append(content); !written.ok()) {
      DiscardDesktopFile(file);
      LogSaveFailure(paths.shown, CauseOrGeneric(written.cause()));
      return false;
    }
  }
  if (!CloseDesktopFile(file, &cause)) {
    LogSaveFailure(paths.shown, CauseOrGeneric(cause));
    return false;
  }
  return true;
}

// Makes the names of the files saved in folder durable. The reports leave the handheld when the
// database is closed; by then their files must survive a crash of the desktop.
void FlushOutputFolder(const std::string& folder) {
  if (Status flushed = platform::CurrentEnv()->SyncFolder(folder); !flushed.ok()) {
    LogText(Format("  Couldn't flush the report folder %s because %d", folder.c_str(),
                   CauseOrGeneric(flushed.cause())),
            activity::kFileProblem);
  }
}

// Finishing the database clears every record's dirty bit. A report whose file could not be
// written must stay a changed report, or the next synchronization would take it for one
// transferred already (and remove it unsaved under the remove flag); so its dirty bit is set
// again here, by writing the report back whole. ids are the unique ids of those reports,
// sorted; request is the transfer's, whose buffer holds any record the database can.
void KeepForNextTransfer(SmRecordRequest* request, const std::vector<uint32_t>& ids) {
  if (ids.empty()) return;
  request->recordIndex = 0;
  size_t kept = 0;
  int32_t result = SmReadRecordByIndex(request);
  for (int pass = 0; result == 0 && pass < kMaxPasses; ++pass) {
    const uint32_t id = request->recordId;  // a copy: the packed field may be unaligned
    if (std::binary_search(ids.begin(), ids.end(), id)) {
      ++kept;
      int32_t written = kSmErrRecordTooLarge;
      if (request->dataLength <= request->bufferSize) {
        request->attributes = static_cast<uint8_t>(request->attributes | kSmRecordDirty);
        written = SmWriteRecord(request);
      }
      if (written != 0) {
        LogText(Format("  Couldn't keep an unsaved report for the next transfer because %d",
                       static_cast<int>(written)),
                activity::kFileProblem);
      }
    }
    if (kept == ids.size() || request->recordIndex == UINT16_MAX) break;
    ++request->recordIndex;
    result = SmReadRecordByIndex(request);
  }
}

// What one pass over the report records did.
struct ReportPass {
  int saved = 0;                  // reports saved to files
  std::vector<uint32_t> unsaved;  // ids of changed reports whose file could not be written
  bool unread = false;            // a changed report was too large to be read whole
  bool readToTheEnd = false;      // every record was looked at
};

// Saves each changed report of the open database (request: its handle, a buffer, index 0) into
// a new file of folder, and removes each report that is done (saved, or unchanged) when
// removeFlag is set. The saved files' names are made durable before the reports can leave.
ReportPass SaveChangedReports(SmRecordRequest* request, const std::string& folder,
                              bool removeFlag) {
  ReportPass pass;
  DesktopFile file;
  int32_t result = SmReadRecordByIndex(request);
  int passes = 0;
  while (result == 0) {
    bool deleted = (request->attributes & kSmRecordDeleted) != 0;
    bool changed = (request->attributes & kSmRecordDirty) != 0;
    bool done;
    if (!deleted && request->dataLength > request->bufferSize) {
      // Not all of it could be read (no handheld holds such a record, and no request could
      // carry it): it is neither saved nor removed, changed or not.
      LogText("  Error reading report.", activity::kReportRead);
      done = false;
      pass.unread = pass.unread || changed;
    } else if (deleted || !changed) {
      done = true;
    } else {
      done = SaveReport(*request, folder, &file);
      if (done) {
        ++pass.saved;
      } else {
        const uint32_t id = request->recordId;  // a copy: the packed field may be unaligned
        pass.unsaved.push_back(id);
      }
    }

    bool stepPast = true;
    if (removeFlag && done) {
      if (SmDeleteRecord(request) == 0) {
        stepPast = false;  // the next record has moved down into this index
      } else {
        LogText("  Error deleting report on the Handheld.", activity::kReportDelete);
      }
    }
    if (stepPast) {
      if (request->recordIndex == UINT16_MAX) break;  // no index lies beyond
      ++request->recordIndex;
    }
    if (++passes >= kMaxPasses) {
      result = kSmErrGeneric;
      break;
    }
    result = SmReadRecordByIndex(request);
  }
  pass.readToTheEnd = result == 0 || result == kSmErrNotFound;
  if (!pass.readToTheEnd) LogText("  Error reading report.", activity::kReportRead);
  if (pass.saved > 0) FlushOutputFolder(folder);  // once for all files: each file was flushed
  return pass;
}

// Purges the removed reports and says how many were saved.
void PurgeAndTellSaved(uint8_t handle, int saved, const std::string& folder) {
  if (SmPurgeDeletedRecords(handle) != 0) {
    LogText("  Error purging report from the handheld.", activity::kPurge);
  } else if (saved == 0) {
    LogText("  VornSync: No reports were transferred from the handheld.");
  } else {
    LogText(Format("  Saved %d reports to \"%s\".", saved, folder.c_str()));
  }
}

// Stores the company in the block of the open report database when it was read; false when it
// did not get there. A database without the application's block (made by the conduit just
// now) has no place for the company; only a failed read or write of a block that is there
// counts as not stored.
bool StoreCompanyInfoIfRead(uint8_t handle, const std::string& firstDatabase, bool companyInfoRead,
                            const CompanyInfo& companyInfo) {
  if (!companyInfoRead) return true;
  const int32_t stored = StoreCompanyInfo(handle, firstDatabase, companyInfo);
  return stored == 0 || stored == kSmErrNotFound;
}

// Finishing clears every record's dirty bit. After a read error the records from the failing
// index on were never looked at, and some of them may be changed reports; a changed report too
// large to be read cannot be written back changed either. The database is then left
// unfinished, so that they are still changed reports next time.
void FinishUnlessReportsRemainUnseen(uint8_t handle, SmRecordRequest* request, ReportPass* pass) {
  if (!pass->readToTheEnd || pass->unread) return;
  SmFinishDatabase(handle);
  std::sort(pass->unsaved.begin(), pass->unsaved.end());
  KeepForNextTransfer(request, pass->unsaved);
}

}  // namespace

// Block of the report database as the remove flag is read from it: see company_info_block.cc
// for the layout; byte 279 is the flag.
bool ReadRemoveFlag(uint8_t handle, const std::string& firstDatabase) {
  // Zeroed, so that a block shorter than the flag's offset reads as a clear flag.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kRemoveFlagBlockSize]());
  if (buffer == nullptr) return true;

  SmBlockRequest request;
  PrepareBlockRequest(&request, firstDatabase, buffer.get(), kRemoveFlagBlockSize);

  if (SmReadAppInfoBlock(handle, &request) != 0) return true;
  return buffer[kRemoveFlagOffset] != 0;
}

bool TransferReports(const std::string& desktopFolder, const std::string& firstDatabase,
                     bool companyInfoRead, const CompanyInfo& companyInfo) {
  std::string folder;
  if (!SettleFolder(kSettingOutputPath, kOutputFolderLines, desktopFolder, &folder)) {
    return !companyInfoRead;
  }
  RemoveTemporaryFiles(folder);  // of a transfer that was ended while it wrote a file

  uint8_t handle = 0;
  int created = 0;
  int32_t result = OpenOrCreateDatabase(&handle, kReportDatabaseName, kReportCreator, kReportType,
                                        kReportVersion, &created);
  if (result != 0) {
    LogText(Format("  Error opening report database on handheld. (%d).", static_cast<int>(result)),
            activity::kReportRead);
    return !companyInfoRead;
  }

  const bool removeFlag = ReadRemoveFlag(handle, firstDatabase);
  SmRecordRequest request;
  std::memset(&request, 0, sizeof request);
  request.handle = handle;
  request.recordIndex = 0;
  const RecordBuffer buffer(&request, kReportBufferSize);
  ReportPass pass = SaveChangedReports(&request, folder, removeFlag);
  PurgeAndTellSaved(handle, pass.saved, folder);
  const bool companyInfoStored =
      StoreCompanyInfoIfRead(handle, firstDatabase, companyInfoRead, companyInfo);
  FinishUnlessReportsRemainUnseen(handle, &request, &pass);

  // Closing makes every change above reach the handheld; a failed close leaves the database as
  // it was before (reports saved now are still there, and are saved again next time).
  result = CloseDatabase(handle);
  if (result != 0) {
    LogText(Format("  Error closing report database on handheld. (%d).", static_cast<int>(result)),
            activity::kReportRead);
    return false;
  }
  return companyInfoStored;
}

}  // namespace vornsync
