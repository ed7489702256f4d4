// The error codes of Desktop Link answers, and what each means to a conduit: the Sync Manager
// result (host/sync_manager.h) that a desktop returns when the handheld answers with it, and
// the code that the played handheld answers for a Sync Manager result of its image.
//
//   code  error               Sync Manager result   why
//   0x00  none                kSmSuccess
//   0x01  system              kSmErrGeneric         an unexpected failure on the handheld
//   0x02  illegal request     kSmErrGeneric         the handheld does not know the function
//   0x03  memory              kSmErrGeneric         the handheld's working memory ran out
//   0x04  parameter           kSmErrBadArgument     a request field is out of range
//   0x05  not found           kSmErrNotFound        no such database, record or block
//   0x06  none open           kSmErrBadArgument     the handle names no open database
//   0x07  database open       kSmErrAlreadyOpen     the database is open already
//   0x08  too many open       kSmErrTooManyOpen     no free database handle
//   0x09  already exists      kSmErrAlreadyExists   a database of that name exists
//   0x0A  cannot open         kSmErrStorage         the handheld's store refused the database
//   0x0B  record deleted      kSmErrNotFound        the record is there only as deleted
//   0x0C  record busy         kSmErrAlreadyOpen     another holder has the record
//   0x0D  not supported       kSmErrBadArgument     not for this kind of database
//   0x0E  (unused)            kSmErrGeneric
//   0x0F  read only           kSmErrReadOnly        no write access, or the database is in ROM
//   0x10  not enough space    kSmErrStorage         the handheld's store is full
//   0x11  limit exceeded      kSmErrRecordTooLarge  a size limit was passed
//   0x12  sync cancelled      kSmErrNoSession       the user ended the synchronization
//   0x13  bad wrapper         kSmErrGeneric         our request was malformed
//   0x14  argument missing    kSmErrGeneric         our request lacked an argument
//   0x15  argument size       kSmErrGeneric         our request had an argument of a wrong size
//   other                     kSmErrGeneric
//
// The desktop (dlp_backend.h) tells the two meanings of "limit exceeded" apart for a write of a
// record: kSmErrDatabaseFull when the open database then holds 65,535 records (it asks for the
// record count), else kSmErrRecordTooLarge. A connection lost (no answer in time, the
// connection closed, an answer that cannot be read) is no error code: that call and every
// later one return kSmErrNoSession, as for a cancelled synchronization.
//
// The played handheld answers: kSmErrGeneric system, kSmErrBadArgument parameter,
// kSmErrNotFound not found, kSmErrAlreadyOpen database open, kSmErrAlreadyExists already
// exists, kSmErrDatabaseFull and kSmErrRecordTooLarge limit exceeded, kSmErrTooManyOpen too
// many open, kSmErrReadOnly read only, kSmErrStorage not enough space, kSmErrNoSession sync
// cancelled, any other result system.
#ifndef HOTSYNC_NETSYNC_DLP_ERRORS_H_
#define HOTSYNC_NETSYNC_DLP_ERRORS_H_

#include <cstdint>
#include <string>

namespace hotsync::netsync {

enum DlpError : uint16_t {
  kDlpErrNone = 0x00,
  kDlpErrSystem = 0x01,
  kDlpErrIllegalRequest = 0x02,
  kDlpErrMemory = 0x03,
  kDlpErrParameter = 0x04,
  kDlpErrNotFound = 0x05,
  kDlpErrNoneOpen = 0x06,
  kDlpErrDatabaseOpen = 0x07,
  kDlpErrTooManyOpen = 0x08,
  kDlpErrAlreadyExists = 0x09,
  kDlpErrCannotOpen = 0x0A,
  kDlpErrRecordDeleted = 0x0B,
  kDlpErrRecordBusy = 0x0C,
  kDlpErrNotSupported = 0x0D,
  kDlpErrUnused = 0x0E,
  kDlpErrReadOnly = 0x0F,
  kDlpErrNotEnoughSpace = 0x10,
  kDlpErrLimitExceeded = 0x11,
  kDlpErrSyncCancelled = 0x12,
  kDlpErrBadWrapper = 0x13,
  kDlpErrArgumentMissing = 0x14,
  kDlpErrArgumentSize = 0x15,
};

// The last code of the table; the codes above it are unknown.
inline constexpr uint16_t kDlpErrLast = kDlpErrArgumentSize;

// The Sync Manager result for an answer's error code.
int32_t SmResultFromDlpError(uint16_t error);
// The error code that answers a Sync Manager result.
uint16_t DlpErrorFromSmResult(int32_t result);
// "not found", ..., or "unknown error 0x1234".
std::string DlpErrorText(uint16_t error);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_DLP_ERRORS_H_
