// The pieces of answers that the played handheld's handlers share (played_handheld.cc and the
// handlers by kind: played_system.cc, played_databases.cc, played_records.cc). Internal to the
// played handheld.
#ifndef HOTSYNC_NETSYNC_PLAYED_ANSWERS_H_
#define HOTSYNC_NETSYNC_PLAYED_ANSWERS_H_

#include <cstdint>

#include "hotsync/database/database.h"
#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_message.h"
#include "util/status.h"

namespace hotsync::netsync::played {

// An answer of function carrying error and nothing else.
DlpAnswer ErrorAnswer(uint8_t function, uint16_t error);
// The answer of function for a Sync Manager result (0 for success).
DlpAnswer SmAnswer(uint8_t function, int32_t result);
// The answer to a request that does not decode for its function.
DlpAnswer UndecodedAnswer(const DlpRequest& request);

// The typed answer encoded; a system error when it cannot be (a field the layout cannot hold).
template <typename Encode>
DlpAnswer Encoded(uint8_t function, Encode encode) {
  DlpAnswer answer;
  if (!encode(&answer).ok()) return ErrorAnswer(function, kDlpErrSystem);
  return answer;
}

// A database whose read-only attribute is set counts as one of the card's ROM.
bool IsRom(const database::Database& database);
// The database as an entry of the database list, at index.
DatabaseInfo InfoOf(const database::Database& database, uint16_t index);

}  // namespace hotsync::netsync::played

#endif  // HOTSYNC_NETSYNC_PLAYED_ANSWERS_H_
