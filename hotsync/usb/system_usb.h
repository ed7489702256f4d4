// The system's USB, for the program: libusb-1.0 on Linux (src/platform/posix/
// libusb_backend_program.cc), where the build found it. A build without it (no libusb-1.0
// development files, or Windows, where a handheld on USB needs a driver of its own) has none:
// SystemUsbAvailable() is false and OpenSystemUsb says why.
#ifndef HOTSYNC_USB_SYSTEM_USB_H_
#define HOTSYNC_USB_SYSTEM_USB_H_

#include <memory>

#include "hotsync/usb/usb_device.h"
#include "util/status.h"

namespace hotsync::usb {

bool SystemUsbAvailable();

// Invalid (with the reason) in a build without USB; IoError when the system's USB cannot be
// used (no USB file system in a container, ...).
vornsync::Status OpenSystemUsb(std::unique_ptr<UsbBackend>* backend);

}  // namespace hotsync::usb

#endif  // HOTSYNC_USB_SYSTEM_USB_H_
