#include "hotsync/usb/wait_for_handheld.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace hotsync::usb {

using vornsync::Status;

namespace {

using netsync::Clock;

// Waits the interval, or what is left of the time when less.
void Pause(const WaitOptions& options, Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const std::chrono::milliseconds wait =
      std::max(std::chrono::milliseconds(1), std::min(options.interval, left));
  if (options.sleep) {
    options.sleep(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
}

std::string Seconds(std::chrono::milliseconds waited) {
  const long long tenths = (waited.count() + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// Looks at the bus until look() says it is done or the deadline passes; *timedOut then.
template <typename Look>
Status Poll(UsbBackend* backend, Deadline deadline, const WaitOptions& options, Look look,
            bool* timedOut) {
  *timedOut = false;
  for (;;) {
    std::vector<UsbDeviceId> devices;
    const Status listed = backend->Enumerate(&devices);
    if (!listed.ok()) return listed.WithContext("listing the USB devices: ");
    if (look(devices)) return Status::Ok();
    if (Clock::now() >= deadline) {
      *timedOut = true;
      return Status::Ok();
    }
    Pause(options, deadline);
  }
}

}  // namespace

Status WaitForHandheld(UsbBackend* backend, Deadline deadline, const WaitOptions& options,
                       FoundHandheld* found) {
  const auto started = Clock::now();
  bool timedOut = false;
  const Status status = Poll(
      backend, deadline, options,
      [&](const std::vector<UsbDeviceId>& devices) {
        for (const UsbDeviceId& id : devices) {
          const KnownDevice* device = FindKnownDevice(id.vendorId, id.productId, id.deviceClass);
          if (device != nullptr) {
            *found = {id, device};
            return true;
          }
        }
        return false;
      },
      &timedOut);
  if (!status.ok()) return status;
  if (timedOut) {
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return Status::NotFound("waiting for a handheld on USB timed out after " + Seconds(waited) +
                            ": none of the known models appeared (a handheld is on the bus "
                            "only while its HotSync runs: press its HotSync button)");
  }
  return Status::Ok();
}

Status WaitForHandheldToLeave(UsbBackend* backend, const UsbDeviceId& id, Deadline deadline,
                              const WaitOptions& options) {
  bool timedOut = false;
  const Status status = Poll(
      backend, deadline, options,
      [&](const std::vector<UsbDeviceId>& devices) {
        return std::none_of(devices.begin(), devices.end(), [&](const UsbDeviceId& other) {
          return other.bus == id.bus && other.address == id.address;
        });
      },
      &timedOut);
  if (!status.ok()) return status;
  if (timedOut) {
    return Status::NotFound("waiting for the handheld " + UsbIdText(id.vendorId, id.productId) +
                            " to leave the USB bus timed out");
  }
  return Status::Ok();
}

}  // namespace hotsync::usb
