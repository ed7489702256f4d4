// What carries out the Sync Manager operations of a session: a store of databases on the
// desktop (StoreBackend, over a handheld image or memory) or a handheld at the other end of a
// connection. The Sm* functions count each call for the session's fault switch and then hand
// it, arguments unchecked, to the session's backend, which checks them and answers with 0 or
// a kSmErr code exactly as the Sm* function returns it.
#ifndef VORNSYNC_HOTSYNC_SESSION_HANDHELD_BACKEND_H_
#define VORNSYNC_HOTSYNC_SESSION_HANDHELD_BACKEND_H_

#include <cstdint>

#include "host/sync_manager.h"

namespace hotsync::session {

class HandheldBackend {
 public:
  virtual ~HandheldBackend() = default;

  virtual int32_t OpenDatabase(const char* name, uint8_t card, uint8_t* handle, uint8_t mode) = 0;
  virtual int32_t CreateDatabase(SmCreateRequest* request) = 0;
  virtual int32_t CloseDatabase(uint8_t handle) = 0;
  virtual int32_t ReadRecordByIndex(SmRecordRequest* request) = 0;
  virtual int32_t WriteRecord(SmRecordRequest* request) = 0;
  virtual int32_t DeleteRecord(SmRecordRequest* request) = 0;
  virtual int32_t PurgeDeletedRecords(uint8_t handle) = 0;
  virtual int32_t ReadDatabaseList(uint8_t card, uint16_t firstIndex, uint8_t flags,
                                   SmDatabaseListEntry* entries, uint16_t* count) = 0;
  virtual int32_t ReadAppInfoBlock(uint8_t handle, SmBlockRequest* request) = 0;
  virtual int32_t WriteAppInfoBlock(uint8_t handle, const SmBlockRequest* request) = 0;
  virtual int32_t FinishDatabase(uint8_t handle) = 0;

  // Closes every database still open (the conduit's session ends), as CloseDatabase does.
  virtual void CloseAll() = 0;
};

}  // namespace hotsync::session

#endif  // VORNSYNC_HOTSYNC_SESSION_HANDHELD_BACKEND_H_
