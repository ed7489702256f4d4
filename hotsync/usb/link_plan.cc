#include "hotsync/usb/link_plan.h"

#include <functional>
#include <string>

namespace hotsync::usb {

using vornsync::Status;

namespace {

constexpr uint16_t kHotSyncPacketSize = 64;

// The nth (from 0) bulk endpoint of the direction that passes the test, or null.
const UsbEndpoint* FindBulk(const UsbInterface& interface, bool in,
                            const std::function<bool(const UsbEndpoint&)>& test, int nth = 0) {
  for (const UsbEndpoint& endpoint : interface.endpoints) {
    if (!endpoint.bulk || endpoint.in() != in || !test(endpoint)) continue;
    if (nth-- == 0) return &endpoint;
  }
  return nullptr;
}

bool Any(const UsbEndpoint&) { return true; }

std::string Described(const KnownDevice& device) {
  return std::string(device.maker) + " " + device.models + " (" +
         UsbIdText(device.vendorId, device.productId) + ")";
}

}  // namespace

Status PlanUsbLink(const KnownDevice& device, const DeviceAnswers& answers,
                   const UsbInterface& interface, UsbLinkPlan* plan) {
  if (answers.extended && AttachedAsDrive(*answers.extended)) {
    return Status::Invalid("the " + Described(device) +
                           " is attached as a drive for its files, not for a HotSync: end that "
                           "on the handheld and press its HotSync button");
  }
  UsbLinkPlan result;
  result.interfaceNumber = interface.number;
  result.framing = device.framing;

  if (device.endpoints == EndpointRule::kFirstInSecondOut) {
    const UsbEndpoint* in = FindBulk(interface, true, Any);
    const UsbEndpoint* out = FindBulk(interface, false, Any, 1);
    if (in == nullptr || out == nullptr) {
      return Status::NotFound("the " + Described(device) +
                              " offers no bulk IN endpoint and two bulk OUT endpoints, which its "
                              "HotSync needs");
    }
    result.in = *in;
    result.out = *out;
    *plan = result;
    return Status::Ok();
  }

  std::optional<HotSyncEndpoints> named;
  if (answers.extended) named = HotSyncEndpointsOf(*answers.extended);
  if (!named && answers.older) named = HotSyncEndpointsOf(*answers.older);
  if (named) {
    const UsbEndpoint* in = FindBulk(interface, true, [&](const UsbEndpoint& endpoint) {
      return endpoint.number() == named->inNumber;
    });
    const UsbEndpoint* out = FindBulk(interface, false, [&](const UsbEndpoint& endpoint) {
      return endpoint.number() == named->outNumber;
    });
    if (in != nullptr && out != nullptr) {
      result.in = *in;
      result.out = *out;
      result.endpointsAnswered = true;
      *plan = result;
      return Status::Ok();
    }
  }

  const auto hotSyncSized = [](const UsbEndpoint& endpoint) {
    return endpoint.maxPacketSize == kHotSyncPacketSize;
  };
  const UsbEndpoint* in = FindBulk(interface, true, hotSyncSized);
  const UsbEndpoint* out = FindBulk(interface, false, hotSyncSized);
  if (in == nullptr || out == nullptr) {
    in = FindBulk(interface, true, Any);
    out = FindBulk(interface, false, Any);
  }
  if (in == nullptr || out == nullptr) {
    return Status::NotFound("the " + Described(device) +
                            " offers no bulk IN and OUT endpoints on its interface " +
                            std::to_string(interface.number));
  }
  result.in = *in;
  result.out = *out;
  *plan = result;
  return Status::Ok();
}

}  // namespace hotsync::usb
