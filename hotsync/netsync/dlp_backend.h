// The Sync Manager operations carried out on a handheld at the other end of a Network HotSync
// connection: each Sm* call of the conduit becomes one Desktop Link request (two for a write of
// the application-info block, which keeps the stored bytes beyond the ones written, and a
// second page of the database list only when the first holds fewer entries than asked for and
// the handheld says that more follow). The handheld's error codes become the Sync Manager
// results of dlp_errors.h; the handheld decides every limit (record sizes, 65,535 records a
// database), and the backend refuses only what a request cannot carry.
//
// A handheld that does not answer in time, closes the connection or sends what cannot be read
// makes that call fail with kSmErrNoSession (the synchronization is no longer in progress), and
// every later call too, at once and without a request. So does a handheld whose user cancelled
// the synchronization, which answers a request with the cancel code: the session is over for
// the desktop too, and the connection is closed. The backend remembers why, for the program's
// message.
//
//   Sm operation            Desktop Link request
//   SmOpenDatabase          open database (card, mode, name)
//   SmCreateDatabase        create database (creator, type, card, flags, version, name)
//   SmCloseDatabase         close database (handle)
//   SmReadRecordByIndex     read record by index (offset 0, at most the buffer's size)
//   SmWriteRecord           write record (id, attributes, category, bytes)
//   SmDeleteRecord          delete record (one, by id)
//   SmPurgeDeletedRecords   clean up database
//   SmFinishDatabase        reset sync flags
//   SmReadDatabaseList      read database list (flags 1: RAM, 2: ROM; as many as fit)
//
// SmReadDatabaseList's first index counts the databases the listing gave before, as the
// conduit counts them (0, then 100, ...); the handheld's own indexes count every database it
// has, ROM and RAM, and its answer says the last it gave. The backend remembers where each
// listing stopped on the handheld and goes on from there; a first index it knows no place for
// is reached from the nearest known place before it (the list's start), passing over the
// databases in between. A database created through the backend forgets the places. The
// entries' index fields are the handheld's indexes.
//   SmReadAppInfoBlock      read application-info block (offset 0, at most the buffer's size)
//   SmWriteAppInfoBlock     read the block whole, then write it with its start replaced
//
// The database list's entries carry no record count (the Desktop Link list does not give it):
// recordCount is 0. A first index past the databases listed is kSmErrNotFound, as over an
// image.
#ifndef HOTSYNC_NETSYNC_DLP_BACKEND_H_
#define HOTSYNC_NETSYNC_DLP_BACKEND_H_

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "hotsync/netsync/dlp_message.h"
#include "hotsync/netsync/link.h"
#include "hotsync/session/handheld_backend.h"

namespace hotsync::netsync {

// What every Sm* call returns once the connection is lost or the handheld cancelled.
inline constexpr int32_t kSmResultHandheldGone = kSmErrNoSession;

// How the connection was lost.
enum class LinkFailure {
  kNone,
  kTimedOut,    // the handheld did not answer (or take a request) in time
  kClosed,      // the connection ended or the system refused it
  kUnreadable,  // the handheld sent what is not an answer to the request
  kCancelled,   // the handheld answered with the cancel code: its user cancelled
};

class DlpBackend : public session::HandheldBackend {
 public:
  // REQUIRES: link (and its transport) outlive the backend.
  explicit DlpBackend(DesktopLink* link) : link_(link) {}
  DlpBackend(const DlpBackend&) = delete;
  DlpBackend& operator=(const DlpBackend&) = delete;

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
  // Closes, one request each, the databases opened or created through the backend and not
  // closed since; nothing once the connection is lost.
  void CloseAll() override;

  // Sends a request and reads its answer, as the Sm* calls do: for the program's own requests
  // (user information, the log, the end of the synchronization). The answer may carry an error
  // code (the cancel code ends the session: connected() is false after it); a lost connection
  // is an IoError (Corrupt for an unreadable answer), at once and without a request once it
  // was lost (or cancelled) before.
  vornsync::Status Exchange(const DlpRequest& request, DlpAnswer* answer);

  // Whether the session goes on: the connection is there and the handheld did not cancel.
  bool connected() const { return failure_ == LinkFailure::kNone; }
  LinkFailure failure() const { return failure_; }
  // What went wrong, naming the request: "reading the connection timed out after 0 bytes
  // (waiting for the answer to read record)"; "" while connected.
  const std::string& failureText() const { return failureText_; }
  // Requests sent so far.
  int requestCount() const { return requests_; }

  // Ends the connection for an answer to function that came without an error but cannot be
  // read (decoded's failure); returns kSmResultHandheldGone.
  int32_t Unreadable(const vornsync::Status& decoded, uint8_t function);

 private:
  // Exchange for an Sm* call: kSmResultHandheldGone when the connection is (or was) lost, the
  // Sync Manager result of the answer's error code, else 0 with *answer the error-free answer.
  int32_t Call(const DlpRequest& request, DlpAnswer* answer);
  // Call for a request whose answer carries nothing (what names the function in a message).
  int32_t CallWithoutAnswer(const DlpRequest& request, const char* what);
  void Lose(LinkFailure failure, const std::string& why, uint8_t function);

  // Where a listing of the handheld's databases goes on: after the first `given` databases of
  // a listing of card and which (the request's flags), at the handheld's index start.
  struct ListPlace {
    uint8_t card;
    uint8_t which;
    uint32_t given;
    auto operator<=>(const ListPlace&) const = default;
  };
  static constexpr size_t kMostListPlaces = 256;
  void RememberListPlace(uint8_t card, uint8_t which, uint32_t given, uint32_t start);

  DesktopLink* link_;
  LinkFailure failure_ = LinkFailure::kNone;
  std::string failureText_;
  int requests_ = 0;
  std::set<uint8_t> open_;                    // handles to close at the end
  std::map<ListPlace, uint16_t> listPlaces_;  // the places of the listings so far
};

// The name of a Desktop Link function for messages: "read record", ...; "function 0x5a" for
// one the codec does not know.
std::string DlpFunctionName(uint8_t function);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_DLP_BACKEND_H_
