// The handful of USB operations a HotSync over USB needs, behind an interface: the system's
// implementation (libusb, platform/posix/libusb_backend_program.cc) and the tests' fake device
// (tests/support/fake_usb_device.h) both give them.
//
// Every wait ends at the caller's deadline. The failures a caller branches on are told by the
// Status code:
//   NotFound  the device is no longer there (unplugged, or the handheld ended its HotSync and
//             left the bus)
//   Busy      another program (or a kernel driver that cannot be detached) holds the interface
//   TimedOut  the deadline passed ("... timed out ...")
//   IoError   anything else the system refused; a message that says "permission denied" when
//             the user may not open the device
//   Invalid   a request this device cannot carry out (a stalled control request, a missing
//             endpoint)
#ifndef VORNSYNC_PLATFORM_USB_DEVICE_H_
#define VORNSYNC_PLATFORM_USB_DEVICE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/status.h"

namespace vornsync::platform {

// The same types as Network HotSync's transports use for bytes and deadlines.
using UsbBytes = std::vector<uint8_t>;
using UsbDeadline = std::chrono::steady_clock::time_point;

// A device on the bus, as the enumeration gives it. bus and address tell two devices of the
// same ids apart (and a device that left and came back, which gets a new address).
struct UsbDeviceId {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint8_t deviceClass = 0;  // bDeviceClass of the device descriptor
  uint8_t bus = 0;
  uint8_t address = 0;

  bool operator==(const UsbDeviceId&) const = default;
};

// An endpoint of an interface: its address (bit 0x80 set for IN, toward the desktop), whether
// it is a bulk endpoint, and the largest packet it moves.
struct UsbEndpoint {
  uint8_t address = 0;
  bool bulk = false;
  uint16_t maxPacketSize = 0;

  bool in() const { return (address & 0x80) != 0; }
  uint8_t number() const { return address & 0x0F; }
  bool operator==(const UsbEndpoint&) const = default;
};

// The first interface of the device's active configuration (its first alternate setting),
// where a handheld offers its HotSync endpoints.
struct UsbInterface {
  uint8_t number = 0;
  std::vector<UsbEndpoint> endpoints;
};

// The control request's setup: the direction, type and recipient bits, the request code and
// its value and index.
struct ControlSetup {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
};

// An opened device. Destroying it releases a claimed interface and closes it.
class UsbDevice {
 public:
  virtual ~UsbDevice() = default;

  virtual const UsbDeviceId& id() const = 0;
  virtual Status ReadInterface(UsbInterface* interface) = 0;
  // A control request of the device-to-host direction: up to length bytes of answer.
  virtual Status ControlIn(const ControlSetup& setup, uint16_t length, UsbDeadline deadline,
                           UsbBytes* answer) = 0;
  // Claims the interface for this program, detaching a kernel driver that holds it.
  virtual Status ClaimInterface(uint8_t number) = 0;
  virtual void ReleaseInterface(uint8_t number) = 0;
  // One bulk transfer from the IN endpoint: what the device sent, 1 to maxSize bytes (maxSize a
  // multiple of the endpoint's packet size), or 0 bytes for a zero-length packet.
  virtual Status BulkRead(uint8_t endpoint, size_t maxSize, UsbDeadline deadline,
                          UsbBytes* data) = 0;
  // Sends all size bytes to the OUT endpoint.
  virtual Status BulkWrite(uint8_t endpoint, const uint8_t* data, size_t size,
                           UsbDeadline deadline) = 0;
};

// The system's USB: which devices are on the bus, and opening one.
class UsbBackend {
 public:
  virtual ~UsbBackend() = default;

  virtual Status Enumerate(std::vector<UsbDeviceId>* devices) = 0;
  // NotFound when the device has left the bus since it was enumerated.
  virtual Status Open(const UsbDeviceId& id, std::unique_ptr<UsbDevice>* device) = 0;
};

// "0830:0060", as lsusb and udev name a device.
std::string UsbIdText(uint16_t vendorId, uint16_t productId);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_USB_DEVICE_H_
