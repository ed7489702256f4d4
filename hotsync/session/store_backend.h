// The Sync Manager operations over a Store: the databases the conduit opens are worked on in a
// RecordTable each and go back to the store, which makes them durable, when they are closed.
// Holds no session: the host session of a synchronization over an image uses one, and so does
// a played handheld answering a desktop from an image.
#ifndef VORNSYNC_HOTSYNC_SESSION_STORE_BACKEND_H_
#define VORNSYNC_HOTSYNC_SESSION_STORE_BACKEND_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "host/host_export.h"
#include "hotsync/session/handheld_backend.h"
#include "hotsync/session/record_table.h"
#include "hotsync/store/store.h"

namespace hotsync::session {

class HOTSYNC_API StoreBackend : public HandheldBackend {
 public:
  // REQUIRES: store outlives the backend.
  explicit StoreBackend(store::Store* store) : store_(store) {}
  ~StoreBackend() override;
  StoreBackend(const StoreBackend&) = delete;
  StoreBackend& operator=(const StoreBackend&) = delete;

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

  // What the played handheld answers beyond the Sync Manager operations.
  //
  // Reads the record whose unique id is request->recordId as ReadRecordByIndex reads one by
  // index, and gives its index in request->recordIndex; kSmErrNotFound when no record has it.
  int32_t ReadRecordById(SmRecordRequest* request);
  // Replaces the whole application-info or sort block of the database open under handle (as
  // a handheld's block write does, unlike WriteAppInfoBlock); nullopt removes the block.
  enum class Block { kAppInfo, kSortInfo };
  int32_t ReplaceBlock(uint8_t handle, Block block, std::optional<database::Bytes> bytes);
  // Of the resource database open under handle: writes the resource of type and id (over the
  // one of that type and id, else after the last), and deletes the one of type and id, or
  // every one with all. kSmErrBadArgument when no resource database is open under handle,
  // kSmErrReadOnly without write access, kSmErrRecordTooLarge for more than 0xFFFF bytes,
  // kSmErrNotFound when there is no resource to delete.
  int32_t WriteResource(uint8_t handle, uint32_t type, uint16_t id, database::Bytes bytes);
  int32_t DeleteResources(uint8_t handle, bool all, uint32_t type, uint16_t id);
  // Closes every database still open without committing it, for a session cut off before it
  // closed them: their files stay as they were. The store's models of those databases keep
  // the changes in memory, so the store is not committed again afterwards.
  void DiscardAll();

  store::Store* store() const { return store_; }
  // The database open under handle, or nullptr (the played handheld answers requests that
  // the Sync Manager operations do not carry, such as the open database's header).
  const database::Database* OpenedDatabase(uint8_t handle) const;
  // How many records the database open under handle holds now.
  size_t OpenedRecordCount(uint8_t handle) const;

 private:
  struct Opened {
    database::Database* database = nullptr;  // owned by the store
    uint8_t mode = 0;
    bool changed = false;                  // something to commit on close
    std::unique_ptr<RecordTable> records;  // the database's records while it is open
  };

  Opened* Lookup(uint8_t handle);
  int32_t OpenUnderNewHandle(database::Database* database, uint8_t mode, bool created,
                             uint8_t* handle);
  static void MarkChanged(Opened* open);
  static uint32_t NewUniqueId(Opened* open);

  store::Store* store_;
  std::map<uint8_t, Opened> open_;
  // The last database looked up (requests come handle after handle for one database);
  // lastHandle_ is 0, which no database has, when there is none.
  uint8_t lastHandle_ = 0;
  Opened* last_ = nullptr;
};

}  // namespace hotsync::session

#endif  // VORNSYNC_HOTSYNC_SESSION_STORE_BACKEND_H_
