#include "hotsync/serial/cmp_packet.h"

#include <string>

#include "util/byte_order.h"

namespace hotsync::serial {

using vornsync::Status;

namespace {

// The version a desktop gives in its init, as the recorded desktop gives it.
constexpr uint8_t kDesktopMajorVersion = 1;
constexpr uint8_t kDesktopMinorVersion = 1;

}  // namespace

Bytes EncodeCmpPacket(const CmpPacket& packet) {
  Bytes bytes(kCmpPacketSize);
  bytes[0] = packet.type;
  bytes[1] = packet.flags;
  bytes[2] = packet.majorVersion;
  bytes[3] = packet.minorVersion;
  vornsync::PutBig16(bytes.data() + 4, packet.reserved);
  vornsync::PutBig32(bytes.data() + 6, packet.speed);
  return bytes;
}

Status DecodeCmpPacket(const uint8_t* data, size_t size, CmpPacket* packet) {
  if (size != kCmpPacketSize) {
    return Status::Corrupt("a connection packet of " + std::to_string(size) + " bytes instead of " +
                           std::to_string(kCmpPacketSize));
  }
  packet->type = data[0];
  packet->flags = data[1];
  packet->majorVersion = data[2];
  packet->minorVersion = data[3];
  packet->reserved = vornsync::GetBig16(data + 4);
  packet->speed = vornsync::GetBig32(data + 6);
  return Status::Ok();
}

bool IsCmpSpeed(uint32_t speed) {
  for (uint32_t known : kCmpSpeeds) {
    if (known == speed) return true;
  }
  return false;
}

uint32_t ChooseCmpSpeed(uint32_t handheldMost, uint32_t desktopMost) {
  uint32_t chosen = kCmpInitialSpeed;
  for (uint32_t speed : kCmpSpeeds) {
    if (speed <= handheldMost && speed <= desktopMost) chosen = speed;
  }
  return chosen;
}

CmpPacket HandheldWakeUp(uint32_t most, bool offerLongForm) {
  CmpPacket wakeUp;
  wakeUp.type = kCmpWakeUp;
  wakeUp.flags = offerLongForm ? kCmpLongForm : 0;
  wakeUp.majorVersion = 1;
  wakeUp.minorVersion = 3;
  wakeUp.speed = most;
  return wakeUp;
}

CmpPacket DesktopAnswer(const CmpPacket& wakeUp, uint32_t desktopMost, uint32_t currentSpeed) {
  CmpPacket answer;
  answer.majorVersion = kDesktopMajorVersion;
  answer.minorVersion = kDesktopMinorVersion;
  if (wakeUp.majorVersion != kDesktopMajorVersion) {
    answer.type = kCmpAbort;
    answer.flags = kCmpAbortVersion;
    answer.speed = 0;
    return answer;
  }
  answer.type = kCmpInit;
  answer.speed = ChooseCmpSpeed(wakeUp.speed, desktopMost);
  if (answer.speed != currentSpeed) answer.flags |= kCmpChangeSpeed;
  if (wakeUp.flags & kCmpLongForm) answer.flags |= kCmpLongForm;
  return answer;
}

}  // namespace hotsync::serial
