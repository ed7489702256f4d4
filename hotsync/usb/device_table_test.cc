#include "hotsync/usb/device_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "hotsync/usb/usb_device.h"

namespace hotsync::usb {
namespace {

TEST(DeviceTableTest, EveryEntryIsNamedOnceAndFoundByItsIds) {
  std::set<std::pair<uint16_t, uint16_t>> seen;
  std::set<std::string> makers;
  for (const KnownDevice& device : KnownDevices()) {
    SCOPED_TRACE(UsbIdText(device.vendorId, device.productId));
    EXPECT_TRUE(seen.insert({device.vendorId, device.productId}).second) << "listed twice";
    ASSERT_NE(device.maker, nullptr);
    ASSERT_NE(device.models, nullptr);
    EXPECT_FALSE(std::string(device.models).empty());
    makers.insert(device.maker);
    EXPECT_EQ(FindKnownDevice(device.vendorId, device.productId), &device);
  }
  // The makers whose handhelds synchronize over USB, each with its models.
  EXPECT_EQ(makers, (std::set<std::string>{"AlphaSmart", "Garmin", "Handspring", "Kyocera", "Palm",
                                           "Samsung", "Sony", "Tapwave"}));
}

TEST(DeviceTableTest, LookupFindsTheModelOfItsIdsOnly) {
  struct Case {
    uint16_t vendorId;
    uint16_t productId;
    const char* models;  // null: not a known handheld
  };
  const Case cases[] = {
      {0x0830, 0x0060, "Tungsten T, C, E and other Tungsten models, Zire 71"},
      {0x0830, 0x0001, "m500"},
      {0x082D, 0x0100, "Visor, Treo 300"},
      {0x054C, 0x0144, "CLIE UX series, TH55"},
      {0x12EF, 0x0100, "Zodiac, Zodiac 2"},
      {0x0C88, 0xA226, "6035"},
      {0x081E, 0xDF00, "Dana"},
      {0x0830, 0x0061, "Zire 31, Zire 72, Z22, Tungsten T5, LifeDrive, Treo 650"},
      // The product id of one maker under another's vendor id, and ids next to known ones.
      {0x082D, 0x0060, nullptr},
      {0x0830, 0x0064, nullptr},
      {0x054C, 0x0000, nullptr},
      {0x0000, 0x0000, nullptr},
      {0xFFFF, 0xFFFF, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(UsbIdText(c.vendorId, c.productId));
    const KnownDevice* device = FindKnownDevice(c.vendorId, c.productId);
    if (c.models == nullptr) {
      EXPECT_EQ(device, nullptr);
      continue;
    }
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->models, c.models);
  }
}

TEST(DeviceTableTest, ModelsWithNeedsOfTheirOwnHaveThem) {
  struct Case {
    uint16_t vendorId;
    uint16_t productId;
    SetupRequests setup;
    Framing framing;
    EndpointRule endpoints;
  };
  const Case cases[] = {
      // The Palm OS 3 Visor: the older request only, and the serial stack.
      {0x082D, 0x0100, SetupRequests::kOlderInfo, Framing::kPadp, EndpointRule::kAsAnswered},
      {0x054C, 0x0038, SetupRequests::kStandardRequests, Framing::kNetSync,
       EndpointRule::kAsAnswered},
      {0x054C, 0x0144, SetupRequests::kExtendedInfo, Framing::kNetSync,
       EndpointRule::kFirstInSecondOut},
      {0x12EF, 0x0100, SetupRequests::kExtendedInfoThrice, Framing::kNetSync,
       EndpointRule::kAsAnswered},
      {0x0830, 0x0080, SetupRequests::kNone, Framing::kNetSync, EndpointRule::kAsAnswered},
      // The common case.
      {0x0830, 0x0060, SetupRequests::kExtendedInfo, Framing::kNetSync, EndpointRule::kAsAnswered},
      {0x082D, 0x0300, SetupRequests::kExtendedInfo, Framing::kNetSync, EndpointRule::kAsAnswered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(UsbIdText(c.vendorId, c.productId));
    const KnownDevice* device = FindKnownDevice(c.vendorId, c.productId);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->setup, c.setup);
    EXPECT_EQ(device->framing, c.framing);
    EXPECT_EQ(device->endpoints, c.endpoints);
  }
  // Only the Visor speaks the serial stack on USB.
  for (const KnownDevice& device : KnownDevices()) {
    EXPECT_EQ(device.framing == Framing::kPadp,
              device.vendorId == 0x082D && device.productId == 0x0100)
        << UsbIdText(device.vendorId, device.productId);
  }
}

TEST(DeviceTableTest, AModemUnderAHandheldsIdsIsPassedOver) {
  // Samsung phones in their modem mode show the SPH-i500's ids.
  EXPECT_EQ(FindKnownDevice(0x04E8, 0x6601, kCommunicationsDeviceClass), nullptr);
  ASSERT_NE(FindKnownDevice(0x04E8, 0x6601, 0x00), nullptr);
  EXPECT_STREQ(FindKnownDevice(0x04E8, 0x6601, 0x00)->models, "SPH-i500");
  // A handheld whose ids no modem shares is found whatever class it gives.
  EXPECT_NE(FindKnownDevice(0x0830, 0x0060, kCommunicationsDeviceClass), nullptr);
}

}  // namespace
}  // namespace hotsync::usb
