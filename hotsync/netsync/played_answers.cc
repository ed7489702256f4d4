#include "hotsync/netsync/played_answers.h"

#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_fields.h"

namespace hotsync::netsync::played {

DlpAnswer ErrorAnswer(uint8_t function, uint16_t error) {
  DlpAnswer answer;
  answer.function = function;
  answer.error = error;
  return answer;
}

DlpAnswer SmAnswer(uint8_t function, int32_t result) {
  return ErrorAnswer(function, DlpErrorFromSmResult(result));
}

// The answer to a request that does not decode for its function.
DlpAnswer UndecodedAnswer(const DlpRequest& request) {
  return ErrorAnswer(request.function,
                     request.arguments.empty() ? kDlpErrArgumentMissing : kDlpErrParameter);
}

bool IsRom(const database::Database& database) {
  return (database.attributes & database::kDbAttrReadOnly) != 0;
}

DatabaseInfo InfoOf(const database::Database& database, uint16_t index) {
  DatabaseInfo info;
  info.moreFlags = IsRom(database) ? 0 : kDatabaseInRam;
  info.attributes = database.attributes;
  info.type = database.type;
  info.creator = database.creator;
  info.version = database.version;
  info.modificationNumber = database.modificationNumber;
  info.created = DlpDateFromPalmSeconds(database.creationDate);
  info.modified = DlpDateFromPalmSeconds(database.modificationDate);
  info.backedUp = DlpDateFromPalmSeconds(database.backupDate);
  info.index = index;
  info.name = database.name;
  return info;
}

}  // namespace hotsync::netsync::played
