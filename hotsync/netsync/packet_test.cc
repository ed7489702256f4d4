#include "hotsync/netsync/packet.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "hotsync/netsync/memory_pipe.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;
using namespace std::chrono_literals;

TEST(TransactionIdTest, CountsFromOneToFeAndWrapsPastZeroAndFf) {
  const struct {
    uint8_t previous;
    uint8_t next;
  } kCases[] = {{0, 1}, {1, 2}, {0x7F, 0x80}, {0xFD, 0xFE}, {0xFE, 1}, {0xFF, 1}};
  for (const auto& c : kCases) {
    // The braces turn the byte into an int, since a uint8_t would be printed as a character.
    EXPECT_EQ(NextTransactionId(c.previous), c.next) << int{c.previous};
  }
}

TEST(PacketTest, HeaderIsTypeIdAndBigEndianSize) {
  uint8_t bytes[kPacketHeaderSize];
  // Four different size bytes reveal a wrong byte order. The value is above kMaxPayloadSize, so
  // the decoding below has to be given a higher limit.
  EncodePacketHeader({0x2A, 0x01020304}, bytes);
  EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0x01, 0x2A, 0x01, 0x02, 0x03, 0x04}));
  PacketHeader header;
  ASSERT_TRUE(DecodePacketHeader(bytes, 6, 0xFFFFFFFF, &header).ok());
  EXPECT_EQ(header.transactionId, 0x2A);
  EXPECT_EQ(header.payloadSize, 0x01020304u);
}

TEST(PacketTest, EncodesAndDecodesWholePackets) {
  // An empty payload, a small one, and one of 70000 bytes, whose size does not fit in 16 bits.
  for (const Bytes& payload : {Bytes{}, Bytes{0x10, 0x00}, Bytes(70000, 0xAB)}) {
    Bytes bytes;
    ASSERT_TRUE(EncodePacket({7, payload}, &bytes).ok());
    ASSERT_EQ(bytes.size(), kPacketHeaderSize + payload.size());
    // Followed by the start of another packet, which is not consumed.
    bytes.push_back(0x01);
    Packet packet;
    size_t used = 0;
    ASSERT_TRUE(DecodePacket(bytes.data(), bytes.size(), kMaxPayloadSize, &packet, &used).ok());
    EXPECT_EQ(used, bytes.size() - 1);
    EXPECT_EQ(packet, (Packet{7, payload}));
  }
}

TEST(PacketTest, RefusesMalformedInput) {
  const struct {
    const char* name;
    Bytes bytes;
    uint32_t maxPayload;
    Status::Code code;
  } kCases[] = {
      {"empty", {}, kMaxPayloadSize, Status::Code::kCorrupt},
      {"short header", {0x01, 0x01, 0x00, 0x00, 0x00}, kMaxPayloadSize, Status::Code::kCorrupt},
      {"wrong type", {0x02, 0x01, 0, 0, 0, 0}, kMaxPayloadSize, Status::Code::kCorrupt},
      {"short payload",
       {0x01, 0x01, 0, 0, 0, 3, 0xAA, 0xBB},
       kMaxPayloadSize,
       Status::Code::kCorrupt},
      {"above the limit", {0x01, 0x01, 0, 0, 0, 9}, 8, Status::Code::kTooLarge},
      {"claims 4 GiB",
       {0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},
       kMaxPayloadSize,
       Status::Code::kTooLarge},
  };
  for (const auto& c : kCases) {
    Packet packet{9, {1, 2, 3}};
    size_t used = 99;
    const Status status =
        DecodePacket(c.bytes.data(), c.bytes.size(), c.maxPayload, &packet, &used);
    EXPECT_EQ(status.code(), c.code) << c.name << ": " << status.message();
    EXPECT_FALSE(status.message().empty()) << c.name;
    EXPECT_EQ(packet, (Packet{9, {1, 2, 3}})) << c.name << ": left as it was";
    EXPECT_EQ(used, 99u) << c.name;
  }
}

// Both sides of the boundary: 1048577 bytes are refused and 1048576 are accepted.
TEST(PacketTest, RefusesToEncodeAPayloadAboveTheLimit) {
  Bytes bytes;
  EXPECT_TRUE(EncodePacket({1, Bytes(kMaxPayloadSize + 1)}, &bytes).IsTooLarge());
  EXPECT_TRUE(EncodePacket({1, Bytes(kMaxPayloadSize)}, &bytes).ok());
}

// Bytes are written at far_ and packets are read at near_. Send takes raw bytes, so that a test
// can also send broken packets.
class PacketStreamTest : public testing::Test {
 protected:
  PacketStreamTest() {
    auto pipe = MakeMemoryPipe();
    near_ = std::move(pipe.first);
    far_ = std::move(pipe.second);
  }
  void Send(const Bytes& bytes) {
    ASSERT_TRUE(far_->WriteAll(bytes.data(), bytes.size(), {}).ok());
  }

  std::unique_ptr<Transport> near_;
  std::unique_ptr<Transport> far_;
};

