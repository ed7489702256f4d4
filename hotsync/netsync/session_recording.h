// Recorded Network HotSync sessions: a JSON array of {"type": "read" | "write", "data": HEX},
// in order, recorded on the desktop's side: "read" is what came from the handheld, "write"
// what the desktop sent. The bytes of each entry are whole NetSync packets.
#ifndef HOTSYNC_NETSYNC_SESSION_RECORDING_H_
#define HOTSYNC_NETSYNC_SESSION_RECORDING_H_

#include <string>
#include <vector>

#include "hotsync/netsync/transport.h"

namespace hotsync::netsync {

struct RecordedChunk {
  bool fromHandheld = false;  // "read"
  Bytes data;
};

// Corrupt for text that is not such an array (other keys are skipped; texts with escapes
// other than \" and \\ are refused).
vornsync::Status ParseSessionRecording(const std::string& text, std::vector<RecordedChunk>* chunks);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_SESSION_RECORDING_H_
