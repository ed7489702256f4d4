// The connection information of a handheld on USB: its answers to the vendor control requests
// that name the endpoints of its HotSync port. Every request is sent device-to-host, of the
// vendor type, to the endpoint recipient (request type 0xC2), with value and index 0.
//
//   0x01  bytes available    2 bytes; the answer means nothing, but many handhelds speak only
//                            after they were asked
//   0x02  close notification the desktop closes the port; nothing is answered
//   0x03  connection info    the older form, below
//   0x04  extended info      the extended form, below
//
// The older form (6 bytes asked), little-endian:
//
//   0  port count  2
//   2  ports       2 each: function (1; 2 is HotSync), port (1; the endpoint number of both
//                  directions)
//
// The extended form (20 bytes asked), little-endian:
//
//   0  port count          1
//   1  endpoints differ    1  0: a port's number names both endpoints; else its endpoint byte
//   2  reserved            2
//   4  ports               8 each:
//        0 function  4  the creator code of the application that opened the port, its bytes
//                       in little-endian order: HotSync's 'sync' comes as "cnys"
//        4 port      1  the endpoint number of both directions (when the endpoints do not
//                       differ)
//        5 endpoints 1  the IN endpoint number in the high four bits, the OUT endpoint number
//                       in the low four (when they differ)
//        6 reserved  2
//
// The decoders take all of an answer or nothing: Corrupt when it is shorter than its header
// and the ports its count claims (bytes after them, as a handheld pads its answer to the size
// asked, are not read).
#ifndef HOTSYNC_USB_CONNECTION_INFO_H_
#define HOTSYNC_USB_CONNECTION_INFO_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hotsync/netsync/transport.h"
#include "util/status.h"

namespace hotsync::usb {

// Device-to-host, vendor, endpoint.
inline constexpr uint8_t kVendorRequestIn = 0xC2;

enum VendorRequest : uint8_t {
  kRequestBytesAvailable = 0x01,
  kRequestCloseNotification = 0x02,
  kRequestConnectionInfo = 0x03,
  kRequestExtendedConnectionInfo = 0x04,
};

// The sizes asked for.
inline constexpr uint16_t kBytesAvailableSize = 2;
inline constexpr uint16_t kCloseNotificationSize = 18;
inline constexpr uint16_t kConnectionInfoSize = 6;
inline constexpr uint16_t kExtendedConnectionInfoSize = 20;

// The standard requests that the Palm OS 3.5 Sony handhelds wait for: device-to-host to the
// device, and to the interface; one byte is answered to each.
inline constexpr uint8_t kStandardRequestInDevice = 0x80;
inline constexpr uint8_t kStandardRequestInInterface = 0x81;
inline constexpr uint8_t kRequestGetConfiguration = 0x08;
inline constexpr uint8_t kRequestGetInterface = 0x0A;

// The functions of the older form's ports.
enum PortFunction : uint8_t {
  kPortGeneric = 0,
  kPortDebugger = 1,
  kPortHotSync = 2,
  kPortConsole = 3,
  kPortRemoteFileSystem = 4,
};

using FunctionBytes = std::array<uint8_t, 4>;
// HotSync's port in the extended form.
inline constexpr FunctionBytes kHotSyncFunction = {'c', 'n', 'y', 's'};
// The port of a handheld attached as a drive for its files, which is not synchronizing.
inline constexpr FunctionBytes kDriveFunction = {'L', 's', 'f', 'r'};

struct ConnectionPort {
  uint8_t function = 0;
  uint8_t port = 0;

  bool operator==(const ConnectionPort&) const = default;
};

struct ConnectionInfo {
  std::vector<ConnectionPort> ports;

  bool operator==(const ConnectionInfo&) const = default;
};

struct ExtendedPort {
  FunctionBytes function{};
  uint8_t port = 0;
  uint8_t endpoints = 0;
  uint16_t reserved = 0;

  uint8_t inNumber() const { return endpoints >> 4; }
  uint8_t outNumber() const { return endpoints & 0x0F; }
  bool operator==(const ExtendedPort&) const = default;
};

struct ExtendedConnectionInfo {
  // Any value but 0: each port's endpoint byte names its two endpoints.
  uint8_t endpointsDiffer = 0;
  uint16_t reserved = 0;
  std::vector<ExtendedPort> ports;

  bool operator==(const ExtendedConnectionInfo&) const = default;
};

vornsync::Status DecodeConnectionInfo(const uint8_t* data, size_t size, ConnectionInfo* info);
vornsync::Status DecodeExtendedConnectionInfo(const uint8_t* data, size_t size,
                                              ExtendedConnectionInfo* info);

// The answers as a handheld sends them, without padding (the tests' devices answer with them).
netsync::Bytes EncodeConnectionInfo(const ConnectionInfo& info);
netsync::Bytes EncodeExtendedConnectionInfo(const ExtendedConnectionInfo& info);

// The endpoint numbers of the HotSync port that an answer names.
struct HotSyncEndpoints {
  uint8_t inNumber = 0;
  uint8_t outNumber = 0;

  bool operator==(const HotSyncEndpoints&) const = default;
};

// The first HotSync port of the answer, or none.
std::optional<HotSyncEndpoints> HotSyncEndpointsOf(const ConnectionInfo& info);
std::optional<HotSyncEndpoints> HotSyncEndpointsOf(const ExtendedConnectionInfo& info);
// Whether the handheld says it is attached as a drive rather than for a HotSync.
bool AttachedAsDrive(const ExtendedConnectionInfo& info);

}  // namespace hotsync::usb

#endif  // HOTSYNC_USB_CONNECTION_INFO_H_
