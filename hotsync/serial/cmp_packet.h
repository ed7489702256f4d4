// CMP, the opening of a serial connection: the handheld says it is there (a wake-up, which it
// sends until the desktop acknowledges it), and the desktop answers with an init that names
// the speed both then switch to, or with an abort. Both travel as PADP messages of 10 bytes:
//
//   0  type      1  1 wake-up, 2 init, 3 abort
//   1  flags     1  init: 0x80 change the speed; 0x40 and 0x20 a receive timeout of one or two
//                   minutes on the handheld. Wake-up and init: 0x10 takes PADP's long form.
//                   Abort: 0x80 the versions do not match
//   2  version   2  major and minor; the desktop takes a handheld of major version 1
//   4  reserved  2  zero
//   6  speed     4  big-endian bits per second: in the wake-up the most the handheld can do,
//                   in the init the speed to switch to
//
// The desktop answers the wake-up under the wake-up's transaction id (0xFF); the line starts
// at 9600 bits per second.
#ifndef HOTSYNC_SERIAL_CMP_PACKET_H_
#define HOTSYNC_SERIAL_CMP_PACKET_H_

#include <cstddef>
#include <cstdint>

#include "hotsync/serial/slp_packet.h"
#include "util/status.h"

namespace hotsync::serial {

enum CmpType : uint8_t {
  kCmpWakeUp = 1,
  kCmpInit = 2,
  kCmpAbort = 3,
};

enum CmpFlag : uint8_t {
  kCmpChangeSpeed = 0x80,
  kCmpOneMinuteTimeout = 0x40,
  kCmpTwoMinuteTimeout = 0x20,
  kCmpLongForm = 0x10,
  kCmpAbortVersion = 0x80,
};

inline constexpr size_t kCmpPacketSize = 10;
inline constexpr uint8_t kCmpWakeUpTransactionId = 0xFF;
// The speed every connection starts at.
inline constexpr uint32_t kCmpInitialSpeed = 9600;
// The speeds a line is switched to, slowest first.
inline constexpr uint32_t kCmpSpeeds[] = {9600, 19200, 38400, 57600, 115200, 230400};
// The fastest speed a desktop offers unless told otherwise.
inline constexpr uint32_t kCmpDefaultMaxSpeed = 115200;

struct CmpPacket {
  uint8_t type = kCmpWakeUp;
  uint8_t flags = 0;
  uint8_t majorVersion = 1;
  uint8_t minorVersion = 0;
  uint16_t reserved = 0;
  uint32_t speed = kCmpInitialSpeed;

  bool operator==(const CmpPacket&) const = default;
};

Bytes EncodeCmpPacket(const CmpPacket& packet);
// Corrupt unless the bytes are exactly one CMP packet (whatever its type).
vornsync::Status DecodeCmpPacket(const uint8_t* data, size_t size, CmpPacket* packet);

// Whether speed is one of kCmpSpeeds.
bool IsCmpSpeed(uint32_t speed);
// The fastest of kCmpSpeeds at most both the handheld's and the desktop's most (9600 when
// either is below it).
uint32_t ChooseCmpSpeed(uint32_t handheldMost, uint32_t desktopMost);

// The wake-up of a handheld that can go up to most bits per second, as the recorded handheld
// sends it (version 1.3), offering PADP's long form or not.
CmpPacket HandheldWakeUp(uint32_t most, bool offerLongForm);

// The desktop's answer to a wake-up: an abort for a handheld of another major version, else an
// init with the chosen speed, flagged to change speed when it is not the line's current one
// and to take PADP's long form when the wake-up offered it.
CmpPacket DesktopAnswer(const CmpPacket& wakeUp, uint32_t desktopMost, uint32_t currentSpeed);

}  // namespace hotsync::serial

#endif  // HOTSYNC_SERIAL_CMP_PACKET_H_
