#include "hotsync/usb/handheld_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_usb_device.h"

namespace hotsync::usb {
namespace {

using netsync::Bytes;
using vornsync::Status;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using Request = std::pair<uint8_t, uint8_t>;  // request type, request

const Request kExtended{kVendorRequestIn, kRequestExtendedConnectionInfo};
const Request kOlder{kVendorRequestIn, kRequestConnectionInfo};
const Request kBytesAvailable{kVendorRequestIn, kRequestBytesAvailable};
const Request kGetConfiguration{kStandardRequestInDevice, kRequestGetConfiguration};
const Request kGetInterface{kStandardRequestInInterface, kRequestGetInterface};

Bytes ExtendedAnswer(uint8_t port) {
  ExtendedConnectionInfo info;
  info.ports.push_back({kHotSyncFunction, port, 0, 0});
  Bytes answer = EncodeExtendedConnectionInfo(info);
  answer.resize(kExtendedConnectionInfoSize, 0);
  return answer;
}

Bytes OlderAnswer(uint8_t port) {
  return EncodeConnectionInfo(
      {{{kPortGeneric, static_cast<uint8_t>(port == 1 ? 2 : 1)}, {kPortHotSync, port}}});
}

FakeUsbHandheld Handheld(uint16_t vendorId, uint16_t productId) {
  FakeUsbHandheld handheld;
  handheld.id = {vendorId, productId, 0, 2, 9};
  handheld.interface = {0,
                        {{0x81, true, 64}, {0x01, true, 64}, {0x82, true, 64}, {0x02, true, 64}}};
  // Every handheld answers these two; each case adds the connection information it gives.
  handheld.answers[kBytesAvailable] = {0x01, 0x00};
  handheld.answers[kGetConfiguration] = {0x01};
  handheld.answers[kGetInterface] = {0x00};
  return handheld;
}

std::vector<Request> Asked(const FakeUsbLog& log) {
  std::vector<Request> asked;
  for (const ControlSetup& setup : log.controlRequests) {
    asked.push_back({setup.requestType, setup.request});
    EXPECT_EQ(setup.value, 0);
    EXPECT_EQ(setup.index, 0);
  }
  return asked;
}

Status Connect(FakeUsbBackend* backend, const FakeUsbHandheld& handheld,
               std::unique_ptr<HandheldConnection>* connection) {
  const FoundHandheld found{handheld.id,
                            FindKnownDevice(handheld.id.vendorId, handheld.id.productId)};
  return ConnectHandheld(backend, found, netsync::DeadlineIn(std::chrono::seconds(10)), {},
                         connection);
}

TEST(HandheldConnectionTest, AsksEachModelWhatItNeedsAndUsesTheEndpointsItNames) {
  struct Case {
    const char* name;
    uint16_t vendorId;
    uint16_t productId;
    std::vector<std::pair<Request, Bytes>> answers;
    std::vector<Request> asked;
    uint8_t in;
    uint8_t out;
    Framing framing;
  };
  const Case cases[] = {
      {"a Palm OS 5 Tungsten answering the extended form",
       0x0830,
       0x0060,
       {{kExtended, ExtendedAnswer(2)}},
       {kExtended, kBytesAvailable},
       0x82,
       0x02,
       Framing::kNetSync},
      {"a handheld that stalls the extended form answers the older one",
       0x0830,
       0x0001,
       {{kOlder, OlderAnswer(1)}},
       {kExtended, kOlder, kBytesAvailable},
       0x81,
       0x01,
       Framing::kNetSync},
      {"an extended answer without a HotSync port",
       0x054C,
       0x0066,
       {{kExtended, Bytes(kExtendedConnectionInfoSize, 0)}, {kOlder, OlderAnswer(2)}},
       {kExtended, kOlder, kBytesAvailable},
       0x82,
       0x02,
       Framing::kNetSync},
      {"a corrupt extended answer",
       0x0830,
       0x0003,
       {{kExtended, {2, 0, 0}}, {kOlder, OlderAnswer(2)}},
       {kExtended, kOlder, kBytesAvailable},
       0x82,
       0x02,
       Framing::kNetSync},
      {"the Visor: the older form only, and the serial stack",
       0x082D,
       0x0100,
       {{kExtended, ExtendedAnswer(1)}, {kOlder, OlderAnswer(2)}},
       {kOlder, kBytesAvailable},
       0x82,
       0x02,
       Framing::kPadp},
      {"the Tapwave: the extended form three times",
       0x12EF,
       0x0100,
       {{kExtended, ExtendedAnswer(2)}},
       {kExtended, kExtended, kExtended},
       0x82,
       0x02,
       Framing::kNetSync},
      {"the Palm OS 3.5 Sony: the standard requests",
       0x054C,
       0x0038,
       {},
       {kGetConfiguration, kGetInterface, kBytesAvailable},
       0x81,
       0x01,
       Framing::kNetSync},
      {"the m100: nothing asked",
       0x0830,
       0x0080,
       {{kExtended, ExtendedAnswer(2)}},
       {},
       0x81,
       0x01,
       Framing::kNetSync},
      {"a handheld that answers nothing at all",
       0x0830,
       0x0070,
       {},
       {kExtended, kOlder, kBytesAvailable},
       0x81,
       0x01,
       Framing::kNetSync},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUsbHandheld handheld = Handheld(c.vendorId, c.productId);
    for (const auto& [request, answer] : c.answers) handheld.answers[request] = answer;
    FakeUsbBackend backend;
    const std::shared_ptr<FakeUsbLog> log = backend.Attach(handheld);
    std::unique_ptr<HandheldConnection> connection;
    const Status status = Connect(&backend, handheld, &connection);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(Asked(*log), c.asked);
    EXPECT_EQ(log->claimed, std::vector<uint8_t>{0});
    EXPECT_EQ(connection->plan().in.address, c.in);
    EXPECT_EQ(connection->plan().out.address, c.out);
    EXPECT_EQ(connection->plan().framing, c.framing);
    EXPECT_EQ(connection->model().productId, c.productId);
    EXPECT_TRUE(Contains(connection->Description(), UsbIdText(c.vendorId, c.productId)))
        << connection->Description();
    EXPECT_TRUE(Contains(connection->Description(), "bus 2 device 9")) << connection->Description();
  }
}

TEST(HandheldConnectionTest, DestroyingTheConnectionTellsTheHandheldAndClosesIt) {
  FakeUsbHandheld handheld = Handheld(0x0830, 0x0060);
  handheld.answers[kExtended] = ExtendedAnswer(2);
  FakeUsbBackend backend;
  const std::shared_ptr<FakeUsbLog> log = backend.Attach(handheld);
  std::unique_ptr<HandheldConnection> connection;
  ASSERT_TRUE(Connect(&backend, handheld, &connection).ok());
  EXPECT_TRUE(Contains(connection->Description(), "NetSync framing on endpoints 0x82 and 0x02"))
      << connection->Description();
  connection.reset();
  ASSERT_FALSE(log->controlRequests.empty());
  EXPECT_EQ(log->controlRequests.back().request, kRequestCloseNotification);
  EXPECT_EQ(log->released, std::vector<uint8_t>{0});
  EXPECT_EQ(log->opened, 1);
  EXPECT_EQ(log->closed, 1);
}

TEST(HandheldConnectionTest, FailsClearlyAndLeavesTheHandheldAsItWas) {
  struct Case {
    const char* name;
    size_t leavesAfterRequests;
    bool attachedAsDrive;
    bool absent;
    Status::Code code;
    const char* says;
  };
  const Case cases[] = {
      {"the handheld leaves while it is asked", 1, false, false, Status::Code::kNotFound,
       "left the USB bus"},
      {"the handheld is attached as a drive", SIZE_MAX, true, false, Status::Code::kInvalid,
       "attached as a drive"},
      {"the handheld left before it was opened", SIZE_MAX, false, true, Status::Code::kNotFound,
       "opening the Palm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUsbHandheld handheld = Handheld(0x0830, 0x0061);
    ExtendedConnectionInfo info;
    info.ports.push_back({c.attachedAsDrive ? kDriveFunction : kHotSyncFunction, 2, 0, 0});
    handheld.answers[kExtended] = EncodeExtendedConnectionInfo(info);
    handheld.leavesAfterControlRequests = c.leavesAfterRequests;
    FakeUsbBackend backend;
    std::shared_ptr<FakeUsbLog> log;
    if (!c.absent) log = backend.Attach(handheld);
    std::unique_ptr<HandheldConnection> connection;
    const Status status = Connect(&backend, handheld, &connection);
    EXPECT_EQ(status.code(), c.code) << status.message();
    EXPECT_TRUE(Contains(status.message(), c.says)) << status.message();
    EXPECT_FALSE(Contains(status.message(), "timed out")) << status.message();
    EXPECT_EQ(connection, nullptr);
    if (log != nullptr) {
      // Whatever it claimed is given back (unless it left), and it is closed.
      EXPECT_EQ(log->released.size(), log->gone ? 0u : log->claimed.size());
      EXPECT_EQ(log->closed, log->opened);
    }
  }
}

}  // namespace
}  // namespace hotsync::usb
