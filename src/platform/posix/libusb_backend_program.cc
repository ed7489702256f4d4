// The program's USB through libusb-1.0 (Debian package libusb-1.0-0-dev), the only file that
// includes its header. Every transfer is synchronous and bounded by the caller's deadline: a
// libusb timeout of 0 would wait for ever, so no call is made once the deadline has passed and
// every timeout given is at least 1 ms.
//
// A handheld is often bound by the kernel's driver for these handhelds (its serial ports,
// /dev/ttyUSB*) as soon as it appears; the interface is claimed with libusb's automatic
// detaching, which gives it back to the kernel when it is released.
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/system_usb.h"

namespace vornsync::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait handed to libusb; a later deadline is reached by waiting again.
constexpr int64_t kMaxWaitMs = 60 * 60 * 1000;

// Milliseconds left until the deadline, at least 1 (the caller checks that it has not passed).
unsigned int TimeoutMs(UsbDeadline deadline) {
  const int64_t left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<unsigned int>(std::clamp<int64_t>(left, 1, kMaxWaitMs));
}

bool Passed(UsbDeadline deadline) { return Clock::now() >= deadline; }

std::string ErrorText(int error) { return libusb_strerror(static_cast<libusb_error>(error)); }

// The seam's codes for libusb's errors.
Status Failure(int error, const std::string& what) {
  switch (error) {
    case LIBUSB_ERROR_NO_DEVICE:
      return Status::NotFound(what + ": the device is no longer on the bus");
    case LIBUSB_ERROR_BUSY:
      return Status::Busy(what + ": another program holds the device");
    case LIBUSB_ERROR_ACCESS:
      return Status::IoError(what +
                             ": permission denied (install the udev rule "
                             "60-vornsync-handheld.rules: see the README)");
    case LIBUSB_ERROR_TIMEOUT:
      return Status::TimedOut(what + " timed out");
    case LIBUSB_ERROR_PIPE:
      return Status::Invalid(what + ": the device refused it (stall)");
    default:
      return Status::IoError(what + ": " + ErrorText(error));
  }
}

class LibusbDevice : public UsbDevice {
 public:
  LibusbDevice(libusb_device_handle* handle, const UsbDeviceId& id) : handle_(handle), id_(id) {}
  ~LibusbDevice() override {
    for (const int number : claimed_) libusb_release_interface(handle_, number);
    libusb_close(handle_);
  }

  const UsbDeviceId& id() const override { return id_; }

