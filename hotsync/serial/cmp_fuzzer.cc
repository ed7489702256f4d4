// Fuzz target for CMP: the packet decoder, the choice of speed, and the opening of both links
// against whatever the other side sends. The input is a byte of options, then PADP fragments
// the other side sends: a transaction id, the PADP type, flags and 2-byte size field, a data
// length and the data, each framed as a serial link packet. Besides never reading outside the
// input, it checks that a packet decodes and encodes back, that the speed chosen is one both
// sides can do, and that an opening that succeeds agreed on what the rules say: a desktop that
// opened answered a wake-up of major version 1 with an init of a speed it offers, marked to
// change speed exactly when it is not 9600 and for the long form exactly when the wake-up
// offered it; a handheld that opened switched to no speed above what it offered.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=4096.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hotsync/serial/cmp_packet.h"
#include "hotsync/serial/padp_fragment.h"
#include "hotsync/serial/serial_link.h"
#include "tests/support/scripted_transport.h"
#include "util/byte_order.h"

using hotsync::serial::Bytes;
using hotsync::serial::CmpPacket;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t mode = data[0];

  CmpPacket packet;
  if (size >= 1 + hotsync::serial::kCmpPacketSize &&
      hotsync::serial::DecodeCmpPacket(data + 1, hotsync::serial::kCmpPacketSize, &packet).ok() &&
      hotsync::serial::EncodeCmpPacket(packet) !=
          Bytes(data + 1, data + 1 + hotsync::serial::kCmpPacketSize)) {
    std::abort();
  }
  if (size >= 9) {
    const uint32_t handheld = vornsync::GetBig32(data + 1);
    const uint32_t desktop = vornsync::GetBig32(data + 5);
    const uint32_t chosen = hotsync::serial::ChooseCmpSpeed(handheld, desktop);
    if (!hotsync::serial::IsCmpSpeed(chosen)) std::abort();
    if (chosen != hotsync::serial::kCmpInitialSpeed && (chosen > handheld || chosen > desktop)) {
      std::abort();
    }
  }

  Bytes stream;
  for (size_t at = 1; at + 6 <= size;) {
    hotsync::serial::PadpHeader header;
    hotsync::serial::SlpPacket slp;
    slp.transactionId = data[at];
    header.type = data[at + 1];
    header.flags = static_cast<uint8_t>(data[at + 2] & ~hotsync::serial::kPadpLongForm);
    header.size = vornsync::GetBig16(data + at + 3);
    const size_t length = data[at + 5];
    at += 6;
    const size_t take = length < size - at ? length : size - at;
    if (!hotsync::serial::EncodePadpFragment(header, data + at, take, &slp.body).ok()) std::abort();
    at += take;
    Bytes frame;
    if (!hotsync::serial::EncodeSlpPacket(slp, &frame).ok()) std::abort();
    stream.insert(stream.end(), frame.begin(), frame.end());
  }

  static const uint32_t kMost[] = {9600, 38400, 115200, 230400};
  hotsync::serial::SerialLinkOptions options;
  options.maxSpeed = kMost[mode & 3];
  options.padp.ackTimeout = std::chrono::milliseconds(1);
  options.padp.maxSends = 2;
  options.speedSettle = std::chrono::milliseconds(0);
  options.offerLongForm = (mode & 4) != 0;
  const auto deadline = hotsync::serial::Clock::now() + std::chrono::seconds(5);
  if (mode & 8) {
    hotsync::serial::testing::ScriptedTransport transport(stream.data(), stream.size());
    hotsync::serial::SerialHandheldLink link(&transport, nullptr, options);
    const vornsync::Status status = link.Open(deadline);
    if (!status.ok() && status.message().empty()) std::abort();
    if (status.ok()) {
      const CmpPacket& init = link.init();
      if (init.type != hotsync::serial::kCmpInit) std::abort();
      if ((init.flags & hotsync::serial::kCmpChangeSpeed) &&
          (!hotsync::serial::IsCmpSpeed(init.speed) || init.speed > options.maxSpeed)) {
        std::abort();
      }
    }
  } else {
    hotsync::serial::testing::ScriptedTransport transport(stream.data(), stream.size());
    hotsync::serial::SerialDesktopLink link(&transport, nullptr, options);
    const vornsync::Status status = link.Open(deadline);
    if (!status.ok() && status.message().empty()) std::abort();
    if (status.ok()) {
      const CmpPacket& wakeUp = link.wakeUp();
      const CmpPacket& init = link.init();
      if (wakeUp.type != hotsync::serial::kCmpWakeUp || wakeUp.majorVersion != 1) std::abort();
      if (init.type != hotsync::serial::kCmpInit || !hotsync::serial::IsCmpSpeed(init.speed) ||
          init.speed > options.maxSpeed) {
        std::abort();
      }
      const bool change = (init.flags & hotsync::serial::kCmpChangeSpeed) != 0;
      if (change != (init.speed != hotsync::serial::kCmpInitialSpeed)) std::abort();
      if (((init.flags & hotsync::serial::kCmpLongForm) != 0) !=
          ((wakeUp.flags & hotsync::serial::kCmpLongForm) != 0)) {
        std::abort();
      }
    }
  }
  return 0;
}
