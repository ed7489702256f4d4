#include "hotsync/usb/usb_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/fake_usb_device.h"

namespace hotsync::usb {
namespace {

using netsync::Bytes;
using netsync::RecordedChunk;
using vornsync::Status;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Bytes Counting(size_t size, uint8_t first) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

UsbLinkPlan Plan(uint16_t packet = 64) {
  UsbLinkPlan plan;
  plan.interfaceNumber = 0;
  plan.in = {0x82, true, packet};
  plan.out = {0x02, true, packet};
  return plan;
}

// A handheld on the bus with that session, opened, and its log.
struct Opened {
  FakeUsbBackend backend;
  std::shared_ptr<FakeUsbLog> log;
  std::unique_ptr<UsbDevice> device;

  Opened(std::vector<RecordedChunk> session, size_t leavesAfter = SIZE_MAX, uint16_t packet = 64) {
    FakeUsbHandheld handheld;
    handheld.id = {0x0830, 0x0060, 0, 1, 5};
    handheld.interface = {
        0,
        {{0x81, true, packet}, {0x01, true, packet}, {0x82, true, packet}, {0x02, true, packet}}};
    handheld.session = std::move(session);
    handheld.leavesAfterTransfers = leavesAfter;
    log = backend.Attach(std::move(handheld));
    EXPECT_TRUE(backend.Open({0x0830, 0x0060, 0, 1, 5}, &device).ok());
  }
};

netsync::Deadline Soon() { return netsync::DeadlineIn(std::chrono::seconds(5)); }

TEST(UsbTransportTest, ReadsAssembleWhateverTheTransfersBrought) {
  struct Case {
    const char* name;
    std::vector<size_t> transfers;  // the bytes of each transfer the handheld sends
    std::vector<size_t> reads;      // the sizes read, adding up to the same
    uint16_t packet;
  };
  const Case cases[] = {
      {"a header, then its payload", {6, 22}, {6, 22}, 64},
      {"one read across three transfers", {6, 22, 100}, {128}, 64},
      {"a transfer split over reads", {300}, {6, 94, 200}, 64},
      {"a payload larger than one read asks", {6, 40000}, {6, 40000}, 64},
      {"a zero-length packet after whole packets", {128, 0, 6}, {134}, 64},
      {"single bytes", {1, 1, 1, 1}, {2, 2}, 64},
      {"a high-speed endpoint", {6, 5000}, {5006}, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecordedChunk> session;
    Bytes all;
    for (size_t size : c.transfers) {
      Bytes bytes = Counting(size, static_cast<uint8_t>(all.size()));
      all.insert(all.end(), bytes.begin(), bytes.end());
      session.push_back({true, std::move(bytes)});
    }
    Opened opened(session, SIZE_MAX, c.packet);
    UsbTransport transport(opened.device.get(), Plan(c.packet));
    Bytes read;
    for (size_t size : c.reads) {
      Bytes part(size);
      const Status status = transport.ReadExactly(part.data(), size, Soon());
      ASSERT_TRUE(status.ok()) << status.message();
      read.insert(read.end(), part.begin(), part.end());
    }
    EXPECT_EQ(read, all);
    EXPECT_EQ(transport.buffered(), 0u);
    // Every bulk read asked for whole packets of the IN endpoint (the fake refuses others).
    EXPECT_EQ(opened.log->mismatch, "");
    EXPECT_EQ(opened.log->chunksDone, session.size());
  }
}

TEST(UsbTransportTest, WritesGoToTheOutEndpointAsTheRecordingHasThem) {
  const Bytes request = Counting(56, 0x10);
  const Bytes answer = Counting(50, 0x90);
  Opened opened({{false, request}, {true, answer}});
  UsbTransport transport(opened.device.get(), Plan());
  ASSERT_TRUE(transport.WriteAll(request.data(), request.size(), Soon()).ok());
  Bytes read(answer.size());
  ASSERT_TRUE(transport.ReadExactly(read.data(), read.size(), Soon()).ok());
  EXPECT_EQ(read, answer);
  EXPECT_EQ(opened.log->mismatch, "");

  // A write the recording does not have fails, and says what went wrong.
  const Status status = transport.WriteAll(request.data(), request.size(), Soon());
  EXPECT_FALSE(status.ok());
  EXPECT_TRUE(Contains(status.message(), "0x02")) << status.message();
  EXPECT_NE(opened.log->mismatch, "");
}

TEST(UsbTransportTest, AHandheldThatLeavesFailsTheReadAtOnceAndEveryLaterOne) {
  // The handheld leaves the bus after its first transfer, in the middle of a packet.
  Opened opened({{true, Counting(6, 0)}, {true, Counting(40, 6)}}, /*leavesAfter=*/1);
  UsbTransport transport(opened.device.get(), Plan());
  Bytes packet(46);
  const auto started = netsync::Clock::now();
  // A deadline far away: the failure must not wait for it.
  Status status = transport.ReadExactly(packet.data(), packet.size(),
                                        netsync::DeadlineIn(std::chrono::hours(1)));
  EXPECT_LT(netsync::Clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(status.code(), Status::Code::kIoError);
  EXPECT_TRUE(Contains(status.message(), "left the USB bus")) << status.message();
  EXPECT_TRUE(Contains(status.message(), "6 of 46 bytes")) << status.message();
  EXPECT_FALSE(Contains(status.message(), "timed out")) << status.message();
  EXPECT_TRUE(transport.gone());

  // Later reads and writes fail the same way without asking the device.
  const size_t transfers = opened.log->transfers;
  status = transport.ReadExactly(packet.data(), 1, Soon());
  EXPECT_TRUE(Contains(status.message(), "left the USB bus")) << status.message();
  status = transport.WriteAll(packet.data(), 1, Soon());
  EXPECT_TRUE(Contains(status.message(), "left the USB bus")) << status.message();
  EXPECT_EQ(opened.log->transfers, transfers);
  // Closing asks nothing of a device that is gone.
  transport.Close();
  EXPECT_TRUE(opened.log->controlRequests.empty());
  EXPECT_TRUE(opened.log->released.empty());
}

TEST(UsbTransportTest, AWriteToAHandheldThatLeftFailsAtOnce) {
  Opened opened({{false, Counting(10, 0)}}, /*leavesAfter=*/0);
  UsbTransport transport(opened.device.get(), Plan());
  const Bytes request = Counting(10, 0);
  const Status status = transport.WriteAll(request.data(), request.size(), Soon());
  EXPECT_TRUE(Contains(status.message(), "left the USB bus")) << status.message();
  EXPECT_FALSE(Contains(status.message(), "timed out")) << status.message();
}

TEST(UsbTransportTest, AHandheldThatSaysNothingTimesOut) {
  // The recording has the desktop speak first; the handheld has nothing to send.
  Opened opened({{false, Counting(10, 0)}});
  UsbTransport transport(opened.device.get(), Plan());
  Bytes read(6);
  const Status status = transport.ReadExactly(read.data(), read.size(), Soon());
  EXPECT_TRUE(status.IsTimedOut()) << status.message();
  EXPECT_TRUE(Contains(status.message(), "timed out")) << status.message();
  EXPECT_TRUE(Contains(status.message(), "0x82")) << status.message();
  // Later reads fail the same way.
  EXPECT_TRUE(transport.ReadExactly(read.data(), 1, Soon()).IsTimedOut());
  EXPECT_FALSE(transport.gone());
}

TEST(UsbTransportTest, CloseTellsTheHandheldAndReleasesTheInterfaceOnce) {
  Opened opened({{true, Counting(6, 0)}});
  {
    UsbTransport transport(opened.device.get(), Plan());
    transport.Close();
    transport.Close();
    Bytes read(6);
    const Status status = transport.ReadExactly(read.data(), read.size(), Soon());
    EXPECT_TRUE(Contains(status.message(), "closed")) << status.message();
  }  // the destructor closes nothing twice
  ASSERT_EQ(opened.log->controlRequests.size(), 1u);
  EXPECT_EQ(opened.log->controlRequests[0].requestType, kVendorRequestIn);
  EXPECT_EQ(opened.log->controlRequests[0].request, kRequestCloseNotification);
  EXPECT_EQ(opened.log->released, std::vector<uint8_t>{0});
  EXPECT_EQ(opened.log->transfers, 0u);
}

}  // namespace
}  // namespace hotsync::usb