  Status ReadInterface(UsbInterface* interface) override {
    libusb_config_descriptor* config = nullptr;
    const int result = libusb_get_active_config_descriptor(libusb_get_device(handle_), &config);
    if (result != 0) return Failure(result, "reading the configuration");
    Status status = Status::Ok();
    if (config->bNumInterfaces < 1 || config->interface[0].num_altsetting < 1) {
      status = Status::NotFound("the device's configuration has no interface");
    } else {
      const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
      UsbInterface read;
      read.number = setting.bInterfaceNumber;
      for (int i = 0; i < setting.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
        read.endpoints.push_back(
            {endpoint.bEndpointAddress,
             (endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK,
             endpoint.wMaxPacketSize});
      }
      *interface = std::move(read);
    }
    libusb_free_config_descriptor(config);
    return status;
  }

  Status ControlIn(const ControlSetup& setup, uint16_t length, UsbDeadline deadline,
                   UsbBytes* answer) override {
    const std::string what = "control request " + std::to_string(setup.request);
    if (Passed(deadline)) return Status::TimedOut(what + " timed out");
    UsbBytes buffer(length);
    const int result =
        libusb_control_transfer(handle_, setup.requestType, setup.request, setup.value, setup.index,
                                buffer.data(), length, TimeoutMs(deadline));
    if (result < 0) return Failure(result, what);
    buffer.resize(static_cast<size_t>(result));
    *answer = std::move(buffer);
    return Status::Ok();
  }

  Status ClaimInterface(uint8_t number) override {
    // Not every system can detach a kernel driver; the claim says so when it matters.
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    const int result = libusb_claim_interface(handle_, number);
    if (result != 0) return Failure(result, "claiming the interface");
    claimed_.push_back(number);
    return Status::Ok();
  }

  void ReleaseInterface(uint8_t number) override {
    const auto found = std::find(claimed_.begin(), claimed_.end(), number);
    if (found == claimed_.end()) return;
    claimed_.erase(found);
    libusb_release_interface(handle_, number);
  }

  Status BulkRead(uint8_t endpoint, size_t maxSize, UsbDeadline deadline, UsbBytes* data) override {
    for (;;) {
      if (Passed(deadline)) return Status::TimedOut("the bulk read timed out");
      UsbBytes buffer(maxSize);
      int transferred = 0;
      const int result =
          libusb_bulk_transfer(handle_, endpoint, buffer.data(), static_cast<int>(maxSize),
                               &transferred, TimeoutMs(deadline));
      // A timeout may still have brought bytes: they are the read's.
      if (result == 0 || (result == LIBUSB_ERROR_TIMEOUT && transferred > 0)) {
        buffer.resize(static_cast<size_t>(transferred));
        *data = std::move(buffer);
        return Status::Ok();
      }
      // A wait shorter than the deadline (the longest given to libusb) waits again.
      if (result == LIBUSB_ERROR_TIMEOUT && !Passed(deadline)) continue;
      if (result == LIBUSB_ERROR_PIPE) libusb_clear_halt(handle_, endpoint);
      return Failure(result, "the bulk read");
    }
  }

  Status BulkWrite(uint8_t endpoint, const uint8_t* data, size_t size,
                   UsbDeadline deadline) override {
    size_t sent = 0;
    while (sent < size) {
      if (Passed(deadline)) {
        return Status::TimedOut("the bulk write timed out after " + std::to_string(sent) + " of " +
                                std::to_string(size) + " bytes");
      }
      const int chunk = static_cast<int>(std::min<size_t>(size - sent, 1 << 20));
      int transferred = 0;
      const int result = libusb_bulk_transfer(handle_, endpoint, const_cast<uint8_t*>(data + sent),
                                              chunk, &transferred, TimeoutMs(deadline));
      sent += static_cast<size_t>(std::max(transferred, 0));
      if (result == 0 || (result == LIBUSB_ERROR_TIMEOUT && !Passed(deadline))) continue;
      if (result == LIBUSB_ERROR_PIPE) libusb_clear_halt(handle_, endpoint);
      return Failure(result, "the bulk write");
    }
    return Status::Ok();
  }

 private:
  libusb_device_handle* handle_;
  UsbDeviceId id_;
  std::vector<int> claimed_;
};

class LibusbBackend : public UsbBackend {
 public:
  explicit LibusbBackend(libusb_context* context) : context_(context) {}
  ~LibusbBackend() override { libusb_exit(context_); }

  Status Enumerate(std::vector<UsbDeviceId>* devices) override {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) return Failure(static_cast<int>(count), "listing the USB devices");
    std::vector<UsbDeviceId> found;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor;
      if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
      found.push_back({descriptor.idVendor, descriptor.idProduct, descriptor.bDeviceClass,
                       libusb_get_bus_number(list[i]), libusb_get_device_address(list[i])});
    }
    libusb_free_device_list(list, 1);
    *devices = std::move(found);
    return Status::Ok();
  }

  Status Open(const UsbDeviceId& id, std::unique_ptr<UsbDevice>* device) override {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) return Failure(static_cast<int>(count), "listing the USB devices");
    int result = LIBUSB_ERROR_NO_DEVICE;
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor;
      if (libusb_get_bus_number(list[i]) != id.bus ||
          libusb_get_device_address(list[i]) != id.address ||
          libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
          descriptor.idVendor != id.vendorId || descriptor.idProduct != id.productId) {
        continue;
      }
      result = libusb_open(list[i], &handle);
      break;
    }
    libusb_free_device_list(list, 1);
    if (result != 0) return Failure(result, "opening the device");
    *device = std::make_unique<LibusbDevice>(handle, id);
    return Status::Ok();
  }

 private:
  libusb_context* context_;
};

}  // namespace

bool SystemUsbAvailable() { return true; }

Status OpenSystemUsb(std::unique_ptr<UsbBackend>* backend) {
  libusb_context* context = nullptr;
  const int result = libusb_init(&context);
  if (result != 0) {
    return Status::IoError("the system's USB cannot be used: " + ErrorText(result));
  }
  *backend = std::make_unique<LibusbBackend>(context);
  return Status::Ok();
}

}  // namespace vornsync::platform
