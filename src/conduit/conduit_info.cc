#include "conduit/conduit_info.h"

#include <cstring>

#include "conduit/conduit_api.h"
#include "host/action_dialog.h"

namespace vornsync {
namespace {

constexpr uint32_t kFrameworkVersion = 0x0500;
constexpr uint32_t kDefaultAction = 0;
constexpr uint32_t kNameRequestVersion = 1;
constexpr uint32_t kConfigRecordVersion = 1;

// Fills room bytes with zeros and copies as much of the name as leaves room for the terminator.
void WriteName(char* out, size_t room) {
  // With no room at all, room - 1 below would wrap to a huge size and the copy would run past the
  // buffer.
  if (room == 0) return;
  std::memset(out, 0, room);
  size_t length = sizeof kConduitName - 1;
  // In a room of 5, at most 4 bytes of the name are copied and the fifth stays zero.
  if (length > room - 1) length = room - 1;
  std::memcpy(out, kConduitName, length);
}

// Shows the action dialog for the type in force; true when the user confirmed, with the
// chosen type and preference.
bool AskForAction(const char* name, uint32_t typeInForce, uint32_t* chosenType,
                  uint32_t* preference) {
  CHotSyncActionDlg dialog(nullptr);
  dialog.SetConduitText(name);
  dialog.actionChoice = ActionChoiceForType(typeInForce);
  // On a cancel neither output is written, so callers must not use them.
  if (dialog.DoModal() != CBaseDialog::kConfirmed) return false;
  *chosenType = SyncTypeForChoice(dialog.actionChoice);
  *preference = dialog.setAsDefault ? kPreferencePermanent : kPreferenceTemporary;
  return true;
}

}  // namespace

int ActionChoiceForType(uint32_t syncType) {
  switch (syncType) {
    case kSyncFast:
    // Fast and slow share choice 0, which SyncTypeForChoice turns into fast: a slow type confirmed
    // unchanged comes back as kSyncFast.
    case kSyncSlow:
      return 0;
    case kSyncDesktopOverwritesHandheld:
      return 1;
    case kSyncHandheldOverwritesDesktop:
      return 2;
    default:
      return 3;
  }
}

uint32_t SyncTypeForChoice(int actionChoice) {
  switch (actionChoice) {
    case 0:
      return kSyncFast;
    case 1:
      return kSyncDesktopOverwritesHandheld;
    case 2:
      return kSyncHandheldOverwritesDesktop;
    default:
      return kSyncDoNothing;
  }
}

int32_t ConduitName(char* buffer, uint16_t length) {
  if (buffer != nullptr) WriteName(buffer, length);
  return 0;
}

int32_t ConduitInfo(int32_t infoType, const void* input, void* output, uint32_t* size) {
  if (output == nullptr) return kConduitErrNoOutputBuffer;
  if (size == nullptr) return kConduitErrNoOutputSize;
  switch (infoType) {
    case kConduitInfoName: {
      if (input == nullptr) return kConduitErrNoInput;
      ConduitNameRequest request;
      std::memcpy(&request, input, offsetof(ConduitNameRequest, creator));
      if (request.version != kNameRequestVersion || request.size != sizeof(ConduitNameRequest)) {
        return kConduitErrBadNameRequest;
      }
      WriteName(static_cast<char*>(output), *size);
      return 0;
    }
    case kConduitInfoFrameworkVersion:
    case kConduitInfoDefaultAction: {
      if (*size != sizeof(uint32_t)) return kConduitErrBadOutputSize;
      uint32_t value =
          infoType == kConduitInfoFrameworkVersion ? kFrameworkVersion : kDefaultAction;
      std::memcpy(output, &value, sizeof value);
      return 0;
    }
    default:
      return kConduitErrBadInfoType;
  }
}

int32_t ConfigureFromConfigRecord(int32_t kind, void* record, uint32_t* size) {
  if (record == nullptr) return kConduitErrNoInput;
  if (size == nullptr) return kConduitErrNoRecordSize;
  // The size is checked before the record is read as a ConduitConfigRecord, so a shorter one is
  // not read past its end.
  if (*size != sizeof(ConduitConfigRecord)) return kConduitErrBadRecordSize;
  if (kind != 0) return kConduitErrBadConfigKind;
  auto* config = static_cast<ConduitConfigRecord*>(record);
  if (config->version != kConfigRecordVersion) return kConduitErrBadRecordVersion;

  ConduitNameRequest request;
  std::memset(&request, 0, sizeof request);
  request.version = kNameRequestVersion;
  request.size = sizeof request;
  request.creator = config->creator;
  request.userId = config->userId;
  // The last byte is left out and stays zero from the memset, so the name is terminated.
  std::memcpy(request.userName, config->userName, sizeof request.userName - 1);
  char name[256];
  uint32_t nameSize = sizeof name;
  int32_t result = ConduitInfo(kConduitInfoName, &request, name, &nameSize);
  if (result != 0) return result;

  uint32_t chosenType = 0;
  uint32_t preference = 0;
  // A cancel leaves the record as the host passed it.
  if (!AskForAction(name, config->syncTypeInForce, &chosenType, &preference)) return -1;
  config->syncTypeChosen = chosenType;
  config->preference = preference;
  return 0;
}

int32_t ConfigureFromPreferenceRecord(ConduitPreferenceRecord* record) {
  if (record == nullptr) return kConduitErrNoInput;
  // Cleared before the dialog, so after a cancel the preference is 0 while syncType keeps its
  // value.
  record->preference = 0;
  char name[80];
  ConduitName(name, sizeof name);
  uint32_t chosenType = 0;
  uint32_t preference = 0;
  if (!AskForAction(name, record->syncType, &chosenType, &preference)) return -1;
  record->syncType = chosenType;
  record->preference = preference;
  return 0;
}

}  // namespace vornsync
