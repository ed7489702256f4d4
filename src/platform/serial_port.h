// A serial port: a device opened for reading and writing raw bytes (eight data bits, no
// parity, one stop bit, no flow control, nothing translated), at a speed that can be switched.
// POSIX: a terminal device through termios (platform/posix/posix_serial_port.cc); Windows: a
// COM port through its DCB and COMMTIMEOUTS (platform/win32/win32_serial_port.cc).
//
// Every wait is bounded by the caller's deadline. A port is for one thread at a time.
#ifndef VORNSYNC_PLATFORM_SERIAL_PORT_H_
#define VORNSYNC_PLATFORM_SERIAL_PORT_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "util/status.h"

namespace vornsync::platform {

using SerialClock = std::chrono::steady_clock;
using SerialDeadline = SerialClock::time_point;

// The speeds (bits per second) a port can be set to, slowest first.
inline constexpr uint32_t kSerialSpeeds[] = {9600, 19200, 38400, 57600, 115200, 230400};

inline bool IsSerialSpeed(uint32_t bitsPerSecond) {
  for (uint32_t speed : kSerialSpeeds) {
    if (speed == bitsPerSecond) return true;
  }
  return false;
}

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Switches the speed at once (what is still to be sent goes at the new speed: Drain first).
  // Invalid for a speed not in kSerialSpeeds.
  virtual Status SetSpeed(uint32_t bitsPerSecond) = 0;
  virtual uint32_t speed() const = 0;
  // Reads what has come, at most size bytes, waiting until a byte comes or the deadline
  // passes: *got is then 0, and that is no failure (a quiet line). An IoError when the system
  // refuses or the device went away.
  virtual Status Read(uint8_t* buffer, size_t size, SerialDeadline deadline, size_t* got) = 0;
  // Writes all size bytes; TimedOut when the deadline passes, an IoError with the system's
  // reason otherwise.
  virtual Status Write(const uint8_t* data, size_t size, SerialDeadline deadline) = 0;
  // Waits until every byte written has left the port, at most until the deadline.
  virtual Status Drain(SerialDeadline deadline) = 0;
  // Closes the device; later calls fail.
  virtual void Close() = 0;
};

// Opens the device (a path such as /dev/ttyS0 or /dev/ttyUSB0; COM1 or \\.\COM10 on Windows)
// for this process alone, in raw mode at the speed, with what it had received before dropped.
// NotFound for a device that is not there, Invalid for a file that is no serial device or a
// speed not in kSerialSpeeds, Busy when another program holds it, IoError otherwise; each
// message names the device.
Status OpenSerialPort(const std::string& device, uint32_t bitsPerSecond,
                      std::unique_ptr<SerialPort>* port);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_SERIAL_PORT_H_
