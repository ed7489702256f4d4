// The rule that picks the bulk endpoints and the framing of a handheld's HotSync from its entry
// in the device table, its answers to the connection-information requests and the endpoints
// its interface offers:
//
//   - a handheld attached as a drive (extended answer) is refused: it is not synchronizing;
//   - a model whose endpoints are fixed (EndpointRule::kFirstInSecondOut) gets them, whatever
//     it answered;
//   - otherwise the bulk IN and OUT endpoints of the numbers that the extended answer names
//     for its HotSync port, else those the older answer names;
//   - when no answer names endpoints that the interface has (no answer, or one that names
//     others), the interface's first bulk IN and OUT endpoints of 64-byte packets, else its
//     first bulk IN and OUT endpoints of any size.
//
// The framing is the model's (Framing in device_table.h): only the Palm OS 3 Visor speaks the
// serial stack on USB, and it says so in no answer.
#ifndef HOTSYNC_USB_LINK_PLAN_H_
#define HOTSYNC_USB_LINK_PLAN_H_

#include <optional>

#include "hotsync/usb/connection_info.h"
#include "hotsync/usb/device_table.h"
#include "hotsync/usb/usb_device.h"
#include "util/status.h"

namespace hotsync::usb {

// What the handheld answered; a request it refused (or was not asked) leaves its answer out.
struct DeviceAnswers {
  std::optional<ExtendedConnectionInfo> extended;
  std::optional<ConnectionInfo> older;
};

struct UsbLinkPlan {
  uint8_t interfaceNumber = 0;
  UsbEndpoint in;
  UsbEndpoint out;
  Framing framing = Framing::kNetSync;
  // Whether an answer named the endpoints (rather than the interface's first bulk pair, or the
  // model's fixed ones).
  bool endpointsAnswered = false;
};

// Invalid for a handheld attached as a drive; NotFound when the interface has no bulk pair
// (or, for a model of fixed endpoints, not the ones it needs).
vornsync::Status PlanUsbLink(const KnownDevice& device, const DeviceAnswers& answers,
                             const UsbInterface& interface, UsbLinkPlan* plan);

}  // namespace hotsync::usb

#endif  // HOTSYNC_USB_LINK_PLAN_H_
