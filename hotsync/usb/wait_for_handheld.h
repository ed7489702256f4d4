// Waiting for a handheld on USB. A handheld is on the bus only while its HotSync runs: the
// desktop looks at the bus again and again (every interval, until the deadline) for a device
// of the device table, and after a synchronization waits until that handheld has left before
// it looks for the next one.
#ifndef HOTSYNC_USB_WAIT_FOR_HANDHELD_H_
#define HOTSYNC_USB_WAIT_FOR_HANDHELD_H_

#include <chrono>
#include <functional>

#include "hotsync/usb/device_table.h"
#include "hotsync/usb/usb_device.h"
#include "util/status.h"

namespace hotsync::usb {

struct WaitOptions {
  // The time between two looks at the bus.
  std::chrono::milliseconds interval{250};
  // How the loop waits between two looks; a plain sleep unless a test gives another.
  std::function<void(std::chrono::milliseconds)> sleep;
};

struct FoundHandheld {
  UsbDeviceId id;
  const KnownDevice* device = nullptr;
};

// The first device on the bus that the table knows (a modem under a handheld's ids passed
// over), looking at least once, until the deadline: NotFound when none came ("... timed out
// ..."), the backend's failure when it cannot list the devices.
vornsync::Status WaitForHandheld(UsbBackend* backend, Deadline deadline, const WaitOptions& options,
                                 FoundHandheld* found);

// Waits until no device of that bus and address is there (the handheld ended its HotSync and
// left). NotFound ("... timed out ...") when it is still there at the deadline.
vornsync::Status WaitForHandheldToLeave(UsbBackend* backend, const UsbDeviceId& id,
                                        Deadline deadline, const WaitOptions& options);

}  // namespace hotsync::usb

#endif  // HOTSYNC_USB_WAIT_FOR_HANDHELD_H_
