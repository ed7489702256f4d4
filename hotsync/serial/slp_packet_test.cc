#include "hotsync/serial/slp_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotsync/serial/serial_test_bytes.h"

namespace hotsync::serial {
namespace {

// Every packet the decoder gives for the bytes fed in pieces of the given sizes (cycled).
std::vector<SlpPacket> DecodeInPieces(const Bytes& stream, const std::vector<size_t>& pieces,
                                      SlpDecoder* decoder) {
  std::vector<SlpPacket> packets;
  size_t at = 0;
  size_t piece = 0;
  while (at < stream.size()) {
    const size_t n = std::min(pieces[piece++ % pieces.size()], stream.size() - at);
    decoder->Feed(stream.data() + at, n);
    at += n;
    SlpPacket packet;
    while (decoder->Next(&packet)) packets.push_back(packet);
  }
  return packets;
}

std::vector<SlpPacket> DecodeAll(const Bytes& stream) {
  SlpDecoder decoder;
  return DecodeInPieces(stream, {stream.size() + 1}, &decoder);
}

// Packets as a handheld and a desktop sent them, with their fields.
struct KnownPacket {
  const char* what;
  const char* bytes;
  uint8_t type;
  uint8_t transactionId;
  const char* body;
};

const KnownPacket kKnownPackets[] = {
    {"a loopback packet of the handheld", "beefed030303000015b8ab20", kSlpTypeLoopback, 0x15, ""},
    {"the handheld's wake-up", "beefed030302000effaf01c0000a0110010300000001c2006d2e", kSlpTypePadp,
     0xFF, "01c0000a0110010300000001c200"},
    {"the desktop's acknowledgement", "beefed0303020004ffa502c0000a1a85", kSlpTypePadp, 0xFF,
     "02c0000a"},
    {"the desktop's init", "beefed030302000effaf01c0000a0290010100000001c20003b0", kSlpTypePadp,
     0xFF, "01c0000a0290010100000001c200"},
    {"a long-form acknowledgement", "beefed030302000601a902d0000000082896", kSlpTypePadp, 0x01,
     "02d000000008"},
    {"a request", "beefed030302000c01af01c0000812012004000100041d8b", kSlpTypePadp, 0x01,
     "01c000081201200400010004"},
};

TEST(SlpPacketTest, DecodesAndEncodesRecordedPackets) {
  for (const KnownPacket& known : kKnownPackets) {
    SCOPED_TRACE(known.what);
    const Bytes bytes = HexBytes(known.bytes);
    const std::vector<SlpPacket> packets = DecodeAll(bytes);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].destination, kSlpSocketDlp);
    EXPECT_EQ(packets[0].source, kSlpSocketDlp);
    EXPECT_EQ(packets[0].type, known.type);
    EXPECT_EQ(packets[0].transactionId, known.transactionId);
    EXPECT_EQ(HexText(packets[0].body), known.body);
    Bytes again;
    ASSERT_TRUE(EncodeSlpPacket(packets[0], &again).ok());
    EXPECT_EQ(HexText(again), known.bytes);
  }
}

Bytes Encoded(const SlpPacket& packet) {
  Bytes bytes;
  EXPECT_TRUE(EncodeSlpPacket(packet, &bytes).ok());
  return bytes;
}

SlpPacket PacketOf(size_t bodySize, uint8_t id) {
  SlpPacket packet;
  packet.transactionId = id;
  for (size_t i = 0; i < bodySize; ++i) packet.body.push_back(static_cast<uint8_t>(i * 7 + id));
  return packet;
}

