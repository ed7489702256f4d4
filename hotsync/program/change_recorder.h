// What a synchronization changed on the handheld, as the host sees it: a backend that hands
// every Sync Manager call to the real one (the image's store or the handheld over a link) and
// keeps, for each record the conduit wrote or deleted, what it held when the conduit read it
// and what it holds afterwards. Only calls that succeeded count; the conduit cannot tell the
// recorder is there.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_CHANGE_RECORDER_H_
#define VORNSYNC_HOTSYNC_PROGRAM_CHANGE_RECORDER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hotsync/session/handheld_backend.h"

namespace hotsync::program {

// A record as the conduit read or wrote it.
struct RecordState {
  std::vector<uint8_t> data;
  uint8_t attributes = 0;
  int16_t category = 0;
  bool operator==(const RecordState&) const = default;
};

struct RecordChange {
  enum class Kind { kWritten, kDeleted };
  Kind kind = Kind::kWritten;
  std::string database;
  uint32_t recordId = 0;
  std::optional<RecordState> before;  // as read earlier in the synchronization; none when new
  RecordState after;                  // what was written (empty for a deletion)
};

class ChangeRecorder : public session::HandheldBackend {
 public:
  // REQUIRES: inner outlives this.
  explicit ChangeRecorder(session::HandheldBackend* inner) : inner_(inner) {}

  // The writes and deletions in the order they were made; a record written twice is there
  // twice (each with the state before it).
  const std::vector<RecordChange>& changes() const { return changes_; }

  int32_t OpenDatabase(const char* name, uint8_t card, uint8_t* handle, uint8_t mode) override;
  int32_t CreateDatabase(SmCreateRequest* request) override;
  int32_t CloseDatabase(uint8_t handle) override;
  int32_t ReadRecordByIndex(SmRecordRequest* request) override;
  int32_t WriteRecord(SmRecordRequest* request) override;
  int32_t DeleteRecord(SmRecordRequest* request) override;
  int32_t PurgeDeletedRecords(uint8_t handle) override;
  int32_t ReadDatabaseList(uint8_t card, uint16_t firstIndex, uint8_t flags,
                           SmDatabaseListEntry* entries, uint16_t* count) override;
  int32_t ReadAppInfoBlock(uint8_t handle, SmBlockRequest* request) override;
  int32_t WriteAppInfoBlock(uint8_t handle, const SmBlockRequest* request) override;
  int32_t FinishDatabase(uint8_t handle) override;
  void CloseAll() override;

 private:
  // The database open under handle, or null.
  const std::string* DatabaseOf(uint8_t handle) const;

  session::HandheldBackend* inner_;
  std::map<uint8_t, std::string> open_;  // handle -> database name
  // The last state read of each record, by database and record id.
  std::map<std::string, std::unordered_map<uint32_t, RecordState>> read_;
  std::vector<RecordChange> changes_;
};

struct CommandLine;

// Whether a sync reports its changes: with --changes, with a JSON log (--log), or on a terminal.
// Otherwise (a script's pipe) nobody reads the report, and its cost (a copy of every record the
// conduit reads) is not paid.
bool ReportsChanges(const CommandLine& line);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_CHANGE_RECORDER_H_
