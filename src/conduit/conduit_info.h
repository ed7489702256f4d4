// The conduit's name, version and information, and the action dialog through which the user
// chooses what the conduit does at the next synchronizations.
#ifndef VORNSYNC_CONDUIT_CONDUIT_INFO_H_
#define VORNSYNC_CONDUIT_CONDUIT_INFO_H_

#include <cstdint>

#include "host/host_records.h"

namespace vornsync {

inline constexpr char kConduitName[] = "VornSync";

// The action choice the dialog shows for a synchronization type in force, and the type
// written for a choice.
int ActionChoiceForType(uint32_t syncType);
uint32_t SyncTypeForChoice(int actionChoice);

int32_t ConduitName(char* buffer, uint16_t length);
int32_t ConduitInfo(int32_t infoType, const void* input, void* output, uint32_t* size);
int32_t ConfigureFromConfigRecord(int32_t kind, void* record, uint32_t* size);
int32_t ConfigureFromPreferenceRecord(ConduitPreferenceRecord* record);

}  // namespace vornsync

#endif  // VORNSYNC_CONDUIT_CONDUIT_INFO_H_
