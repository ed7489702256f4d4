// The NetSync opening exchange, before the first Desktop Link request. The handheld speaks
// first, and the two sides then trade four more statements:
//
//   handheld  0x90 hello          (transaction 0xFF, answering nothing)
//   desktop   0x12 offer          handheld  0x92 acceptance
//   desktop   0x13 confirmation   handheld  0x93 ready
//
// Each statement is laid out like a Desktop Link message with wide arguments:
//
//   0  kind            1  (a handheld's kind is the desktop's with bit 0x80, as for answers)
//   1  argument count  1
//   2  reserved        6  zero in every recorded statement; kept as they come
//   8  arguments       each a 2-byte id, a 4-byte big-endian size and the bytes
//
// Their contents are not interpreted: the desktop sends the statements that a real desktop
// sends (as recorded), the played handheld those that a real handheld sends, and each side
// checks that the other's statements are well formed and come in order.
#ifndef HOTSYNC_NETSYNC_OPENING_H_
#define HOTSYNC_NETSYNC_OPENING_H_

#include <array>
#include <cstdint>
#include <vector>

#include "hotsync/netsync/link.h"

namespace hotsync::netsync {

enum OpeningKind : uint8_t {
  kOpeningHello = 0x90,
  kOpeningOffer = 0x12,
  kOpeningAcceptance = 0x92,
  kOpeningConfirmation = 0x13,
  kOpeningReady = 0x93,
};

struct OpeningArgument {
  uint16_t id = 0;
  Bytes data;

  bool operator==(const OpeningArgument&) const = default;
};

struct OpeningStatement {
  uint8_t kind = 0;
  std::array<uint8_t, 6> reserved{};
  std::vector<OpeningArgument> arguments;

  bool operator==(const OpeningStatement&) const = default;
};

Bytes EncodeOpeningStatement(const OpeningStatement& statement);
// Corrupt when the bytes are not exactly one statement.
vornsync::Status DecodeOpeningStatement(const uint8_t* data, size_t size,
                                        OpeningStatement* statement);

// The statements each side sends, as a real desktop and a real handheld send them.
const OpeningStatement& DesktopOffer();
const OpeningStatement& DesktopConfirmation();
const OpeningStatement& HandheldHello();
const OpeningStatement& HandheldAcceptance();
const OpeningStatement& HandheldReady();

// The desktop's side, on a new connection: waits for the hello and leads the exchange. The
// link's next request is then the first Desktop Link request.
vornsync::Status OpenAsDesktop(DesktopLink* link);
// The handheld's side: says hello and answers the desktop's two statements.
vornsync::Status OpenAsHandheld(HandheldLink* link);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_OPENING_H_
