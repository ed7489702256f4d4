#include "hotsync/serial/cmp_packet.h"

#include <gtest/gtest.h>

#include "hotsync/serial/serial_test_bytes.h"

namespace hotsync::serial {
namespace {

TEST(CmpPacketTest, DecodesAndEncodesRecordedPackets) {
  struct Case {
    const char* what;
    const char* bytes;
    CmpPacket packet;
  };
  const Case cases[] = {
      {"a wake-up of a handheld of 115200 bits per second",
       "0110010300000001c200",
       {kCmpWakeUp, kCmpLongForm, 1, 3, 0, 115200}},
      {"a wake-up of a handheld of 230400",
       "01100103000000038400",
       {kCmpWakeUp, kCmpLongForm, 1, 3, 0, 230400}},
      {"the desktop's init",
       "0290010100000001c200",
       {kCmpInit, kCmpChangeSpeed | kCmpLongForm, 1, 1, 0, 115200}},
      {"an abort for another version", "03800101000000000000", {kCmpAbort, 0x80, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = HexBytes(c.bytes);
    CmpPacket packet;
    ASSERT_TRUE(DecodeCmpPacket(bytes.data(), bytes.size(), &packet).ok());
    EXPECT_EQ(packet, c.packet);
    EXPECT_EQ(HexText(EncodeCmpPacket(c.packet)), c.bytes);
  }
}

TEST(CmpPacketTest, RefusesAnotherSize) {
  const Bytes bytes = HexBytes("0110010300000001c20000");
  CmpPacket packet;
  for (size_t size : {size_t{0}, size_t{1}, size_t{9}, size_t{11}}) {
    const vornsync::Status status = DecodeCmpPacket(bytes.data(), size, &packet);
    EXPECT_TRUE(status.IsCorrupt()) << size;
    EXPECT_FALSE(status.message().empty());
  }
}

TEST(CmpPacketTest, ChoosesTheFastestSpeedBothCanDo) {
  struct Case {
    uint32_t handheld;
    uint32_t desktop;
    uint32_t chosen;
  };
  const Case cases[] = {
      {115200, 115200, 115200}, {230400, 115200, 115200},
      {230400, 230400, 230400}, {57600, 115200, 57600},
      {115200, 38400, 38400},   {100000, 115200, 57600},
      {9600, 115200, 9600},     {0, 115200, 9600},
      {115200, 2400, 9600},     {0xFFFFFFFF, 0xFFFFFFFF, 230400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseCmpSpeed(c.handheld, c.desktop), c.chosen)
        << c.handheld << " and " << c.desktop;
  }
}

TEST(CmpPacketTest, TheDesktopAnswersAsRecorded) {
  struct Case {
    const char* what;
    const char* wakeUp;
    uint32_t desktopMost;
    const char* answer;
  };
  const Case cases[] = {
      {"the recorded opening", "0110010300000001c200", kCmpDefaultMaxSpeed, "0290010100000001c200"},
      {"a faster handheld, as recorded", "01100103000000038400", kCmpDefaultMaxSpeed,
       "0290010100000001c200"},
      {"a desktop held to 38400 (--baud)", "0110010300000001c200", 38400, "02900101000000009600"},
      {"no long form offered", "0100010300000001c200", kCmpDefaultMaxSpeed, "0280010100000001c200"},
      {"no faster speed: no change", "01000100000000002580", kCmpDefaultMaxSpeed,
       "02000101000000002580"},
      {"another major version: an abort", "0110020300000001c200", kCmpDefaultMaxSpeed,
       "03800101000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = HexBytes(c.wakeUp);
    CmpPacket wakeUp;
    ASSERT_TRUE(DecodeCmpPacket(bytes.data(), bytes.size(), &wakeUp).ok());
    EXPECT_EQ(HexText(EncodeCmpPacket(DesktopAnswer(wakeUp, c.desktopMost, kCmpInitialSpeed))),
              c.answer);
  }
}

TEST(CmpPacketTest, TheHandheldWakesUpAsRecorded) {
  EXPECT_EQ(HexText(EncodeCmpPacket(HandheldWakeUp(115200, true))), "0110010300000001c200");
  EXPECT_EQ(HexText(EncodeCmpPacket(HandheldWakeUp(57600, false))), "0100010300000000e100");
}

}  // namespace
}  // namespace hotsync::serial