TEST(SlpPacketTest, AnyPiecesGiveTheSamePackets) {
  Bytes stream;
  std::vector<SlpPacket> sent;
  for (size_t size : {size_t{0}, size_t{1}, size_t{4}, size_t{300}, kMaxSlpBodySize, size_t{9}}) {
    sent.push_back(PacketOf(size, static_cast<uint8_t>(size)));
    const Bytes bytes = Encoded(sent.back());
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  const std::vector<std::vector<size_t>> piecings = {
      {1}, {2}, {3}, {7}, {10}, {11}, {12}, {1, 5, 1000}, {4096}, {stream.size()}};
  for (const std::vector<size_t>& pieces : piecings) {
    SlpDecoder decoder;
    EXPECT_EQ(DecodeInPieces(stream, pieces, &decoder), sent) << "pieces of " << pieces[0];
    EXPECT_EQ(decoder.counts().discardedBytes, 0u);
    EXPECT_EQ(decoder.pending(), 0u);
  }
}

TEST(SlpPacketTest, ReadingWhatItWantsNeverCrossesAPacketsEnd) {
  const Bytes first = Encoded(PacketOf(5, 1));
  const Bytes second = Encoded(PacketOf(40, 2));
  Bytes stream = HexBytes("00 be ef 11 be");  // noise, with a signature's start in it
  stream.insert(stream.end(), first.begin(), first.end());
  stream.insert(stream.end(), second.begin(), second.end());
  SlpDecoder decoder;
  size_t at = 0;
  std::vector<size_t> ends;
  SlpPacket packet;
  while (at < stream.size()) {
    const size_t want = decoder.BytesWanted();
    ASSERT_GE(want, 1u);
    ASSERT_LE(at + want, stream.size()) << "asked for bytes past the last packet at " << at;
    decoder.Feed(stream.data() + at, want);
    at += want;
    while (decoder.Next(&packet)) ends.push_back(at);
  }
  EXPECT_EQ(ends, (std::vector<size_t>{5 + first.size(), stream.size()}));
}

TEST(SlpPacketTest, RejectsEveryDamagedPacket) {
  const Bytes good = HexBytes("beefed030302000effaf01c0000a0110010300000001c2006d2e");
  struct Damage {
    const char* what;
    size_t at;
    uint8_t value;
  };
  const Damage damages[] = {
      {"another signature byte", 1, 0xEE}, {"another destination", 3, 0x02},
      {"another type", 5, 0x01},           {"a larger size", 7, 0x0F},
      {"a smaller size", 7, 0x0D},         {"another transaction", 8, 0xFE},
      {"a wrong checksum", 9, 0xB0},       {"a changed body byte", 14, 0x02},
      {"a wrong CRC", 25, 0x2F},
  };
  for (const Damage& damage : damages) {
    Bytes bytes = good;
    bytes[damage.at] = damage.value;
    EXPECT_TRUE(DecodeAll(bytes).empty()) << damage.what;
  }
  // Every single flipped bit anywhere, and every truncation.
  for (size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes bytes = good;
      bytes[i] ^= static_cast<uint8_t>(1 << bit);
      EXPECT_TRUE(DecodeAll(bytes).empty()) << "byte " << i << " bit " << bit;
    }
    EXPECT_TRUE(DecodeAll(Bytes(good.begin(), good.begin() + i)).empty()) << "first " << i;
  }
}

TEST(SlpPacketTest, FindsTheNextPacketAfterNoiseAndDamage) {
  const Bytes a = Encoded(PacketOf(12, 0x11));
  const Bytes b = Encoded(PacketOf(30, 0x22));
  Bytes damaged = Encoded(PacketOf(20, 0x33));
  damaged[15] ^= 0x40;  // its CRC no longer holds
  // A header whose checksum holds but that claims a body larger than the limit.
  SlpPacket huge = PacketOf(0, 0x44);
  Bytes oversized = Encoded(huge);
  oversized[6] = 0x10;  // 4096 bytes
  oversized[9] = static_cast<uint8_t>(oversized[9] + 0x10);
  // A header that swallows the next packet: the packet is found all the same.
  Bytes swallowing = Encoded(PacketOf(60, 0x55));
  swallowing.resize(kSlpHeaderSize);

  Bytes stream = HexBytes("ff be 00 be ef 00 ed");
  // (Once as many bytes as it claims have come, its CRC fails and the search goes on inside.)
  for (const Bytes* part :
       std::vector<const Bytes*>{&a, &damaged, &oversized, &b, &swallowing, &a, &b}) {
    stream.insert(stream.end(), part->begin(), part->end());
  }
  SlpDecoder decoder;
  const std::vector<SlpPacket> packets = DecodeInPieces(stream, {3}, &decoder);
  std::vector<uint8_t> ids;
  for (const SlpPacket& packet : packets) ids.push_back(packet.transactionId);
  EXPECT_EQ(ids, (std::vector<uint8_t>{0x11, 0x22, 0x11, 0x22}));
  EXPECT_EQ(decoder.counts().packets, 4u);
  EXPECT_EQ(decoder.counts().badCrcs, 2u);  // the damaged packet, and the swallowing header
  EXPECT_EQ(decoder.counts().oversized, 1u);
  EXPECT_EQ(decoder.counts().discardedBytes,
            7 + damaged.size() + oversized.size() + swallowing.size());
}

TEST(SlpPacketTest, HonoursItsSizeLimit) {
  const Bytes bytes = Encoded(PacketOf(100, 1));
  SlpDecoder small(99);
  small.Feed(bytes.data(), bytes.size());
  SlpPacket packet;
  EXPECT_FALSE(small.Next(&packet));
  EXPECT_EQ(small.counts().oversized, 1u);
  SlpDecoder enough(100);
  enough.Feed(bytes.data(), bytes.size());
  EXPECT_TRUE(enough.Next(&packet));

  SlpPacket tooLarge = PacketOf(0x10000, 1);
  Bytes out;
  EXPECT_EQ(EncodeSlpPacket(tooLarge, &out).code(), vornsync::Status::Code::kInvalid);
}

}  // namespace
}  // namespace hotsync::serial
