// The USB operations of the platform's seam (platform/usb_device.h), by the names this
// library's files use: the system's USB and the tests' played handheld both give them.
#ifndef HOTSYNC_USB_USB_DEVICE_H_
#define HOTSYNC_USB_USB_DEVICE_H_

#include <type_traits>

#include "hotsync/netsync/transport.h"
#include "platform/usb_device.h"

namespace hotsync::usb {

using netsync::Bytes;
using netsync::Deadline;
using vornsync::platform::ControlSetup;
using vornsync::platform::UsbBackend;
using vornsync::platform::UsbDevice;
using vornsync::platform::UsbDeviceId;
using vornsync::platform::UsbEndpoint;
using vornsync::platform::UsbIdText;
using vornsync::platform::UsbInterface;

static_assert(std::is_same_v<Bytes, vornsync::platform::UsbBytes> &&
                  std::is_same_v<Deadline, vornsync::platform::UsbDeadline>,
              "the seam moves the bytes and deadlines of Network HotSync's transports");

}  // namespace hotsync::usb

#endif  // HOTSYNC_USB_USB_DEVICE_H_
