// A handheld played from a handheld image: the handheld's side of a Network HotSync. It says
// hello, answers the opening, and then answers each Desktop Link request from the image until
// the desktop ends the synchronization (or goes away).
//
// Every database request is carried out by a StoreBackend over the image's store, so that a
// database changed over the network reaches its file exactly as in a synchronization over the
// image: when it is closed, whole and atomically. A database still open when the connection is
// lost is not committed at all; one still open at the end of the synchronization is.
//
// What the image does not hold is kept beside its databases, in files of the image's folder
// that the image store writes whole and atomically but never lists (ImageStore::WriteOwnFile;
// it lists only .pdb and .prc files):
//
//   user.txt         the handheld's user (name, id, viewer id, last desktop id, the dates of
//                    the last synchronization and of the last successful one), as the desktop
//                    last wrote it, and the digest of its password; see LoadHandheldUser
//   hotsync-log.txt  the synchronization log of the last session as the handheld keeps it:
//                    the most recent log entries the desktop added, one after the other, at
//                    most kPlayedSyncLogBytes bytes of them (see PlayedHandheld::KeepLogEntry)
//
// The played handheld describes itself as the handheld of the recorded sessions does (a ROM of
// version 5.4, Desktop Link 1.2, records of at most 65505 bytes), with one memory card. A
// database whose read-only attribute is set counts as one of the card's ROM, every other one
// as one of its RAM. Indexes of the database list are positions in the image's listing order
// (Store::Catalog), ROM and RAM databases alike. As the recorded handheld does, it clears the
// busy bit of a record written, gives as modified a record that is dirty, deleted or archived,
// and marks a database made over the connection for backup.
//
// Like a handheld, it is bounded whatever the desktop asks: a database opened without write
// access (every ROM database) is never written, its sync flags not reset either; its RAM holds
// at most kPlayedMaxRamDatabases databases (a create beyond them gets the not-enough-space
// answer of a full handheld); it keeps at most kPlayedSyncLogBytes of the log; and it ends a
// session that lasts longer than PlayedHandheldOptions::sessionLimit, answering the request
// that comes after it with the cancel code, as when its user cancels the synchronization.
//
// Errors answer with the code a handheld gives (dlp_errors.h): not found, database open,
// already exists, read only, limit exceeded for a record or block too large or a database
// full, not enough space when a file of the image could not be written, none open for a handle
// that names no open database, not supported for records of a resource database (and for
// resources of a record database), parameter for a field out of range. A request of a function
// the played handheld does not know gets an illegal-request answer; one that does not decode
// for its function a parameter answer (or argument missing without its argument); bytes that
// are no Desktop Link request at all a bad-wrapper answer when their first byte names a
// function, else the connection is dropped.
#ifndef HOTSYNC_NETSYNC_PLAYED_HANDHELD_H_
#define HOTSYNC_NETSYNC_PLAYED_HANDHELD_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hotsync/netsync/dlp_date.h"
#include "hotsync/netsync/dlp_message.h"
#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/link.h"
#include "hotsync/netsync/played_user_file.h"
#include "hotsync/session/store_backend.h"
#include "hotsync/store/image_store.h"
#include "util/status.h"

namespace hotsync::netsync {

inline constexpr char kSyncLogFileName[] = "hotsync-log.txt";
inline constexpr char kDefaultUserName[] = "VornSync User";
// The largest record the played handheld takes, as it says in its system information.
inline constexpr uint32_t kPlayedMaxRecordSize = 0xFFE1;
// The most databases one answer of the database list holds, as the recorded handheld gives.
inline constexpr size_t kPlayedListEntries = 20;
// The most bytes of HotSync log the handheld keeps: the 2 KiB of a handheld's own log.
inline constexpr size_t kPlayedSyncLogBytes = 2048;
// The most databases the handheld's RAM holds; a create past them is refused as memory full.
inline constexpr size_t kPlayedMaxRamDatabases = 1000;

struct PlayedHandheldOptions {
  // The user name the handheld gives instead of the user file's ("" to keep the file's, else
  // kDefaultUserName).
  std::string userName;
  // How long the handheld waits for each request of the desktop, and for a write.
  std::chrono::milliseconds requestTimeout{30000};
  // How long a session may last from the end of the opening exchange: the first request
  // after it gets the cancel answer and ends the session (Serve). A desktop that falls silent
  // instead is bounded by requestTimeout.
  std::chrono::milliseconds sessionLimit{3600 * 1000};
  // The handheld's clock before the desktop sets it, as seconds since 1904-01-01 (the host's
  // clock when empty).
  std::function<uint32_t()> clock;
  // The desktop's host as the handheld's Network HotSync settings give it.
  std::string desktopHost;
  // Called with the text of each log entry the desktop adds, as it comes.
  std::function<void(const std::string&)> onLogEntry;
};

// What a session did, for the user.
struct PlayedSessionReport {
  bool ended = false;  // the desktop ended the synchronization
  uint16_t endStatus = kEndOfSyncNormal;
  size_t requests = 0;
  // The log as the handheld keeps it: the most recent entries the desktop added, at most
  // kPlayedSyncLogBytes of them (KeepLogEntry).
  std::deque<std::string> logEntries;
  // What happened to each database, in the order first touched: each of "created", "changed"
  // (closed with changes, which its file then received), "not written" (its file could not be
  // written when it was closed) and "deleted" once, in the order they first happened.
  std::vector<std::pair<std::string, std::vector<std::string>>> databases;
  // Functions that got an illegal-request answer.
  std::vector<uint8_t> unknownFunctions;
  // Failures to write the user file or the log ("PATH: REASON"); those of database files are
  // in the store's writeFailures().
  std::vector<std::string> fileFailures;
};

class PlayedHandheld {
 public:
  // REQUIRES: store (opened with ImageStore::Open, so locked) outlives the handheld.
  PlayedHandheld(store::ImageStore* store, PlayedHandheldOptions options);
  // A session that did not end leaves the databases it kept open uncommitted.
  ~PlayedHandheld();
  PlayedHandheld(const PlayedHandheld&) = delete;
  PlayedHandheld& operator=(const PlayedHandheld&) = delete;

