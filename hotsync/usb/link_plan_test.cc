#include "hotsync/usb/link_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hotsync::usb {
namespace {

using vornsync::Status;

UsbEndpoint Bulk(uint8_t address, uint16_t packet = 64) { return {address, true, packet}; }
UsbEndpoint Interrupt(uint8_t address) { return {address, false, 16}; }

// Two bulk pairs, as the Palm OS 4 handhelds offer them (the HotSync usually on the second).
const UsbInterface kTwoPairs{0, {Bulk(0x81), Bulk(0x01), Bulk(0x82), Bulk(0x02), Interrupt(0x83)}};

ExtendedConnectionInfo Extended(uint8_t port, uint8_t endpoints = 0, bool differ = false) {
  ExtendedConnectionInfo info;
  info.endpointsDiffer = differ ? 1 : 0;
  info.ports.push_back({kHotSyncFunction, port, endpoints, 0});
  return info;
}

ConnectionInfo Older(uint8_t port) { return {{{kPortGeneric, 1}, {kPortHotSync, port}}}; }

const KnownDevice& Model(uint16_t vendorId, uint16_t productId) {
  const KnownDevice* device = FindKnownDevice(vendorId, productId);
  EXPECT_NE(device, nullptr);
  return *device;
}

TEST(LinkPlanTest, PicksTheEndpointsTheAnswersNameElseTheFirstBulkPair) {
  struct Case {
    const char* name;
    DeviceAnswers answers;
    UsbInterface interface;
    uint8_t in;
    uint8_t out;
    bool answered;
  };
  const Case cases[] = {
      {"the extended answer's port", {Extended(2), std::nullopt}, kTwoPairs, 0x82, 0x02, true},
      {"the extended answer's endpoints that differ",
       {Extended(0, 0x21, true), std::nullopt},
       kTwoPairs,
       0x82,
       0x01,
       true},
      {"the extended answer before the older one",
       {Extended(2), Older(1)},
       kTwoPairs,
       0x82,
       0x02,
       true},
      {"the older answer when the extended one names none",
       {ExtendedConnectionInfo{}, Older(1)},
       kTwoPairs,
       0x81,
       0x01,
       true},
      {"the older answer alone", {std::nullopt, Older(2)}, kTwoPairs, 0x82, 0x02, true},
      {"an answer naming endpoints the interface lacks",
       {Extended(5), std::nullopt},
       kTwoPairs,
       0x81,
       0x01,
       false},
      {"no answer", {}, kTwoPairs, 0x81, 0x01, false},
      {"the first pair of 64-byte packets",
       {},
       {0, {Bulk(0x81, 512), Bulk(0x01, 512), Bulk(0x82), Bulk(0x02)}},
       0x82,
       0x02,
       false},
      // The Tungsten W: a 64-byte IN endpoint and a 32-byte OUT endpoint.
      {"the first bulk pair of any size", {}, {0, {Bulk(0x81), Bulk(0x02, 32)}}, 0x81, 0x02, false},
      {"bulk endpoints only",
       {},
       {0, {Interrupt(0x81), Interrupt(0x01), Bulk(0x83), Bulk(0x04)}},
       0x83,
       0x04,
       false},
      {"an interrupt endpoint of the number named is passed over",
       {Extended(1), std::nullopt},
       {0, {Interrupt(0x81), Bulk(0x01), Bulk(0x82), Bulk(0x02)}},
       0x82,
       0x01,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbLinkPlan plan;
    const Status status = PlanUsbLink(Model(0x0830, 0x0060), c.answers, c.interface, &plan);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(plan.in.address, c.in);
    EXPECT_EQ(plan.out.address, c.out);
    EXPECT_EQ(plan.endpointsAnswered, c.answered);
    EXPECT_EQ(plan.framing, Framing::kNetSync);
  }
}

TEST(LinkPlanTest, AModelOfFixedEndpointsGetsThemWhateverItAnswers) {
  UsbLinkPlan plan;
  const KnownDevice& ux = Model(0x054C, 0x0144);
  const UsbInterface interface {
    3, { Bulk(0x81), Bulk(0x01), Bulk(0x82), Bulk(0x02) }
  };
  ASSERT_TRUE(PlanUsbLink(ux, {Extended(1), std::nullopt}, interface, &plan).ok());
  EXPECT_EQ(plan.in.address, 0x81);
  EXPECT_EQ(plan.out.address, 0x02);
  EXPECT_EQ(plan.interfaceNumber, 3);

  const Status status = PlanUsbLink(ux, {}, {0, {Bulk(0x81), Bulk(0x01)}}, &plan);
  EXPECT_TRUE(status.IsNotFound()) << status.message();
  EXPECT_NE(status.message().find("0144"), std::string::npos) << status.message();
}

TEST(LinkPlanTest, TheFramingIsTheModels) {
  UsbLinkPlan plan;
  ASSERT_TRUE(PlanUsbLink(Model(0x082D, 0x0100), {std::nullopt, Older(2)}, kTwoPairs, &plan).ok());
  EXPECT_EQ(plan.framing, Framing::kPadp);
  ASSERT_TRUE(
      PlanUsbLink(Model(0x082D, 0x0300), {Extended(2), std::nullopt}, kTwoPairs, &plan).ok());
  EXPECT_EQ(plan.framing, Framing::kNetSync);
}

TEST(LinkPlanTest, RefusesAHandheldAttachedAsADriveOrWithoutABulkPair) {
  UsbLinkPlan plan;
  ExtendedConnectionInfo drive;
  drive.ports.push_back({kDriveFunction, 1, 0, 0});
  Status status = PlanUsbLink(Model(0x0830, 0x0061), {drive, std::nullopt}, kTwoPairs, &plan);
  EXPECT_EQ(status.code(), Status::Code::kInvalid) << status.message();
  EXPECT_NE(status.message().find("drive"), std::string::npos) << status.message();

  for (const UsbInterface& interface :
       {UsbInterface{0, {}}, UsbInterface{0, {Bulk(0x81), Bulk(0x82)}},
        UsbInterface{0, {Interrupt(0x81), Bulk(0x01)}}}) {
    status = PlanUsbLink(Model(0x0830, 0x0060), {Extended(1), std::nullopt}, interface, &plan);
    EXPECT_TRUE(status.IsNotFound()) << status.message();
  }
}

}  // namespace
}  // namespace hotsync::usb
