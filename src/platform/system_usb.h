// The system's USB, for the program: libusb-1.0 on Linux (posix/libusb_backend_program.cc),
// where the build found it. A build without it (no libusb-1.0 development files, or Windows,
// where a handheld on USB needs a driver of its own) has none: SystemUsbAvailable() is false
// and OpenSystemUsb says why.
#ifndef VORNSYNC_PLATFORM_SYSTEM_USB_H_
#define VORNSYNC_PLATFORM_SYSTEM_USB_H_

#include <memory>

#include "platform/usb_device.h"
#include "util/status.h"

namespace vornsync::platform {

bool SystemUsbAvailable();

// Invalid (with the reason) in a build without USB; IoError when the system's USB cannot be
// used (no USB file system in a container, ...).
Status OpenSystemUsb(std::unique_ptr<UsbBackend>* backend);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_SYSTEM_USB_H_