  // Reads the user file; the failure of LoadHandheldUser. Serve calls it when it was not.
  vornsync::Status LoadUser();

  // The whole session over link: the opening, then each request answered until the desktop
  // ends the synchronization (Ok), the connection fails (its failure, with what the handheld
  // was waiting for), or a request comes after options.sessionLimit (an IoError naming the
  // limit: that request gets the cancel answer and the connection is closed). The open
  // databases are committed at the end, discarded otherwise; the log file is written in any
  // case.
  vornsync::Status Serve(HandheldLink* link);

  // The answer to one request, carried out on the image. After the end of the synchronization
  // (ended()), no request is carried out any more.
  DlpAnswer Answer(const DlpRequest& request);
  // The answer to a request's bytes; false when they cannot be answered at all (not a Desktop
  // Link request, and no function to answer in their first byte), with why in *why.
  bool AnswerBytes(const Bytes& request, Bytes* answer, std::string* why);

  bool ended() const { return report_.ended; }
  const PlayedSessionReport& report() const { return report_; }
  const HandheldUser& user() const { return user_; }

  // Ends a session cut off: the open databases are discarded and the log file written.
  void Abandon();

 private:
  struct OpenDatabase {
    uint8_t mode = 0;
    size_t nextModified = 0;  // where the search for the next modified record goes on
    std::string name;
    uint32_t modificationNumber = 0;  // when opened, to tell whether closing wrote it
    bool created = false;             // made by this session's create request
  };

  DlpAnswer ReadSysInfo(const DlpRequest& request);
  DlpAnswer ReadUserInfo(const DlpRequest& request);
  DlpAnswer WriteUserInfo(const DlpRequest& request);
  DlpAnswer GetSysDateTime(const DlpRequest& request);
  DlpAnswer SetSysDateTime(const DlpRequest& request);
  DlpAnswer ReadStorageInfo(const DlpRequest& request);
  DlpAnswer ReadNetSyncInfo(const DlpRequest& request);
  DlpAnswer WriteNetSyncInfo(const DlpRequest& request);
  DlpAnswer ReadDatabaseList(const DlpRequest& request);
  DlpAnswer FindDatabase(const DlpRequest& request);
  DlpAnswer OpenDb(const DlpRequest& request);
  DlpAnswer CreateDatabase(const DlpRequest& request);
  DlpAnswer CloseDatabase(const DlpRequest& request);
  DlpAnswer DeleteDatabase(const DlpRequest& request);
  DlpAnswer ReadBlock(const DlpRequest& request);
  DlpAnswer WriteBlock(const DlpRequest& request);
  DlpAnswer HandleRequest(const DlpRequest& request);
  DlpAnswer ReadRecord(const DlpRequest& request);
  // Why the records of the database open under handle cannot be written or deleted (none
  // open, a resource database, opened for reading), or 0 when they can.
  uint16_t RecordsCannotChange(uint8_t handle) const;
  DlpAnswer WriteRecord(const DlpRequest& request);
  DlpAnswer DeleteRecord(const DlpRequest& request);
  DlpAnswer ReadRecordIdList(const DlpRequest& request);
  DlpAnswer ReadResource(const DlpRequest& request);
  // Why the resources of the database open under handle cannot be written or deleted (none
  // open, a record database, opened for reading), or 0 when they can.
  uint16_t ResourcesCannotChange(uint8_t handle) const;
  DlpAnswer WriteResource(const DlpRequest& request);
  DlpAnswer DeleteResource(const DlpRequest& request);
  DlpAnswer AddSyncLogEntry(const DlpRequest& request);
  DlpAnswer OpenConduit(const DlpRequest& request);
  DlpAnswer EndOfSync(const DlpRequest& request);

  // The record at index of the open database as an answer of function.
  DlpAnswer RecordAt(uint8_t function, uint8_t handle, size_t index, uint16_t offset,
                     uint16_t size);
  int32_t CloseHandle(uint8_t handle);
  int32_t CloseEverything();
  void Note(const std::string& database, const char* what);
  bool SaveUser();
  // Adds the text of an entry to the log as a handheld keeps its 2 KiB of log: the oldest
  // entries go when the log would hold more than kPlayedSyncLogBytes; of an entry larger than
  // that, only its last lines that fit stay (its last bytes when no line starts in them). An
  // empty entry keeps nothing.
  void KeepLogEntry(std::string text);
  void WriteLogFile();
  // Ends a session that outlasted options_.sessionLimit at the request that came after it.
  vornsync::Status EndAtTheLimit(HandheldLink* link, const Bytes& request);
  uint32_t ClockNow() const;

  store::ImageStore* store_;
  PlayedHandheldOptions options_;
  session::StoreBackend backend_;
  bool userLoaded_ = false;
  HandheldUser user_;
  bool lastSyncWritten_ = false;
  int64_t clockOffset_ = 0;  // seconds the desktop moved the clock by
  NetSyncInfo netSync_;
  std::map<uint8_t, OpenDatabase> open_;
  size_t searchNext_ = 0;  // where a search by type and creator goes on
  bool logWritten_ = false;
  size_t logBytes_ = 0;  // of report_.logEntries
  PlayedSessionReport report_;
};

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_PLAYED_HANDHELD_H_
