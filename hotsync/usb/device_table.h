// The handhelds that synchronize over USB, by vendor and product id, and what each needs before
// its HotSync endpoints can be used. A handheld appears on the bus only while its HotSync runs
// (the button pressed, or the cradle's), under the ids of its model.
//
// The ids and the needs of each model are those that public driver tables agree on (the Linux
// kernel's USB serial driver for these handhelds, and the USB tables of the desktop
// synchronization libraries pilot-link, ColdSync and palm-sync).
#ifndef HOTSYNC_USB_DEVICE_TABLE_H_
#define HOTSYNC_USB_DEVICE_TABLE_H_

#include <cstdint>
#include <span>

namespace hotsync::usb {

// What the desktop asks a handheld before the HotSync begins (connection_info.h has the
// requests).
enum class SetupRequests : uint8_t {
  // The extended connection information; if it names no HotSync port, the older form; then
  // the bytes-available query, which many handhelds wait for before they speak. Palm OS 4 and
  // later, and most models before.
  kExtendedInfo,
  // The older connection information and the bytes-available query (the Palm OS 3 Visor, which
  // does not answer the extended form).
  kOlderInfo,
  // The extended connection information three times and no bytes-available query: the Tapwave
  // handhelds answer only after the third, as their own desktop driver asks.
  kExtendedInfoThrice,
  // The standard requests for the configuration and the interface, without which the Palm OS
  // 3.5 Sony handhelds do not speak; they answer no connection information.
  kStandardRequests,
  // Nothing: the endpoints are found in the interface alone.
  kNone,
};

// How the handheld frames the Desktop Link session on its bulk endpoints.
enum class Framing : uint8_t {
  kNetSync,  // NetSync packets, as over TCP (hotsync/netsync/packet.h)
  kPadp,     // the serial stack: SLP packets carrying PADP, after a CMP exchange
};

// Which bulk endpoints carry the HotSync.
enum class EndpointRule : uint8_t {
  // Those the connection information names; the interface's first bulk pair when it names
  // none.
  kAsAnswered,
  // The interface's first bulk IN endpoint and its second bulk OUT endpoint, whatever the
  // handheld answers: the Sony UX and TH models read from the second OUT endpoint only.
  kFirstInSecondOut,
};

struct KnownDevice {
  uint16_t vendorId;
  uint16_t productId;
  const char* maker;
  const char* models;
  SetupRequests setup = SetupRequests::kExtendedInfo;
  Framing framing = Framing::kNetSync;
  EndpointRule endpoints = EndpointRule::kAsAnswered;
  // The ids are shared with devices of the communications class (modems) that are no
  // handheld: a device of that class under these ids is passed over.
  bool notCommunicationsClass = false;
};

// The USB device class of modems, which a handheld never reports.
inline constexpr uint8_t kCommunicationsDeviceClass = 0x02;

// Every known handheld, ordered by vendor and product id; no pair of ids twice.
std::span<const KnownDevice> KnownDevices();

// The entry of those ids, or null.
const KnownDevice* FindKnownDevice(uint16_t vendorId, uint16_t productId);
// The same, for a device of that class: null for a modem under a handheld's ids.
const KnownDevice* FindKnownDevice(uint16_t vendorId, uint16_t productId, uint8_t deviceClass);

}  // namespace hotsync::usb

#endif  // HOTSYNC_USB_DEVICE_TABLE_H_
