// Sessions recorded with a real handheld that speaks NetSync framing on its bulk endpoints,
// played by the fake handheld (fake_usb_device.h) through the whole USB path: the wait for the
// handheld, its connection information, the claimed interface and the stream over its bulk
// pair, with the Network HotSync desktop's opening and link over it. The played handheld
// checks that every byte the desktop writes is the recorded one (the opening statements and
// the transaction ids included), and the desktop checks that every answer decodes.
//
// The recordings begin after the connection information was read; the fake answers the
// requests as the documented layouts have a Palm OS 4 handheld answer them.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hotsync/netsync/dlp_backend.h"
#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_message.h"
#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/link.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/packet.h"
#include "hotsync/netsync/session_recording.h"
#include "hotsync/usb/handheld_connection.h"
#include "hotsync/usb/wait_for_handheld.h"
#include "tests/support/fake_usb_device.h"

namespace hotsync::usb {
namespace {

using netsync::Bytes;
using netsync::RecordedChunk;
using vornsync::Status;

// The recordings' handheld says it runs Palm OS 4.0: an m505's ids.
constexpr UsbDeviceId kHandheld{0x0830, 0x0002, 0, 3, 14};
// The opening exchange: three packets of the handheld (each as a header and a payload), two of
// the desktop.
constexpr size_t kOpeningChunks = 8;

std::vector<RecordedChunk> LoadRecording(const std::string& name) {
  const std::string path =
      std::string(VORNSYNC_SOURCE_DIR) + "/tests/data/handheld-sessions/" + name;
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<RecordedChunk> chunks;
  const Status status = netsync::ParseSessionRecording(text.str(), &chunks);
  EXPECT_TRUE(status.ok()) << path << ": " << status.message();
  return chunks;
}

FakeUsbHandheld RecordedHandheld(std::vector<RecordedChunk> session) {
  FakeUsbHandheld handheld;
  handheld.id = kHandheld;
  // The first pair for another application, the second for HotSync.
  handheld.interface = {0,
                        {{0x81, true, 64}, {0x01, true, 64}, {0x82, true, 64}, {0x02, true, 64}}};
  ExtendedConnectionInfo info;
  info.ports.push_back({{'_', 'p', 'p', 'p'}, 1, 0, 0});
  info.ports.push_back({kHotSyncFunction, 2, 0, 0});
  handheld.answers[{kVendorRequestIn, kRequestExtendedConnectionInfo}] =
      EncodeExtendedConnectionInfo(info);
  handheld.answers[{kVendorRequestIn, kRequestBytesAvailable}] = {0x01, 0x00};
  handheld.session = std::move(session);
  return handheld;
}

// Waits for the played handheld and connects to it.
Status Connect(FakeUsbBackend* backend, std::unique_ptr<HandheldConnection>* connection) {
  FoundHandheld found;
  WaitOptions options;
  options.sleep = [](std::chrono::milliseconds) {};
  Status status =
      WaitForHandheld(backend, netsync::DeadlineIn(std::chrono::seconds(10)), options, &found);
  if (!status.ok()) return status;
  return ConnectHandheld(backend, found, netsync::DeadlineIn(std::chrono::seconds(10)), {},
                         connection);
}

// The payload of a recorded packet; the handheld's come as a header chunk and a payload chunk.
Bytes Payload(const std::vector<RecordedChunk>& chunks, size_t* at) {
  Bytes packet = chunks[(*at)++].data;
  netsync::PacketHeader header;
  EXPECT_TRUE(
      netsync::DecodePacketHeader(packet.data(), packet.size(), netsync::kMaxPayloadSize, &header)
          .ok());
  while (packet.size() < netsync::kPacketHeaderSize + header.payloadSize && *at < chunks.size() &&
         chunks[*at].fromHandheld == chunks[*at - 1].fromHandheld) {
    packet.insert(packet.end(), chunks[*at].data.begin(), chunks[*at].data.end());
    ++*at;
  }
  EXPECT_EQ(packet.size(), netsync::kPacketHeaderSize + header.payloadSize);
  return Bytes(packet.begin() + netsync::kPacketHeaderSize, packet.end());
}

class RecordedUsbSessionTest : public testing::TestWithParam<const char*> {};

TEST_P(RecordedUsbSessionTest, TheDesktopOpensAndEveryRecordedRequestGetsItsAnswer) {
  const std::vector<RecordedChunk> chunks = LoadRecording(GetParam());
  ASSERT_GT(chunks.size(), kOpeningChunks);
  FakeUsbBackend backend;
  const std::shared_ptr<FakeUsbLog> log = backend.Attach(RecordedHandheld(chunks));
  std::unique_ptr<HandheldConnection> connection;
  Status status = Connect(&backend, &connection);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(connection->plan().in.address, 0x82);
  EXPECT_EQ(connection->plan().out.address, 0x02);
  EXPECT_EQ(connection->plan().framing, Framing::kNetSync);

  netsync::DesktopLink link(connection->transport());
  status = netsync::OpenAsDesktop(&link);
  ASSERT_TRUE(status.ok()) << status.message() << "; " << log->mismatch;
  // The opening's statements are the recorded ones, byte for byte.
  EXPECT_EQ(log->mismatch, "");
  EXPECT_EQ(log->chunksDone, kOpeningChunks);

  int requests = 0;
  for (size_t at = kOpeningChunks; at < chunks.size();) {
    SCOPED_TRACE("chunk " + std::to_string(at));
    ASSERT_FALSE(chunks[at].fromHandheld);
    const Bytes request = Payload(chunks, &at);
    ASSERT_LT(at, chunks.size()) << "a request without an answer";
    const Bytes recordedAnswer = Payload(chunks, &at);
    Bytes answer;
    status = link.Exchange(request, &answer);
    ASSERT_TRUE(status.ok()) << status.message() << "; " << log->mismatch;
    EXPECT_EQ(answer, recordedAnswer);
    ++requests;

    netsync::DlpRequest decodedRequest;
    ASSERT_TRUE(netsync::DecodeDlpRequest(request.data(), request.size(), &decodedRequest).ok());
    netsync::DlpAnswer decoded;
    status = netsync::DecodeDlpAnswer(answer.data(), answer.size(), &decoded);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(decoded.function, decodedRequest.function);
    if (decoded.error != 0) {
      EXPECT_TRUE(decoded.arguments.empty());
    }
  }
  EXPECT_GT(requests, 40);
  EXPECT_EQ(log->mismatch, "");
  EXPECT_EQ(log->chunksDone, chunks.size());

  // The connection's end tells the handheld and gives the interface back.
  connection.reset();
  EXPECT_EQ(log->controlRequests.back().request, kRequestCloseNotification);
  EXPECT_EQ(log->released, std::vector<uint8_t>{0});
}

INSTANTIATE_TEST_SUITE_P(Sessions, RecordedUsbSessionTest,
                         testing::Values("read-db.usb.json", "write-db.usb.json"),
                         [](const testing::TestParamInfo<const char*>& paramInfo) {
                           return std::string(paramInfo.param).substr(0, 4) == "read" ? "ReadDb"
                                                                                      : "WriteDb";
                         });

// Values read through the USB path, to show that the answers arrive whole and in place.
TEST(RecordedUsbValuesTest, TheHandheldsSystemInformationAndDatabaseListDecode) {
  const std::vector<RecordedChunk> chunks = LoadRecording("read-db.usb.json");
  FakeUsbBackend backend;
  backend.Attach(RecordedHandheld(chunks));
  std::unique_ptr<HandheldConnection> connection;
  ASSERT_TRUE(Connect(&backend, &connection).ok());
  netsync::DesktopLink link(connection->transport());
  ASSERT_TRUE(netsync::OpenAsDesktop(&link).ok());

  size_t at = kOpeningChunks;
  Bytes request = Payload(chunks, &at);
  Payload(chunks, &at);
  Bytes answer;
  ASSERT_TRUE(link.Exchange(request, &answer).ok());
  netsync::DlpAnswer decoded;
  ASSERT_TRUE(netsync::DecodeDlpAnswer(answer.data(), answer.size(), &decoded).ok());
  netsync::ReadSysInfoAnswer system;
  ASSERT_TRUE(netsync::DecodeAnswer(decoded, &system).ok());
  EXPECT_EQ(system.romVersion, 0x04000000u);  // Palm OS 4.0
  EXPECT_EQ(system.dlpMajor, 1);
  EXPECT_EQ(system.dlpMinor, 2);
  EXPECT_EQ(system.maxRecordSize, 0xFFE1u);

  // Then the user information, and the first page of the database list.
  for (int i = 0; i < 2; ++i) {
    request = Payload(chunks, &at);
    Payload(chunks, &at);
    ASSERT_TRUE(link.Exchange(request, &answer).ok());
  }
  ASSERT_TRUE(netsync::DecodeDlpAnswer(answer.data(), answer.size(), &decoded).ok());
  ASSERT_EQ(decoded.function, netsync::kDlpReadDatabaseList);
  netsync::ReadDatabaseListAnswer list;
  const Status status = netsync::DecodeAnswer(decoded, &list);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_FALSE(list.databases.empty());
  EXPECT_FALSE(list.databases[0].name.empty());
}

// The handheld leaves the bus at a point of the session (its cable pulled, its HotSync
// cancelled): the desktop's read or write under way fails at once, saying so, and so does
// every later one, without waiting for a deadline.
TEST(UsbHandheldLeavesTest, TheSessionFailsAtOnceWhereverTheHandheldLeaves) {
  const std::vector<RecordedChunk> chunks = LoadRecording("read-db.usb.json");
  // The bulk transfers before the handheld leaves: at the first, inside the opening, between a
  // header and its payload, in the middle of the database reads, before the last answer.
  const size_t leavesAfter[] = {0, 1, 3, 9, 10, 40, 77, 150};
  for (const size_t transfers : leavesAfter) {
    SCOPED_TRACE("after " + std::to_string(transfers) + " transfers");
    FakeUsbHandheld handheld = RecordedHandheld(chunks);
    handheld.leavesAfterTransfers = transfers;
    FakeUsbBackend backend;
    const std::shared_ptr<FakeUsbLog> log = backend.Attach(handheld);
    std::unique_ptr<HandheldConnection> connection;
    ASSERT_TRUE(Connect(&backend, &connection).ok());

    const auto started = netsync::Clock::now();
    // A link that would wait an hour for each packet.
    netsync::DesktopLink link(connection->transport(), {std::chrono::hours(1)});
    Status status = netsync::OpenAsDesktop(&link);
    for (size_t at = kOpeningChunks; status.ok() && at < chunks.size();) {
      const Bytes request = Payload(chunks, &at);
      Payload(chunks, &at);
      Bytes answer;
      status = link.Exchange(request, &answer);
    }
    ASSERT_FALSE(status.ok()) << "the session ended without the handheld leaving";
    EXPECT_LT(netsync::Clock::now() - started, std::chrono::seconds(10));
    EXPECT_NE(status.message().find("left the USB bus"), std::string::npos) << status.message();
    EXPECT_EQ(status.message().find("timed out"), std::string::npos) << status.message();
    EXPECT_TRUE(connection->transport()->gone());
    EXPECT_EQ(log->mismatch, "");

    // The desktop's session over the same link loses the handheld as a closed connection, at
    // once and without touching the device.
    const size_t transfersBefore = log->transfers;
    netsync::DlpBackend session(&link);
    SmDatabaseListEntry entries[4];
    uint16_t count = 4;
    EXPECT_EQ(session.ReadDatabaseList(0, 0, 1, entries, &count), netsync::kSmResultHandheldGone);
    EXPECT_EQ(session.failure(), netsync::LinkFailure::kClosed) << session.failureText();
    EXPECT_EQ(log->transfers, transfersBefore);

    // Nothing is asked of a handheld that is gone when the connection ends.
    const size_t requestsBefore = log->controlRequests.size();
    connection.reset();
    EXPECT_EQ(log->controlRequests.size(), requestsBefore);
    EXPECT_TRUE(log->released.empty());
    EXPECT_EQ(log->closed, 1);
  }
}

}  // namespace
}  // namespace hotsync::usb
