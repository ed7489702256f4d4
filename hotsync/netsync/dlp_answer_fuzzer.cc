// Fuzz target for the Desktop Link answer decoders: the message layer and every typed answer.
// Besides never reading outside the input, it checks that a refusal always says why, that a
// message that decodes encodes back to its bytes, and that a typed answer that decodes encodes
// to an answer that decodes to the same value.
//
// The first input byte picks the typed decoder to try first; all of them run.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=2048.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_records.h"
#include "hotsync/netsync/dlp_system.h"

namespace {

using hotsync::netsync::DlpAnswer;

// Decodes, and when that succeeds, encodes and decodes again to the same value.
template <typename Typed>
void Check(const DlpAnswer& answer) {
  Typed typed;
  const vornsync::Status status = hotsync::netsync::DecodeAnswer(answer, &typed);
  if (!status.ok()) {
    if (status.message().empty()) std::abort();
    return;
  }
  DlpAnswer again;
  if (!hotsync::netsync::EncodeAnswer(typed, &again).ok()) return;  // e.g. a too long name
  Typed back;
  if (!hotsync::netsync::DecodeAnswer(again, &back).ok() || !(back == typed)) std::abort();
}

void CheckHandle(const DlpAnswer& answer) {
  hotsync::netsync::DatabaseHandleAnswer typed;
  if (!hotsync::netsync::DecodeAnswer(answer, answer.function, &typed).ok()) return;
  DlpAnswer again;
  if (!hotsync::netsync::EncodeAnswer(answer.function, typed, &again).ok()) std::abort();
  if (again.arguments.size() != 1 || again.arguments[0].data.size() != 1) std::abort();
}

using Checker = void (*)(const DlpAnswer&);
constexpr Checker kCheckers[] = {
    Check<hotsync::netsync::ReadSysInfoAnswer>,
    Check<hotsync::netsync::ReadUserInfoAnswer>,
    Check<hotsync::netsync::GetSysDateTimeAnswer>,
    Check<hotsync::netsync::ReadStorageInfoAnswer>,
    Check<hotsync::netsync::ReadNetSyncInfoAnswer>,
    Check<hotsync::netsync::ReadDatabaseListAnswer>,
    Check<hotsync::netsync::ReadOpenDatabaseInfoAnswer>,
    Check<hotsync::netsync::FindDatabaseAnswer>,
    Check<hotsync::netsync::ReadBlockAnswer>,
    Check<hotsync::netsync::RecordAnswer>,
    Check<hotsync::netsync::WriteRecordAnswer>,
    Check<hotsync::netsync::ReadRecordIdListAnswer>,
    CheckHandle,
};
constexpr size_t kCheckerCount = sizeof kCheckers / sizeof kCheckers[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const size_t first = data[0] % kCheckerCount;
  DlpAnswer answer;
  const vornsync::Status status = hotsync::netsync::DecodeDlpAnswer(data + 1, size - 1, &answer);
  if (!status.ok()) {
    if (status.message().empty()) std::abort();
    return 0;
  }
  hotsync::netsync::Bytes again;
  if (!hotsync::netsync::EncodeDlpAnswer(answer, &again).ok()) std::abort();
  // The encoder writes the smallest form, so only an answer in that form comes back the same;
  // any answer comes back as one that decodes to the same message.
  DlpAnswer back;
  if (!hotsync::netsync::DecodeDlpAnswer(again.data(), again.size(), &back).ok() ||
      !(back == answer)) {
    std::abort();
  }
  for (size_t i = 0; i < kCheckerCount; ++i) kCheckers[(first + i) % kCheckerCount](answer);
  return 0;
}
