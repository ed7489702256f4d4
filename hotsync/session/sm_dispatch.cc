// The Sync Manager operations of the active session. Every operation counts itself for the
// fault switch first (an injected fault is returned and nothing is done), then hands the call
// to the session's backend: the store of an image, or a handheld over a connection.
#include "host/sync_manager.h"
#include "hotsync/session/session_state.h"

namespace hotsync::session {
namespace {

// The active session's backend for operation, or null with *result set to what the call
// returns: no session, or the fault the switch injects.
inline HandheldBackend* Begin(SmOperation operation, int32_t* result) {
  HostSession::State* state = ActiveState();
  if (state == nullptr) {
    *result = kSmErrNoSession;
    return nullptr;
  }
  *result = state->Enter(operation);
  return *result == 0 ? state->backend : nullptr;
}

}  // namespace
}  // namespace hotsync::session

// Each function is the same two steps: find the backend (or the result of a call that does
// not reach it), then let the backend carry the call out.
#define HOTSYNC_FORWARD(operation, call)                                          \
  int32_t result = 0;                                                             \
  hotsync::session::HandheldBackend* backend =                                    \
      hotsync::session::Begin(hotsync::session::SmOperation::operation, &result); \
  return backend == nullptr ? result : backend->call

extern "C" {

int32_t SmOpenDatabase(const char* name, uint8_t card, uint8_t* handle, uint8_t mode) {
  HOTSYNC_FORWARD(kOpenDatabase, OpenDatabase(name, card, handle, mode));
}

int32_t SmCreateDatabase(SmCreateRequest* request) {
  HOTSYNC_FORWARD(kCreateDatabase, CreateDatabase(request));
}

int32_t SmCloseDatabase(uint8_t handle) { HOTSYNC_FORWARD(kCloseDatabase, CloseDatabase(handle)); }

int32_t SmReadRecordByIndex(SmRecordRequest* request) {
  HOTSYNC_FORWARD(kReadRecordByIndex, ReadRecordByIndex(request));
}

int32_t SmWriteRecord(SmRecordRequest* request) {
  HOTSYNC_FORWARD(kWriteRecord, WriteRecord(request));
}

int32_t SmDeleteRecord(SmRecordRequest* request) {
  HOTSYNC_FORWARD(kDeleteRecord, DeleteRecord(request));
}

int32_t SmPurgeDeletedRecords(uint8_t handle) {
  HOTSYNC_FORWARD(kPurgeDeletedRecords, PurgeDeletedRecords(handle));
}

int32_t SmReadDatabaseList(uint8_t card, uint16_t firstIndex, uint8_t flags,
                           SmDatabaseListEntry* entries, uint16_t* count) {
  HOTSYNC_FORWARD(kReadDatabaseList, ReadDatabaseList(card, firstIndex, flags, entries, count));
}

int32_t SmReadAppInfoBlock(uint8_t handle, SmBlockRequest* request) {
  HOTSYNC_FORWARD(kReadAppInfoBlock, ReadAppInfoBlock(handle, request));
}

int32_t SmWriteAppInfoBlock(uint8_t handle, const SmBlockRequest* request) {
  HOTSYNC_FORWARD(kWriteAppInfoBlock, WriteAppInfoBlock(handle, request));
}

int32_t SmFinishDatabase(uint8_t handle) {
  HOTSYNC_FORWARD(kFinishDatabase, FinishDatabase(handle));
}

}  // extern "C"
