#include "hotsync/usb/usb_transport.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "hotsync/usb/connection_info.h"

namespace hotsync::usb {

using vornsync::Status;

namespace {

// A handheld whose endpoint gives no packet size gets the size of every HotSync endpoint.
constexpr size_t kDefaultPacketSize = 64;
// The close notification may keep Close waiting this long at most.
constexpr std::chrono::milliseconds kCloseNotificationWait{300};

std::string Hex(uint8_t value) {
  static const char kDigits[] = "0123456789abcdef";
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 15];
}

}  // namespace

UsbTransport::UsbTransport(UsbDevice* device, const UsbLinkPlan& plan)
    : device_(device), plan_(plan) {}

UsbTransport::~UsbTransport() { Close(); }

size_t UsbTransport::ReadSize(size_t wanted) const {
  const size_t packet = plan_.in.maxPacketSize != 0 ? plan_.in.maxPacketSize : kDefaultPacketSize;
  const size_t most = std::max(packet, kMaxBulkReadSize / packet * packet);
  const size_t whole = (wanted + packet - 1) / packet * packet;
  return std::clamp(whole, packet, most);
}

Status UsbTransport::Broken(const Status& status) {
  failure_ = status.IsTimedOut() ? status : Status::IoError(status.message());
  if (status.IsNotFound()) gone_ = true;
  return failure_;
}

Status UsbTransport::ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) {
  if (closed_) return Status::IoError("reading a closed USB link");
  if (!failure_.ok()) return failure_;
  size_t got = 0;
  while (got < size) {
    if (bufferAt_ < buffer_.size()) {
      const size_t take = std::min(size - got, buffer_.size() - bufferAt_);
      std::memcpy(buffer + got, buffer_.data() + bufferAt_, take);
      bufferAt_ += take;
      got += take;
      continue;
    }
    buffer_.clear();
    bufferAt_ = 0;
    Bytes data;
    const Status status =
        device_->BulkRead(plan_.in.address, ReadSize(size - got), deadline, &data);
    const std::string progress = std::to_string(got) + " of " + std::to_string(size) + " bytes";
    if (status.IsNotFound()) {
      return Broken(
          Status::NotFound("the handheld left the USB bus (unplugged, or its HotSync "
                           "ended) after " +
                           progress + " of a read"));
    }
    if (!status.ok()) {
      return Broken(status.WithContext("reading USB endpoint " + Hex(plan_.in.address) + " after " +
                                       progress + ": "));
    }
    // A zero-length packet ends a transfer of whole packets and brings nothing: read again.
    buffer_ = std::move(data);
  }
  // What was read is dropped once the reads have taken it all.
  if (bufferAt_ == buffer_.size()) {
    buffer_.clear();
    bufferAt_ = 0;
  }
  return Status::Ok();
}

Status UsbTransport::WriteAll(const uint8_t* data, size_t size, Deadline deadline) {
  if (closed_) return Status::IoError("writing to a closed USB link");
  if (!failure_.ok()) return failure_;
  if (size == 0) return Status::Ok();
  const Status status = device_->BulkWrite(plan_.out.address, data, size, deadline);
  if (status.IsNotFound()) {
    return Broken(
        Status::NotFound("the handheld left the USB bus (unplugged, or its HotSync "
                         "ended) during a write of " +
                         std::to_string(size) + " bytes"));
  }
  if (!status.ok()) {
    return Broken(status.WithContext("writing " + std::to_string(size) + " bytes to USB endpoint " +
                                     Hex(plan_.out.address) + ": "));
  }
  return Status::Ok();
}

void UsbTransport::Close() {
  if (closed_) return;
  closed_ = true;
  if (gone_) return;
  Bytes ignored;
  const Status told = device_->ControlIn({kVendorRequestIn, kRequestCloseNotification, 0, 0},
                                         kCloseNotificationSize,
                                         netsync::DeadlineIn(kCloseNotificationWait), &ignored);
  if (told.IsNotFound()) {
    gone_ = true;
    return;
  }
  device_->ReleaseInterface(plan_.interfaceNumber);
}

}  // namespace hotsync::usb
