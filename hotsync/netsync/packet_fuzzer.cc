// Fuzz target for the NetSync framing and the opening statements. Besides never reading
// outside the input, it checks that a refusal always says why, that whatever decodes encodes
// back to the bytes it came from, and that reading the same bytes from a stream in memory gives
// the same packets as decoding them in place.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=4096.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hotsync/netsync/memory_pipe.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/packet.h"

using hotsync::netsync::Bytes;
using hotsync::netsync::Packet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // A small limit lets the fuzzer reach the size check.
  const uint32_t maxPayload = 2048;

  // Every packet decoded in place, one after the other.
  std::vector<Packet> inPlace;
  size_t at = 0;
  while (at < size) {
    Packet packet;
    size_t used = 0;
    const vornsync::Status status =
        hotsync::netsync::DecodePacket(data + at, size - at, maxPayload, &packet, &used);
    if (!status.ok()) {
      if (status.message().empty()) std::abort();
      break;
    }
    if (used < hotsync::netsync::kPacketHeaderSize || used > size - at) std::abort();
    Bytes again;
    if (!hotsync::netsync::EncodePacket(packet, &again).ok()) std::abort();
    if (again != Bytes(data + at, data + at + used)) std::abort();

    hotsync::netsync::OpeningStatement statement;
    if (hotsync::netsync::DecodeOpeningStatement(packet.payload.data(), packet.payload.size(),
                                                 &statement)
            .ok() &&
        hotsync::netsync::EncodeOpeningStatement(statement) != packet.payload) {
      std::abort();
    }
    inPlace.push_back(std::move(packet));
    at += used;
  }

  // The same bytes through a stream: the same packets, then a failure (a truncated packet or
  // the end of the stream).
  auto [writer, reader] = hotsync::netsync::MakeMemoryPipe();
  if (!writer->WriteAll(data, size, {}).ok()) std::abort();
  writer->Close();
  for (const Packet& expected : inPlace) {
    Packet packet;
    if (!hotsync::netsync::ReadPacket(reader.get(), hotsync::netsync::Deadline::max(), maxPayload,
                                      &packet)
             .ok() ||
        !(packet == expected)) {
      std::abort();
    }
  }
  Packet rest;
  if (hotsync::netsync::ReadPacket(reader.get(), hotsync::netsync::Deadline::max(), maxPayload,
                                   &rest)
          .ok()) {
    std::abort();
  }
  return 0;
}
