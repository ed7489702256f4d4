#include "hotsync/usb/connection_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hotsync::usb {
namespace {

using netsync::Bytes;
using vornsync::Status;

// An answer padded with zeros to the size asked, as a handheld sends it.
Bytes Padded(Bytes bytes, size_t size) {
  if (bytes.size() < size) bytes.resize(size, 0);
  return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A port of the extended form: function, port, endpoint byte, reserved.
Bytes Port(const char (&function)[5], uint8_t port, uint8_t endpoints) {
  return {static_cast<uint8_t>(function[0]),
          static_cast<uint8_t>(function[1]),
          static_cast<uint8_t>(function[2]),
          static_cast<uint8_t>(function[3]),
          port,
          endpoints,
          0,
          0};
}

TEST(ExtendedConnectionInfoTest, AnswersNameTheirHotSyncEndpoints) {
  struct Case {
    const char* name;
    Bytes answer;
    std::optional<HotSyncEndpoints> hotSync;
    bool drive;
  };
  const Case cases[] = {
      {"one HotSync port, one endpoint number for both directions",
       Padded(Cat({{1, 0, 0, 0}, Port("cnys", 2, 0)}), 20), HotSyncEndpoints{2, 2}, false},
      {"endpoints that differ: IN in the high four bits, OUT in the low",
       Padded(Cat({{1, 1, 0, 0}, Port("cnys", 0, 0x23)}), 20), HotSyncEndpoints{2, 3}, false},
      {"the HotSync port second, after another application's",
       Cat({{2, 0, 0, 0}, Port("_ppp", 1, 0), Port("cnys", 3, 0)}), HotSyncEndpoints{3, 3}, false},
      {"endpoints said to differ but no endpoint byte: the port names both",
       Padded(Cat({{1, 1, 0, 0}, Port("cnys", 2, 0)}), 20), HotSyncEndpoints{2, 2}, false},
      {"the function's bytes in the other order name no HotSync port",
       Padded(Cat({{1, 0, 0, 0}, Port("sync", 2, 0)}), 20), std::nullopt, false},
      {"a HotSync port on the control endpoint names nothing",
       Padded(Cat({{1, 0, 0, 0}, Port("cnys", 0, 0)}), 20), std::nullopt, false},
      {"a handheld attached as a drive", Padded(Cat({{1, 0, 0, 0}, Port("Lsfr", 1, 0)}), 20),
       std::nullopt, true},
      {"no port", Padded({0, 0, 0, 0}, 20), std::nullopt, false},
      {"a port the count leaves out is not read",
       Cat({{0, 0, 0, 0}, Port("cnys", 2, 0), Port("cnys", 2, 0)}), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtendedConnectionInfo info;
    const Status status = DecodeExtendedConnectionInfo(c.answer.data(), c.answer.size(), &info);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(HotSyncEndpointsOf(info), c.hotSync);
    EXPECT_EQ(AttachedAsDrive(info), c.drive);
    // The encoder gives the answer back, without the padding after its ports.
    const Bytes again = EncodeExtendedConnectionInfo(info);
    ASSERT_LE(again.size(), c.answer.size());
    EXPECT_EQ(again, Bytes(c.answer.begin(), c.answer.begin() + again.size()));
    EXPECT_EQ(again.size(), 4 + 8 * info.ports.size());
  }
}

TEST(ExtendedConnectionInfoTest, FieldsLandWhereTheyBelong) {
  const Bytes answer =
      Cat({{2, 1, 0x34, 0x12}, Port("cnys", 5, 0x67), {'x', 'y', 'z', 'w', 9, 0xAB, 0xCD, 0xEF}});
  ExtendedConnectionInfo info;
  ASSERT_TRUE(DecodeExtendedConnectionInfo(answer.data(), answer.size(), &info).ok());
  EXPECT_EQ(info.endpointsDiffer, 1);
  EXPECT_EQ(info.reserved, 0x1234);
  ASSERT_EQ(info.ports.size(), 2u);
  EXPECT_EQ(info.ports[0].function, kHotSyncFunction);
  EXPECT_EQ(info.ports[0].port, 5);
  EXPECT_EQ(info.ports[0].inNumber(), 6);
  EXPECT_EQ(info.ports[0].outNumber(), 7);
  EXPECT_EQ(info.ports[1].port, 9);
  EXPECT_EQ(info.ports[1].endpoints, 0xAB);
  EXPECT_EQ(info.ports[1].reserved, 0xEFCD);
}

TEST(ExtendedConnectionInfoTest, AShortAnswerIsCorruptAndGivesNothing) {
  struct Case {
    const char* name;
    Bytes answer;
  };
  const Case cases[] = {
      {"empty", {}},
      {"inside the header", {1, 0, 0}},
      {"one port claimed, half of it there", Cat({{1, 0, 0, 0}, {'c', 'n', 'y', 's'}})},
      {"two ports claimed, one there", Cat({{2, 0, 0, 0}, Port("cnys", 2, 0)})},
      {"three ports claimed in the 20 bytes asked",
       Cat({{3, 0, 0, 0}, Port("cnys", 2, 0), Port("cnys", 2, 0)})},
      {"255 ports claimed", Padded({255, 0, 0, 0}, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtendedConnectionInfo info;
    info.endpointsDiffer = 7;  // what the caller had stays
    const Status status = DecodeExtendedConnectionInfo(c.answer.data(), c.answer.size(), &info);
    EXPECT_TRUE(status.IsCorrupt()) << status.message();
    EXPECT_NE(status.message().find("shorter than"), std::string::npos) << status.message();
    EXPECT_EQ(info.endpointsDiffer, 7);
    EXPECT_TRUE(info.ports.empty());
  }
}

TEST(ConnectionInfoTest, TheOlderFormNamesItsHotSyncPort) {
  struct Case {
    const char* name;
    Bytes answer;
    std::optional<HotSyncEndpoints> hotSync;
    size_t ports;
  };
  const Case cases[] = {
      {"a generic port and the HotSync port",
       {2, 0, kPortGeneric, 1, kPortHotSync, 2},
       HotSyncEndpoints{2, 2},
       2},
      {"the HotSync port first",
       {2, 0, kPortHotSync, 1, kPortConsole, 2},
       HotSyncEndpoints{1, 1},
       2},
      {"no HotSync port", {2, 0, kPortDebugger, 1, kPortRemoteFileSystem, 2}, std::nullopt, 2},
      {"a HotSync port on the control endpoint", {1, 0, kPortHotSync, 0, 0, 0}, std::nullopt, 1},
      {"no port", {0, 0, 0, 0, 0, 0}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionInfo info;
    const Status status = DecodeConnectionInfo(c.answer.data(), c.answer.size(), &info);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(info.ports.size(), c.ports);
    EXPECT_EQ(HotSyncEndpointsOf(info), c.hotSync);
    const Bytes again = EncodeConnectionInfo(info);
    EXPECT_EQ(again, Bytes(c.answer.begin(), c.answer.begin() + again.size()));
  }
}

TEST(ConnectionInfoTest, AShortAnswerIsCorruptAndGivesNothing) {
  struct Case {
    const char* name;
    Bytes answer;
  };
  const Case cases[] = {
      {"empty", {}},
      {"inside the count", {1}},
      {"one port claimed, none there", {1, 0}},
      {"two ports claimed, one and a half there", {2, 0, kPortHotSync, 2, 0}},
      // The count is little-endian: 0x0100 ports.
      {"the count read the wrong way round", {0, 1, kPortHotSync, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionInfo info;
    info.ports.push_back({kPortHotSync, 9});
    const Status status = DecodeConnectionInfo(c.answer.data(), c.answer.size(), &info);
    EXPECT_TRUE(status.IsCorrupt()) << status.message();
    ASSERT_EQ(info.ports.size(), 1u);
    EXPECT_EQ(info.ports[0].port, 9);
  }
}

}  // namespace
}  // namespace hotsync::usb
