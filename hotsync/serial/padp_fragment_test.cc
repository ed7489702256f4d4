#include "hotsync/serial/padp_fragment.h"

#include <gtest/gtest.h>

#include "hotsync/serial/serial_test_bytes.h"

namespace hotsync::serial {
namespace {

TEST(PadpFragmentTest, DecodesAndEncodesRecordedFragments) {
  struct Case {
    const char* what;
    const char* body;
    PadpHeader header;
    const char* data;
  };
  const Case cases[] = {
      {"a whole message", "01c000081201200400010004", {kPadpData, 0xC0, 8}, "1201200400010004"},
      {"the desktop's acknowledgement", "02c00022", {kPadpAck, 0xC0, 34}, ""},
      {"the handheld's long-form acknowledgement", "02d000000008", {kPadpAck, 0xD0, 8}, ""},
      {"a first fragment of the long form", "0190 0000045e 9601", {kPadpData, 0x90, 1118}, "9601"},
      {"a later fragment: its offset", "0100020000", {kPadpData, 0x00, 512}, "00"},
      {"a tickle", "04c00000", {kPadpTickle, 0xC0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes body = HexBytes(c.body);
    PadpHeader header;
    size_t headerSize = 0;
    ASSERT_TRUE(DecodePadpFragment(body.data(), body.size(), &header, &headerSize).ok());
    EXPECT_EQ(header, c.header);
    EXPECT_EQ(HexText(Bytes(body.begin() + headerSize, body.end())), c.data);
    const Bytes data = HexBytes(c.data);
    Bytes again;
    ASSERT_TRUE(EncodePadpFragment(c.header, data.data(), data.size(), &again).ok());
    EXPECT_EQ(again, body);
  }
}

TEST(PadpFragmentTest, TakesTheBytesAHandheldLeavesInAnAcknowledgement) {
  // The recorded handheld acknowledged the desktop's init with two bytes after the header.
  const Bytes body = HexBytes("02c0000ab260");
  PadpHeader header;
  size_t headerSize = 0;
  ASSERT_TRUE(DecodePadpFragment(body.data(), body.size(), &header, &headerSize).ok());
  EXPECT_EQ(header, (PadpHeader{kPadpAck, 0xC0, 10}));
}

TEST(PadpFragmentTest, RefusesWhatCannotBeAFragment) {
  Bytes tooMuch = HexBytes("01c00401");
  tooMuch.resize(kPadpHeaderSize + kPadpMaxFragment + 1);
  const struct {
    const char* what;
    Bytes body;
  } cases[] = {
      {"nothing", {}},
      {"three bytes", HexBytes("01c000")},
      {"a long form cut short", HexBytes("01d00000")},
      {"a long form cut shorter", HexBytes("01d0000000")},
      {"more data than a fragment holds", tooMuch},
  };
  for (const auto& c : cases) {
    PadpHeader header;
    size_t headerSize = 0;
    const vornsync::Status status =
        DecodePadpFragment(c.body.data(), c.body.size(), &header, &headerSize);
    EXPECT_TRUE(status.IsCorrupt()) << c.what;
    EXPECT_FALSE(status.message().empty()) << c.what;
  }
  Bytes out;
  EXPECT_FALSE(EncodePadpFragment({kPadpData, kPadpFirst, 0x10000}, nullptr, 0, &out).ok());
  EXPECT_TRUE(
      EncodePadpFragment({kPadpData, kPadpFirst | kPadpLongForm, 0x10000}, nullptr, 0, &out).ok());
  EXPECT_EQ(HexText(out), "019000010000");
  const Bytes big(kPadpMaxFragment + 1);
  EXPECT_FALSE(
      EncodePadpFragment({kPadpData, kPadpFirst, 1025}, big.data(), big.size(), &out).ok());
}

}  // namespace
}  // namespace hotsync::serial
