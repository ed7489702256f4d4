#include "hotsync/session/host_session.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "host/hotsync_log.h"
#include "host/sync_manager.h"
#include "hotsync/session/session_state.h"

namespace hotsync::session {
namespace {

HostSession* g_active = nullptr;

// The names of the operations, in the order of SmOperation.
constexpr const char* kOperationNames[] = {
    "SmOpenDatabase",     "SmCreateDatabase",    "SmCloseDatabase",       "SmReadRecordByIndex",
    "SmWriteRecord",      "SmDeleteRecord",      "SmPurgeDeletedRecords", "SmReadDatabaseList",
    "SmReadAppInfoBlock", "SmWriteAppInfoBlock", "SmFinishDatabase"};
static_assert(std::size(kOperationNames) == static_cast<size_t>(SmOperation::kCount));

}  // namespace

SmOperation SmOperationNamed(const std::string& name) {
  for (size_t i = 0; i < std::size(kOperationNames); ++i) {
    if (name == kOperationNames[i]) return static_cast<SmOperation>(i);
  }
  return SmOperation::kCount;
}

int32_t HostSession::State::InjectedFault(SmOperation operation, int ofOperation) const {
  for (const Fault& fault : faults) {
    int count = fault.any ? totalCalls : fault.operation == operation ? ofOperation : -1;
    if (count >= fault.first && (fault.count == 0 || count - fault.first < fault.count)) {
      return fault.code;
    }
  }
  return 0;
}

HostSession::State* ActiveState() { return g_active == nullptr ? nullptr : g_active->state(); }

HostSession::HostSession(store::Store* store) : state_(std::make_unique<State>()) {
  state_->store = store;
  state_->storeBackend = std::make_unique<StoreBackend>(store);
  state_->backend = state_->storeBackend.get();
  g_active = this;
}

HostSession::HostSession(HandheldBackend* backend) : state_(std::make_unique<State>()) {
  state_->backend = backend;
  g_active = this;
}

HostSession::~HostSession() {
  state_->backend->CloseAll();
  if (g_active == this) g_active = nullptr;
}

store::Store* HostSession::store() const { return state_->store; }
const std::vector<LogLine>& HostSession::log() const { return state_->log; }

void HostSession::SetLogListener(std::function<void(const LogLine&)> listener) {
  state_->listener = std::move(listener);
}

const std::vector<LogDetail>& HostSession::details() const { return state_->details; }

void HostSession::SetDetailListener(std::function<void(const LogDetail&)> listener) {
  state_->detailListener = std::move(listener);
}

void HostSession::FailCall(const std::string& operation, int nth, int32_t code) {
  FailCalls(operation, nth, 1, code);
}

void HostSession::FailCalls(const std::string& operation, int first, int count, int32_t code) {
  state_->faults.push_back(
      State::Fault{operation.empty(), SmOperationNamed(operation), first, count, code});
}

int HostSession::CallCount(const std::string& operation) const {
  if (operation.empty()) return state_->totalCalls;
  SmOperation named = SmOperationNamed(operation);
  return named == SmOperation::kCount ? 0 : state_->calls[static_cast<size_t>(named)];
}

}  // namespace hotsync::session

extern "C" int32_t HsLogAdd(const char* text, int32_t activity, int32_t timestamp) {
  (void)timestamp;
  if (text == nullptr) return kSmErrBadArgument;
  hotsync::session::HostSession::State* state = hotsync::session::ActiveState();
  if (state == nullptr) return kSmErrNoSession;
  // Nothing may be thrown back into the conduit through a C function.
  try {
    state->log.push_back(hotsync::session::LogLine{text, activity});
    if (state->listener) state->listener(state->log.back());
  } catch (...) {
    return kSmErrGeneric;
  }
  return 0;
}

extern "C" int32_t HsLogDetail(const char* file, uint32_t line, const char* text) {
  if (file == nullptr || text == nullptr) return kSmErrBadArgument;
  hotsync::session::HostSession::State* state = hotsync::session::ActiveState();
  if (state == nullptr) return kSmErrNoSession;
  // A detail belongs to the line logged before it.
  if (state->log.empty()) return kSmErrBadArgument;
  try {
    state->details.push_back(hotsync::session::LogDetail{state->log.size() - 1, file, line, text});
    if (state->detailListener) state->detailListener(state->details.back());
  } catch (...) {
    return kSmErrGeneric;
  }
  return 0;
}
