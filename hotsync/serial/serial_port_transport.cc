#include "hotsync/serial/serial_port_transport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "hotsync/serial/cmp_packet.h"

namespace hotsync::serial {

using vornsync::Status;

namespace {

// What one read of the port asks for at most.
constexpr size_t kReadChunk = 4096;

}  // namespace

Status SerialPortTransport::ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) {
  if (closed_) return Status::IoError("reading a closed serial port");
  while (buffer_.size() - start_ < size) {
    // What was given out goes before the buffer grows, so that it holds at most one read
    // beyond what is asked for.
    if (start_ > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
    const size_t held = buffer_.size();
    const size_t ask = std::max(kReadChunk, size - held);
    buffer_.resize(held + ask);
    size_t got = 0;
    const Status status = port_->Read(buffer_.data() + held, ask, deadline, &got);
    buffer_.resize(held + got);
    if (!status.ok()) return status;
    if (got == 0) {
      return Status::TimedOut("reading the serial port timed out after " + std::to_string(held) +
                              " of " + std::to_string(size) + " bytes");
    }
  }
  std::memcpy(buffer, buffer_.data() + start_, size);
  start_ += size;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return Status::Ok();
}

Status SerialPortTransport::WriteAll(const uint8_t* data, size_t size, Deadline deadline) {
  if (closed_) return Status::IoError("writing a closed serial port");
  return port_->Write(data, size, deadline);
}

void SerialPortTransport::Close() {
  closed_ = true;
  port_->Close();
}

Status SerialPortTransport::SwitchSpeed(uint32_t bitsPerSecond, Deadline deadline) {
  if (closed_) return Status::IoError("switching the speed of a closed serial port");
  Status status = port_->Drain(deadline);
  if (!status.ok()) return status;
  return port_->SetSpeed(bitsPerSecond);
}

Status OpenSerialTransport(const std::string& device,
                           std::unique_ptr<SerialPortTransport>* transport) {
  std::unique_ptr<vornsync::platform::SerialPort> port;
  const Status status = vornsync::platform::OpenSerialPort(device, kCmpInitialSpeed, &port);
  if (!status.ok()) return status;
  *transport = std::make_unique<SerialPortTransport>(std::move(port));
  return Status::Ok();
}

}  // namespace hotsync::serial
