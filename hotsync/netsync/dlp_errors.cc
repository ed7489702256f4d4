/*
 * Translates between Desktop Link error codes and Sync Manager results. From a code, both the
 * result and the text are looked up in a table indexed by the code. From a result, a switch picks
 * the code, since several codes share one result and the table alone does not say which to answer.
 * Values outside the known ones get a general result, code or text, so no caller has to handle a
 * failure.
 */
#include "hotsync/netsync/dlp_errors.h"

#include <cstdio>

#include "host/sync_manager.h"

namespace hotsync::netsync {
namespace {

struct ErrorEntry {
  uint16_t code;
  int32_t result;
  const char* text;
};

// In the order of the codes, so that an entry's index is its code.
constexpr ErrorEntry kErrors[] = {
    {kDlpErrNone, kSmSuccess, "no error"},
    {kDlpErrSystem, kSmErrGeneric, "system error on the handheld"},
    {kDlpErrIllegalRequest, kSmErrGeneric, "unknown request"},
    {kDlpErrMemory, kSmErrGeneric, "the handheld is out of memory"},
    {kDlpErrParameter, kSmErrBadArgument, "invalid parameter"},
    {kDlpErrNotFound, kSmErrNotFound, "not found"},
    {kDlpErrNoneOpen, kSmErrBadArgument, "no open database"},
    {kDlpErrDatabaseOpen, kSmErrAlreadyOpen, "the database is open already"},
    {kDlpErrTooManyOpen, kSmErrTooManyOpen, "too many open databases"},
    {kDlpErrAlreadyExists, kSmErrAlreadyExists, "the database exists already"},
    {kDlpErrCannotOpen, kSmErrStorage, "cannot open the database"},
    {kDlpErrRecordDeleted, kSmErrNotFound, "the record is deleted"},
    {kDlpErrRecordBusy, kSmErrAlreadyOpen, "the record is in use"},
    {kDlpErrNotSupported, kSmErrBadArgument, "not supported for this database"},
    {kDlpErrUnused, kSmErrGeneric, "unused error code"},
    {kDlpErrReadOnly, kSmErrReadOnly, "no write access"},
    {kDlpErrNotEnoughSpace, kSmErrStorage, "not enough space on the handheld"},
    {kDlpErrLimitExceeded, kSmErrRecordTooLarge, "size limit exceeded"},
    {kDlpErrSyncCancelled, kSmErrNoSession, "the synchronization was cancelled"},
    {kDlpErrBadWrapper, kSmErrGeneric, "malformed request"},
    {kDlpErrArgumentMissing, kSmErrGeneric, "a required argument is missing"},
    {kDlpErrArgumentSize, kSmErrGeneric, "an argument is of a wrong size"},
};
// Catches a code added or dropped without its entry: 0x15 + 1 makes 22. It only counts, so two
// swapped entries would still compile and give each other's result.
static_assert(sizeof kErrors / sizeof kErrors[0] == kDlpErrLast + 1, "one entry per code");

}  // namespace

int32_t SmResultFromDlpError(uint16_t error) {
  // An answer can carry any 16-bit error, so this bound keeps the index inside the table; 0x16 is
  // the first code it turns away.
  if (error > kDlpErrLast) return kSmErrGeneric;
  return kErrors[error].result;
}

// Going from a code to a result and back can change the code: kDlpErrCannotOpen gives
// kSmErrStorage, which gives kDlpErrNotEnoughSpace.
uint16_t DlpErrorFromSmResult(int32_t result) {
  switch (result) {
    case kSmSuccess:
      return kDlpErrNone;
    case kSmErrBadArgument:
      return kDlpErrParameter;
    case kSmErrNotFound:
      return kDlpErrNotFound;
    case kSmErrAlreadyOpen:
      return kDlpErrDatabaseOpen;
    case kSmErrAlreadyExists:
      return kDlpErrAlreadyExists;
    case kSmErrDatabaseFull:
    case kSmErrRecordTooLarge:
      return kDlpErrLimitExceeded;
    case kSmErrTooManyOpen:
      return kDlpErrTooManyOpen;
    case kSmErrReadOnly:
      return kDlpErrReadOnly;
    case kSmErrStorage:
      return kDlpErrNotEnoughSpace;
    case kSmErrNoSession:
      return kDlpErrSyncCancelled;
    default:
      return kDlpErrSystem;
  }
}

std::string DlpErrorText(uint16_t error) {
  if (error <= kDlpErrLast) return kErrors[error].text;
  // A 16-bit code has at most four hex digits, so the text is 20 characters and the ending zero.
  char text[32];
  std::snprintf(text, sizeof text, "unknown error 0x%04x", static_cast<unsigned>(error));
  return text;
}

}  // namespace hotsync::netsync
