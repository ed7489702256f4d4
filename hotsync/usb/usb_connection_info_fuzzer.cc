// Fuzz target for the USB connection-information decoders and the rule that picks a
// handheld's endpoints from them. Besides never reading outside the input, it checks that a
// refusal always says why, that an answer that decodes encodes back to its first bytes, that a
// HotSync port never names the control endpoint, and that the endpoints the rule picks are bulk
// endpoints of the interface in the right directions (those the answer names, when it says it
// took them).
//
// The input: a byte that picks the model of the device table, the size and the bytes of an
// extended answer, the size and the bytes of an older answer, then the interface's endpoints
// (address, bulk when odd, packet size: 3 bytes each). What is missing is left out.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=256.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "hotsync/usb/connection_info.h"
#include "hotsync/usb/device_table.h"
#include "hotsync/usb/link_plan.h"

namespace {

using hotsync::usb::HotSyncEndpoints;
using hotsync::usb::UsbEndpoint;

// The next count bytes (fewer at the end of the input).
struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  uint8_t Byte() { return at < size ? data[at++] : 0; }
  const uint8_t* Take(size_t count, size_t* taken) {
    *taken = count < size - at ? count : size - at;
    const uint8_t* start = data + at;
    at += *taken;
    return start;
  }
};

void CheckHotSync(const std::optional<HotSyncEndpoints>& endpoints) {
  if (endpoints && (endpoints->inNumber == 0 || endpoints->outNumber == 0)) std::abort();
}

bool Contains(const hotsync::usb::UsbInterface& interface, const UsbEndpoint& endpoint) {
  for (const UsbEndpoint& offered : interface.endpoints) {
    if (offered == endpoint) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Cursor cursor{data, size};
  const auto devices = hotsync::usb::KnownDevices();
  const hotsync::usb::KnownDevice& device = devices[cursor.Byte() % devices.size()];
  hotsync::usb::DeviceAnswers answers;

  size_t taken = 0;
  const uint8_t* bytes = cursor.Take(cursor.Byte(), &taken);
  hotsync::usb::ExtendedConnectionInfo extended;
  vornsync::Status status = hotsync::usb::DecodeExtendedConnectionInfo(bytes, taken, &extended);
  if (status.ok()) {
    const hotsync::netsync::Bytes again = hotsync::usb::EncodeExtendedConnectionInfo(extended);
    if (again.size() > taken || !std::equal(again.begin(), again.end(), bytes)) std::abort();
    CheckHotSync(hotsync::usb::HotSyncEndpointsOf(extended));
    answers.extended = extended;
  } else if (status.message().empty() || !status.IsCorrupt()) {
    std::abort();
  }

  bytes = cursor.Take(cursor.Byte(), &taken);
  hotsync::usb::ConnectionInfo older;
  status = hotsync::usb::DecodeConnectionInfo(bytes, taken, &older);
  if (status.ok()) {
    const hotsync::netsync::Bytes again = hotsync::usb::EncodeConnectionInfo(older);
    if (again.size() > taken || !std::equal(again.begin(), again.end(), bytes)) std::abort();
    CheckHotSync(hotsync::usb::HotSyncEndpointsOf(older));
    answers.older = older;
  } else if (status.message().empty() || !status.IsCorrupt()) {
    std::abort();
  }

  hotsync::usb::UsbInterface interface;
  interface.number = static_cast<uint8_t>(size);
  while (cursor.at + 3 <= size) {
    const uint8_t address = cursor.Byte();
    const bool bulk = (cursor.Byte() & 1) != 0;
    const uint16_t packet = static_cast<uint16_t>(8u << (cursor.Byte() % 8));
    interface.endpoints.push_back({address, bulk, packet});
  }

  hotsync::usb::UsbLinkPlan plan;
  status = hotsync::usb::PlanUsbLink(device, answers, interface, &plan);
  if (!status.ok()) {
    if (status.message().empty()) std::abort();
    return 0;
  }
  if (!plan.in.bulk || !plan.in.in() || !plan.out.bulk || plan.out.in()) std::abort();
  if (!Contains(interface, plan.in) || !Contains(interface, plan.out)) std::abort();
  if (plan.interfaceNumber != interface.number || plan.framing != device.framing) std::abort();
  if (plan.endpointsAnswered) {
    std::optional<HotSyncEndpoints> named;
    if (answers.extended) named = hotsync::usb::HotSyncEndpointsOf(*answers.extended);
    if (!named && answers.older) named = hotsync::usb::HotSyncEndpointsOf(*answers.older);
    if (!named || plan.in.number() != named->inNumber || plan.out.number() != named->outNumber) {
      std::abort();
    }
  }
  return 0;
}
