// Fuzz target for the serial link packets' decoder. Besides never reading outside the input,
// it checks that the decoder gives the same packets whatever the pieces the bytes come in
// (the input's first byte chooses them), and when fed exactly what it asks for; that every
// byte is given out in a packet, dropped or still pending; and that each packet encodes back
// to bytes that decode to it.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=4096.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hotsync/serial/slp_packet.h"

using hotsync::serial::Bytes;
using hotsync::serial::SlpDecoder;
using hotsync::serial::SlpPacket;

namespace {

std::vector<SlpPacket> DecodeInPieces(const uint8_t* data, size_t size, size_t maxBody,
                                      size_t piece, SlpDecoder* decoder) {
  std::vector<SlpPacket> packets;
  for (size_t at = 0; at < size;) {
    const size_t n = piece == 0 ? decoder->BytesWanted() : piece;
    const size_t take = n < size - at ? n : size - at;
    decoder->Feed(data + at, take);
    at += take;
    SlpPacket packet;
    while (decoder->Next(&packet)) {
      if (packet.body.size() > maxBody) std::abort();
      packets.push_back(packet);
    }
  }
  return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  // A small limit lets the fuzzer reach the size check; some inputs get the real one.
  const size_t maxBody = (data[0] & 0x80) ? hotsync::serial::kMaxSlpBodySize : data[0] & 0x3F;
  const size_t piece = data[0] & 0x0F;  // 0: what the decoder asks for
  ++data;
  --size;

  SlpDecoder whole(maxBody);
  const std::vector<SlpPacket> packets = DecodeInPieces(data, size, maxBody, size + 1, &whole);
  SlpDecoder pieces(maxBody);
  if (DecodeInPieces(data, size, maxBody, piece, &pieces) != packets) std::abort();
  SlpDecoder asked(maxBody);
  if (DecodeInPieces(data, size, maxBody, 0, &asked) != packets) std::abort();

  uint64_t inPackets = 0;
  for (const SlpPacket& packet : packets) {
    inPackets +=
        hotsync::serial::kSlpHeaderSize + packet.body.size() + hotsync::serial::kSlpCrcSize;
    Bytes again;
    if (!hotsync::serial::EncodeSlpPacket(packet, &again).ok()) std::abort();
    SlpDecoder check(maxBody);
    check.Feed(again.data(), again.size());
    SlpPacket decoded;
    if (!check.Next(&decoded) || !(decoded == packet) || check.pending() != 0) std::abort();
  }
  if (inPackets + whole.counts().discardedBytes + whole.pending() != size) std::abort();
  if (whole.counts().packets != packets.size()) std::abort();
  return 0;
}
