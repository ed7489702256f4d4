#include "hotsync/usb/connection_info.h"

#include <string>

#include "hotsync/usb/answer_reader.h"

namespace hotsync::usb {

using vornsync::Status;

namespace {

constexpr size_t kOlderHeadSize = 2;
constexpr size_t kOlderPortSize = 2;
constexpr size_t kExtendedHeadSize = 4;
constexpr size_t kExtendedPortSize = 8;

Status Short(const char* form, size_t size, size_t count, size_t needed) {
  return Status::Corrupt("the handheld's " + std::string(form) + " of " + std::to_string(size) +
                         " bytes is shorter than the " + std::to_string(needed) + " bytes of its " +
                         std::to_string(count) + (count == 1 ? " port" : " ports"));
}

void PutLittle16(netsync::Bytes* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

Status DecodeConnectionInfo(const uint8_t* data, size_t size, ConnectionInfo* info) {
  static const char kForm[] = "connection information";
  AnswerReader reader(data, size);
  const uint16_t count = reader.Little16();
  if (!reader.ok()) return Short(kForm, size, 0, kOlderHeadSize);
  // The count is checked against the bytes before anything is made of it.
  if (reader.remaining() / kOlderPortSize < count) {
    return Short(kForm, size, count, kOlderHeadSize + kOlderPortSize * count);
  }
  ConnectionInfo result;
  result.ports.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    ConnectionPort port;
    port.function = reader.Byte();
    port.port = reader.Byte();
    result.ports.push_back(port);
  }
  if (!reader.ok()) return Short(kForm, size, count, kOlderHeadSize + kOlderPortSize * count);
  *info = std::move(result);
  return Status::Ok();
}

Status DecodeExtendedConnectionInfo(const uint8_t* data, size_t size,
                                    ExtendedConnectionInfo* info) {
  static const char kForm[] = "extended connection information";
  AnswerReader reader(data, size);
  ExtendedConnectionInfo result;
  const uint8_t count = reader.Byte();
  result.endpointsDiffer = reader.Byte();
  result.reserved = reader.Little16();
  if (!reader.ok()) return Short(kForm, size, 0, kExtendedHeadSize);
  if (reader.remaining() / kExtendedPortSize < count) {
    return Short(kForm, size, count, kExtendedHeadSize + kExtendedPortSize * count);
  }
  result.ports.reserve(count);
  for (uint8_t i = 0; i < count; ++i) {
    ExtendedPort port;
    port.function = reader.Four();
    port.port = reader.Byte();
    port.endpoints = reader.Byte();
    port.reserved = reader.Little16();
    result.ports.push_back(port);
  }
  if (!reader.ok()) {
    return Short(kForm, size, count, kExtendedHeadSize + kExtendedPortSize * count);
  }
  *info = std::move(result);
  return Status::Ok();
}

netsync::Bytes EncodeConnectionInfo(const ConnectionInfo& info) {
  netsync::Bytes out;
  PutLittle16(&out, static_cast<uint16_t>(info.ports.size()));
  for (const ConnectionPort& port : info.ports) {
    out.push_back(port.function);
    out.push_back(port.port);
  }
  return out;
}

netsync::Bytes EncodeExtendedConnectionInfo(const ExtendedConnectionInfo& info) {
  netsync::Bytes out;
  out.push_back(static_cast<uint8_t>(info.ports.size()));
  out.push_back(info.endpointsDiffer);
  PutLittle16(&out, info.reserved);
  for (const ExtendedPort& port : info.ports) {
    out.insert(out.end(), port.function.begin(), port.function.end());
    out.push_back(port.port);
    out.push_back(port.endpoints);
    PutLittle16(&out, port.reserved);
  }
  return out;
}

std::optional<HotSyncEndpoints> HotSyncEndpointsOf(const ConnectionInfo& info) {
  for (const ConnectionPort& port : info.ports) {
    // Endpoint 0 is the control endpoint: a port on it names nothing.
    if (port.function == kPortHotSync && port.port != 0) {
      return HotSyncEndpoints{port.port, port.port};
    }
  }
  return std::nullopt;
}

std::optional<HotSyncEndpoints> HotSyncEndpointsOf(const ExtendedConnectionInfo& info) {
  for (const ExtendedPort& port : info.ports) {
    if (port.function != kHotSyncFunction) continue;
    // A handheld that says its endpoints differ but gives no endpoint byte names its port.
    HotSyncEndpoints endpoints{port.port, port.port};
    if (info.endpointsDiffer != 0 && port.endpoints != 0) {
      endpoints = {port.inNumber(), port.outNumber()};
    }
    if (endpoints.inNumber != 0 && endpoints.outNumber != 0) return endpoints;
  }
  return std::nullopt;
}

bool AttachedAsDrive(const ExtendedConnectionInfo& info) {
  for (const ExtendedPort& port : info.ports) {
    if (port.function == kDriveFunction) return true;
  }
  return false;
}

}  // namespace hotsync::usb
