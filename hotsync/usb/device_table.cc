#include "hotsync/usb/device_table.h"

#include <algorithm>
#include <array>

namespace hotsync::usb {
namespace {

constexpr KnownDevice Device(uint16_t vendorId, uint16_t productId, const char* maker,
                             const char* models,
                             SetupRequests setup = SetupRequests::kExtendedInfo) {
  return {vendorId, productId, maker, models, setup};
}

constexpr const char kSamsung[] = "Samsung";
constexpr const char kSony[] = "Sony";
constexpr const char kAlphaSmart[] = "AlphaSmart";
constexpr const char kHandspring[] = "Handspring";
constexpr const char kPalm[] = "Palm";
constexpr const char kGarmin[] = "Garmin";
constexpr const char kKyocera[] = "Kyocera";
constexpr const char kTapwave[] = "Tapwave";
// A model that the driver tables list by its ids without naming it.
constexpr const char kUnnamedPalm[] = "a Palm model";

constexpr KnownDevice SamsungI500() {
  KnownDevice device = Device(0x04E8, 0x6601, kSamsung, "SPH-i500");
  // Later Samsung phones show these ids in their modem mode.
  device.notCommunicationsClass = true;
  return device;
}

constexpr KnownDevice HandspringVisor() {
  KnownDevice device =
      Device(0x082D, 0x0100, kHandspring, "Visor, Treo 300", SetupRequests::kOlderInfo);
  device.framing = Framing::kPadp;
  return device;
}

constexpr KnownDevice SonyUx() {
  KnownDevice device = Device(0x054C, 0x0144, kSony, "CLIE UX series, TH55");
  device.endpoints = EndpointRule::kFirstInSecondOut;
  return device;
}

constexpr std::array kDevices = {
    SamsungI500(),
    Device(0x04E8, 0x8001, kSamsung, "SCH-i330"),
    Device(0x054C, 0x000A, kSony, "CLIE NR series (Palm OS 4.1)"),
    Device(0x054C, 0x0038, kSony, "CLIE S300, S320 (Palm OS 3.5)",
           SetupRequests::kStandardRequests),
    Device(0x054C, 0x0066, kSony, "CLIE T and SJ series (Palm OS 4.0)"),
    Device(0x054C, 0x0095, kSony, "CLIE S360"),
    Device(0x054C, 0x009A, kSony, "CLIE NR70V, NR70U"),
    Device(0x054C, 0x00DA, kSony, "CLIE NX series"),
    Device(0x054C, 0x00E9, kSony, "CLIE NZ series"),
    SonyUx(),
    Device(0x054C, 0x0169, kSony, "CLIE TJ series"),
    Device(0x081E, 0xDF00, kAlphaSmart, "Dana"),
    HandspringVisor(),
    Device(0x082D, 0x0200, kHandspring, "Treo"),
    Device(0x082D, 0x0300, kHandspring, "Treo 600"),
    Device(0x0830, 0x0001, kPalm, "m500"),
    Device(0x0830, 0x0002, kPalm, "m505"),
    Device(0x0830, 0x0003, kPalm, "m515"),
    Device(0x0830, 0x0010, kPalm, kUnnamedPalm),
    Device(0x0830, 0x0011, kPalm, kUnnamedPalm),
    Device(0x0830, 0x0020, kPalm, "i705"),
    Device(0x0830, 0x0030, kPalm, "Tungsten Z"),
    Device(0x0830, 0x0031, kPalm, "Tungsten W"),
    Device(0x0830, 0x0040, kPalm, "m125"),
    Device(0x0830, 0x0050, kPalm, "m130"),
    Device(0x0830, 0x0051, kPalm, kUnnamedPalm),
    Device(0x0830, 0x0052, kPalm, kUnnamedPalm),
    Device(0x0830, 0x0053, kPalm, kUnnamedPalm),
    Device(0x0830, 0x0060, kPalm, "Tungsten T, C, E and other Tungsten models, Zire 71"),
    Device(0x0830, 0x0061, kPalm, "Zire 31, Zire 72, Z22, Tungsten T5, LifeDrive, Treo 650"),
    Device(0x0830, 0x0062, kPalm, kUnnamedPalm),
    Device(0x0830, 0x0063, kPalm, kUnnamedPalm),
    Device(0x0830, 0x0070, kPalm, "Zire"),
    Device(0x0830, 0x0071, kPalm, kUnnamedPalm),
    Device(0x0830, 0x0080, kPalm, "m100", SetupRequests::kNone),
    Device(0x0830, 0x0099, kPalm, kUnnamedPalm),
    Device(0x0830, 0x0100, kPalm, kUnnamedPalm),
    Device(0x091E, 0x0004, kGarmin, "iQue 3600"),
    Device(0x0C88, 0x0021, kKyocera, "7135"),
    Device(0x0C88, 0xA226, kKyocera, "6035"),
    Device(0x12EF, 0x0100, kTapwave, "Zodiac, Zodiac 2", SetupRequests::kExtendedInfoThrice),
};

constexpr bool Before(const KnownDevice& a, const KnownDevice& b) {
  return a.vendorId != b.vendorId ? a.vendorId < b.vendorId : a.productId < b.productId;
}

static_assert(std::is_sorted(kDevices.begin(), kDevices.end(), Before),
              "the table is ordered by vendor and product id");

}  // namespace

std::span<const KnownDevice> KnownDevices() { return kDevices; }

const KnownDevice* FindKnownDevice(uint16_t vendorId, uint16_t productId) {
  const KnownDevice key{vendorId, productId, nullptr, nullptr};
  const auto found = std::lower_bound(kDevices.begin(), kDevices.end(), key, Before);
  if (found == kDevices.end() || found->vendorId != vendorId || found->productId != productId) {
    return nullptr;
  }
  return &*found;
}

const KnownDevice* FindKnownDevice(uint16_t vendorId, uint16_t productId, uint8_t deviceClass) {
  const KnownDevice* device = FindKnownDevice(vendorId, productId);
  if (device != nullptr && device->notCommunicationsClass &&
      deviceClass == kCommunicationsDeviceClass) {
    return nullptr;
  }
  return device;
}

}  // namespace hotsync::usb
