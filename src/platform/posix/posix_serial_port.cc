// The serial port over a POSIX terminal device: termios in raw mode, the descriptor
// non-blocking, every wait a poll(2) bounded by the caller's deadline.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "platform/serial_port.h"

namespace vornsync::platform {
namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// Milliseconds left until the deadline, for poll(2), rounded up so that a wait never ends
// early; 0 once it has passed.
int MillisecondsLeft(SerialDeadline deadline) {
  const auto left = deadline - SerialClock::now();
  if (left <= SerialClock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<int64_t>(ms, 60 * 60 * 1000));
}

bool SpeedCode(uint32_t bitsPerSecond, speed_t* code) {
  static const struct {
    uint32_t bitsPerSecond;
    speed_t code;
  } kCodes[] = {
      {9600, B9600},     {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
#ifdef B230400
      {230400, B230400},
#endif
  };
  for (const auto& known : kCodes) {
    if (known.bitsPerSecond == bitsPerSecond) {
      *code = known.code;
      return true;
    }
  }
  return false;
}

class PosixSerialPort : public SerialPort {
 public:
  PosixSerialPort(int fd, std::string device, uint32_t speed)
      : fd_(fd), device_(std::move(device)), speed_(speed) {}
  ~PosixSerialPort() override { Close(); }

  Status SetSpeed(uint32_t bitsPerSecond) override {
    speed_t code;
    if (!SpeedCode(bitsPerSecond, &code)) {
      return Status::Invalid(device_ + ": no serial speed of " + std::to_string(bitsPerSecond) +
                             " bits per second");
    }
    if (fd_ < 0) return Status::IoError(device_ + ": the port is closed");
    termios settings;
    if (tcgetattr(fd_, &settings) != 0 || cfsetispeed(&settings, code) != 0 ||
        cfsetospeed(&settings, code) != 0 || tcsetattr(fd_, TCSANOW, &settings) != 0) {
      return Status::IoError(device_ + ": cannot set the speed to " +
                             std::to_string(bitsPerSecond) + ": " + ErrorText(errno));
    }
    speed_ = bitsPerSecond;
    return Status::Ok();
  }

  uint32_t speed() const override { return speed_; }

  Status Read(uint8_t* buffer, size_t size, SerialDeadline deadline, size_t* got) override {
    *got = 0;
    bool hungUp = false;
    for (;;) {
      if (fd_ < 0) return Status::IoError(device_ + ": reading a closed port");
      const ssize_t n = read(fd_, buffer, size);
      if (n > 0) {
        *got = static_cast<size_t>(n);
        return Status::Ok();
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        // EIO: the other end of a pseudo-terminal closed, or the device went away.
        return Status::IoError(device_ + ": reading: " + ErrorText(errno));
      }
      // A device that hung up reads nothing for ever while poll says it is ready.
      if (hungUp) return Status::IoError(device_ + ": the device hung up");
      // Nothing there (a terminal in raw mode reads 0 bytes then, too): wait for some.
      pollfd entry{fd_, POLLIN, 0};
      const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Status::IoError(device_ + ": waiting to read: " + ErrorText(errno));
      }
      if (ready == 0) {
        if (SerialClock::now() < deadline) continue;
        return Status::Ok();  // a quiet line
      }
      hungUp = (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
  }

  Status Write(const uint8_t* data, size_t size, SerialDeadline deadline) override {
    size_t done = 0;
    while (done < size) {
      if (fd_ < 0) return Status::IoError(device_ + ": writing a closed port");
      const ssize_t n = write(fd_, data + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return Status::IoError(device_ + ": writing: " + ErrorText(errno));
      }
      pollfd entry{fd_, POLLOUT, 0};
      const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Status::IoError(device_ + ": waiting to write: " + ErrorText(errno));
      }
      if (ready == 0 && SerialClock::now() >= deadline) {
        return Status::TimedOut(device_ + ": writing timed out after " + std::to_string(done) +
                                " of " + std::to_string(size) + " bytes");
      }
      if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        return Status::IoError(device_ + ": the device hung up");
      }
    }
    return Status::Ok();
  }

  Status Drain(SerialDeadline deadline) override {
    if (fd_ < 0) return Status::IoError(device_ + ": draining a closed port");
    // tcdrain(3) alone could wait without end for a line that takes nothing: the count of
    // bytes still to send is watched until it is 0, and tcdrain then waits only for the few
    // in the device's own buffer.
    for (;;) {
      int queued = 0;
      if (ioctl(fd_, TIOCOUTQ, &queued) != 0) break;  // not told: tcdrain alone
      if (queued == 0) break;
      if (SerialClock::now() >= deadline) {
        return Status::IoError(device_ + ": " + std::to_string(queued) +
                               " bytes were still to send at the deadline");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (tcdrain(fd_) != 0) {
      if (errno != EINTR) return Status::IoError(device_ + ": draining: " + ErrorText(errno));
    }
    return Status::Ok();
  }

  void Close() override {
    if (fd_ >= 0) {
      ioctl(fd_, TIOCNXCL);  // the device is free for others again, whoever else holds it open
      close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
  std::string device_;
  uint32_t speed_;
};

}  // namespace

Status OpenSerialPort(const std::string& device, uint32_t bitsPerSecond,
                      std::unique_ptr<SerialPort>* port) {
  speed_t code;
  if (!SpeedCode(bitsPerSecond, &code)) {
    return Status::Invalid(device + ": no serial speed of " + std::to_string(bitsPerSecond) +
                           " bits per second");
  }
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return Status::NotFound("no serial device " + device);
    if (error == EBUSY) return Status::Busy(device + " is in use by another program");
    return Status::IoError("cannot open " + device + ": " + ErrorText(error));
  }
  auto fail = [fd](Status status) {
    close(fd);
    return status;
  };
  if (!isatty(fd)) return fail(Status::Invalid(device + " is not a serial device"));
  // Another synchronization on the same port would garble both: the port is this process's
  // alone, for other programs (TIOCEXCL) and for other copies of this one (the lock).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail(Status::Busy(device + " is in use by another program"));
  }
  ioctl(fd, TIOCEXCL);
  termios settings;
  if (tcgetattr(fd, &settings) != 0) {
    return fail(Status::Invalid(device + " is not a serial device: " + ErrorText(errno)));
  }
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD | CS8;
  settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB);
#ifdef CRTSCTS
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (cfsetispeed(&settings, code) != 0 || cfsetospeed(&settings, code) != 0 ||
      tcsetattr(fd, TCSANOW, &settings) != 0) {
    return fail(Status::IoError("cannot set up " + device + ": " + ErrorText(errno)));
  }
  tcflush(fd, TCIOFLUSH);  // what came before is no part of this session
  *port = std::make_unique<PosixSerialPort>(fd, device, bitsPerSecond);
  return Status::Ok();
}

}  // namespace vornsync::platform