TEST_F(PacketStreamTest, ReadsPacketsThatArriveInPieces) {
  Bytes bytes;
  ASSERT_TRUE(EncodePacket({3, Bytes(100000, 0x5A)}, &bytes).ok());
  std::thread writer([&] {
    // The 100006 bytes go out in 25 pieces. The first holds the header and the start of the
    // payload, and none of the later ones ends where a 64 KiB step of ReadPacket does.
    for (size_t at = 0; at < bytes.size(); at += 4099) {
      const size_t n = std::min<size_t>(4099, bytes.size() - at);
      ASSERT_TRUE(far_->WriteAll(bytes.data() + at, n, {}).ok());
      std::this_thread::yield();
    }
  });
  Packet packet;
  const Status status = ReadPacket(near_.get(), DeadlineIn(10s), kMaxPayloadSize, &packet);
  // Joined before the ASSERT, which could otherwise leave the test with the thread still running.
  writer.join();
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(packet, (Packet{3, Bytes(100000, 0x5A)}));
}

TEST_F(PacketStreamTest, WritesWhatReadsBack) {
  ASSERT_TRUE(WritePacket(far_.get(), {0xFF, {0x90, 0x01}}, DeadlineIn(1s)).ok());
  // The second packet has no payload, so reading it must finish with the header and not wait for
  // more bytes.
  ASSERT_TRUE(WritePacket(far_.get(), {0x01, {}}, DeadlineIn(1s)).ok());
  Packet packet;
  ASSERT_TRUE(ReadPacket(near_.get(), DeadlineIn(1s), kMaxPayloadSize, &packet).ok());
  EXPECT_EQ(packet, (Packet{0xFF, {0x90, 0x01}}));
  ASSERT_TRUE(ReadPacket(near_.get(), DeadlineIn(1s), kMaxPayloadSize, &packet).ok());
  EXPECT_EQ(packet, (Packet{0x01, {}}));
}

TEST_F(PacketStreamTest, FailsOnATruncatedStreamAndAtTheDeadline) {
  Packet packet;
  // Nothing comes: the read gives up at its deadline.
  const auto start = Clock::now();
  Status status = ReadPacket(near_.get(), DeadlineIn(50ms), kMaxPayloadSize, &packet);
  EXPECT_EQ(status.code(), Status::Code::kTimedOut);
  EXPECT_NE(status.message().find("timed out"), std::string::npos) << status.message();
  EXPECT_GE(Clock::now() - start, 50ms);
  EXPECT_LT(Clock::now() - start, 5s);

  // A header that promises more than comes, then the end of the stream.
  Send({0x01, 0x04, 0, 0, 0, 10, 0x12, 0x01});
  far_->Close();
  status = ReadPacket(near_.get(), DeadlineIn(1s), kMaxPayloadSize, &packet);
  EXPECT_EQ(status.code(), Status::Code::kIoError);
  EXPECT_NE(status.message().find("payload"), std::string::npos) << status.message();
}

// The header claims 0x7FFFFFFF bytes and far_ stays open. Had the read gone on to the payload, it
// would have waited and ended in a timeout instead of this code.
TEST_F(PacketStreamTest, RefusesAnOversizedHeaderBeforeReadingThePayload) {
  Send({0x01, 0x04, 0x7F, 0xFF, 0xFF, 0xFF});
  Packet packet;
  const Status status = ReadPacket(near_.get(), DeadlineIn(1s), kMaxPayloadSize, &packet);
  EXPECT_TRUE(status.IsTooLarge()) << status.message();
}

TEST(MemoryPipeTest, CarriesBytesBothWaysAndReportsTheClose) {
  auto [a, b] = MakeMemoryPipe();
  const uint8_t hello[3] = {1, 2, 3};
  ASSERT_TRUE(a->WriteAll(hello, 3, {}).ok());
  // Written before the first three bytes are read: the two directions do not share a buffer.
  ASSERT_TRUE(b->WriteAll(hello, 2, {}).ok());
  uint8_t got[3] = {};
  ASSERT_TRUE(b->ReadExactly(got, 3, DeadlineIn(1s)).ok());
  EXPECT_EQ(Bytes(got, got + 3), (Bytes{1, 2, 3}));
  ASSERT_TRUE(a->ReadExactly(got, 2, DeadlineIn(1s)).ok());
  EXPECT_EQ(Bytes(got, got + 2), (Bytes{1, 2}));

  // What was written before the close is still read; then the end shows.
  ASSERT_TRUE(a->WriteAll(hello, 1, {}).ok());
  a->Close();
  ASSERT_TRUE(b->ReadExactly(got, 1, DeadlineIn(1s)).ok());
  Status status = b->ReadExactly(got, 1, DeadlineIn(1s));
  EXPECT_NE(status.message().find("closed"), std::string::npos) << status.message();
  // One close ends the pipe for both sides: the other end can no longer write, and the closed end
  // can neither write nor read.
  EXPECT_FALSE(b->WriteAll(hello, 1, {}).ok());
  EXPECT_FALSE(a->WriteAll(hello, 1, {}).ok());
  EXPECT_FALSE(a->ReadExactly(got, 1, DeadlineIn(1s)).ok());
}

TEST(MemoryPipeTest, DestroyingAnEndClosesIt) {
  auto [a, b] = MakeMemoryPipe();
  // The init capture gives the lambda an ordinary reference, because C++17 does not let a
  // structured binding be captured by name.
  std::thread reader([&b = b] {
    uint8_t byte;
    const Status status = b->ReadExactly(&byte, 1, DeadlineIn(10s));
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.message().find("closed"), std::string::npos) << status.message();
  });
  // The pause makes it likely that the reader is already waiting when the other end goes away, so
  // that the close has to wake it.
  std::this_thread::sleep_for(10ms);
  a.reset();
  reader.join();
}

}  // namespace
}  // namespace hotsync::netsync
