// Fuzz target for PADP: the fragment decoder, and an endpoint of either side receiving and
// sending messages while the other side's packets are whatever the input makes them. The input
// is a role byte, then packets: a transaction id, a 2-byte big-endian body size and the body,
// each framed as a serial link packet. Besides never reading outside the input, it checks that
// whatever decodes encodes back, that every failure says why, that no message taken is larger
// than the limit or than what its fragments brought, that the desktop takes only the answer
// under its request's id, and that the endpoint ends at the input's end without waiting.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=4096.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "hotsync/serial/padp_endpoint.h"
#include "hotsync/serial/padp_fragment.h"
#include "hotsync/serial/slp_channel.h"
#include "tests/support/scripted_transport.h"

using hotsync::serial::Bytes;
using hotsync::serial::PadpHeader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t mode = data[0];
  Bytes stream;
  size_t fed = 0;
  for (size_t at = 1; at + 3 <= size;) {
    hotsync::serial::SlpPacket packet;
    packet.transactionId = data[at];
    const size_t length = (size_t{data[at + 1]} << 8 | data[at + 2]) % 1100;
    at += 3;
    const size_t take = length < size - at ? length : size - at;
    packet.body.assign(data + at, data + at + take);
    at += take;

    PadpHeader header;
    size_t headerSize = 0;
    const vornsync::Status decoded = hotsync::serial::DecodePadpFragment(
        packet.body.data(), packet.body.size(), &header, &headerSize);
    if (!decoded.ok() && decoded.message().empty()) std::abort();
    if (decoded.ok()) {
      if (headerSize != header.encodedSize() || headerSize > packet.body.size()) std::abort();
      Bytes again;
      const size_t dataSize = packet.body.size() - headerSize;
      if (dataSize <= hotsync::serial::kPadpMaxFragment &&
          (header.flags & hotsync::serial::kPadpLongForm || header.size <= 0xFFFF)) {
        if (!hotsync::serial::EncodePadpFragment(header, packet.body.data() + headerSize, dataSize,
                                                 &again)
                 .ok() ||
            again != packet.body) {
          std::abort();
        }
      }
    }
    Bytes frame;
    if (!hotsync::serial::EncodeSlpPacket(packet, &frame).ok()) std::abort();
    stream.insert(stream.end(), frame.begin(), frame.end());
    fed += packet.body.size();
  }

  hotsync::serial::testing::ScriptedTransport transport(stream.data(), stream.size());
  hotsync::serial::SlpChannel channel(&transport);
  hotsync::serial::PadpOptions options;
  options.maxMessage = 3000;
  options.ackTimeout = std::chrono::milliseconds(1);
  const auto role =
      (mode & 1) ? hotsync::serial::PadpRole::kHandheld : hotsync::serial::PadpRole::kDesktop;
  hotsync::serial::PadpEndpoint endpoint(&channel, role, options);
  endpoint.set_longFormAgreed(mode & 2);
  const std::optional<uint8_t> answering = role == hotsync::serial::PadpRole::kDesktop
                                               ? std::optional<uint8_t>(mode >> 2)
                                               : std::nullopt;
  uint64_t taken = 0;
  for (int round = 0; round < 64; ++round) {
    Bytes message;
    uint8_t id = 0;
    vornsync::Status status = endpoint.Receive(answering, std::chrono::milliseconds(1000),
                                               hotsync::serial::Deadline::max(), &message, &id);
    if (!status.ok()) {
      if (status.message().empty()) std::abort();
      break;
    }
    if (message.size() > options.maxMessage) std::abort();
    if (answering && id != *answering) std::abort();
    taken += message.size();
    if (taken > fed) std::abort();
    // The answer, against whatever comes next as acknowledgements.
    const Bytes answer(message.rbegin(), message.rend());
    status = endpoint.Send(id, answer.data(), answer.size(), 3, hotsync::serial::Deadline::max());
    if (!status.ok() && status.message().empty()) std::abort();
  }
  if (endpoint.counts().acksSent > transport.writes()) std::abort();
  return 0;
}
