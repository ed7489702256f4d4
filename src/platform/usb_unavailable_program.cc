// The program's USB in a build without it: on Windows, where a handheld on USB needs a driver
// of its own, and on a system where the build found no libusb-1.0.
#include "platform/system_usb.h"

namespace vornsync::platform {

bool SystemUsbAvailable() { return false; }

Status OpenSystemUsb(std::unique_ptr<UsbBackend>* backend) {
  backend->reset();
#ifdef _WIN32
  return Status::Invalid(
      "USB is not available on Windows (a handheld on USB needs a driver of its own there): "
      "use Network HotSync or a serial port");
#else
  return Status::Invalid(
      "this hotsync was built without libusb-1.0, so USB is not available: install "
      "libusb-1.0-0-dev and pkg-config, and build again");
#endif
}

}  // namespace vornsync::platform
