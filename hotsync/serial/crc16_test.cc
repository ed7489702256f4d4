#include "hotsync/serial/crc16.h"

#include <gtest/gtest.h>

#include <vector>

#include "hotsync/serial/serial_test_bytes.h"

namespace hotsync::serial {
namespace {

TEST(Crc16Test, GivesTheKnownValues) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t crc;
  };
  const Case cases[] = {
      {"nothing", {}, 0x0000},
      {"the check string", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x31C3},
      {"one zero byte", {0x00}, 0x0000},
      {"one byte 0x80", {0x80}, 0x9188},
      // Packets as a handheld sent them (the header and body; the CRC followed them).
      {"a loopback packet", HexBytes("beefed030303000015b8"), 0xAB20},
      {"the handheld's wake-up", HexBytes("beefed030302000effaf01c0000a0110010300000001c200"),
       0x6D2E},
      {"an acknowledgement", HexBytes("beefed030302000601a902d000000008"), 0x2896},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Crc16(c.bytes.data(), c.bytes.size()), c.crc) << c.name;
  }
}

TEST(Crc16Test, TakenPieceByPieceIsTheCrcOfTheWhole) {
  std::vector<uint8_t> bytes(1500);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  const uint16_t whole = Crc16(bytes.data(), bytes.size());
  for (size_t split : {size_t{0}, size_t{1}, size_t{10}, size_t{1023}, bytes.size()}) {
    const uint16_t first = Crc16(bytes.data(), split);
    EXPECT_EQ(Crc16(bytes.data() + split, bytes.size() - split, first), whole) << split;
  }
}

TEST(Crc16Test, EveryFlippedBitChangesIt) {
  std::vector<uint8_t> bytes = HexBytes("beefed030302000effaf01c0000a0110010300000001c200");
  const uint16_t original = Crc16(bytes.data(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      bytes[i] ^= static_cast<uint8_t>(1 << bit);
      EXPECT_NE(Crc16(bytes.data(), bytes.size()), original) << "byte " << i << " bit " << bit;
      bytes[i] ^= static_cast<uint8_t>(1 << bit);
    }
  }
}

}  // namespace
}  // namespace hotsync::serial
