// A byte stream over a serial port, for the serial links: reads of an exact number of bytes
// built from what the port gives, and the port's speed for the links' switch at the opening.
//
// A read that times out takes nothing from the stream: the bytes that came for it are kept
// for the next read, so that a link's wait for an acknowledgement that gives up loses no byte.
#ifndef HOTSYNC_SERIAL_SERIAL_PORT_TRANSPORT_H_
#define HOTSYNC_SERIAL_SERIAL_PORT_TRANSPORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "hotsync/netsync/transport.h"
#include "hotsync/serial/serial_link.h"
#include "hotsync/serial/slp_packet.h"
#include "platform/serial_port.h"

namespace hotsync::serial {

class SerialPortTransport : public netsync::Transport, public LineSpeedControl {
 public:
  explicit SerialPortTransport(std::unique_ptr<vornsync::platform::SerialPort> port)
      : port_(std::move(port)) {}

  vornsync::Status ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) override;
  vornsync::Status WriteAll(const uint8_t* data, size_t size, Deadline deadline) override;
  void Close() override;
  vornsync::Status SwitchSpeed(uint32_t bitsPerSecond, Deadline deadline) override;

  vornsync::platform::SerialPort* port() { return port_.get(); }

 private:
  std::unique_ptr<vornsync::platform::SerialPort> port_;
  Bytes buffer_;  // bytes read from the port and not yet given out, from start_ on
  size_t start_ = 0;
  bool closed_ = false;
};

// Opens the device at the speed every connection starts at (kCmpInitialSpeed).
vornsync::Status OpenSerialTransport(const std::string& device,
                                     std::unique_ptr<SerialPortTransport>* transport);

}  // namespace hotsync::serial

#endif  // HOTSYNC_SERIAL_SERIAL_PORT_TRANSPORT_H_
