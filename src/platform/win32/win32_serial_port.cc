// The serial port over a Windows COM port: its DCB for the line's settings and speed, and
// COMMTIMEOUTS set before each read and write so that every wait ends at the caller's deadline.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/serial_port.h"

namespace vornsync::platform {
namespace {

std::string ErrorText(DWORD error) { return "Windows error " + std::to_string(error); }

// Milliseconds left until the deadline, rounded up, for COMMTIMEOUTS (where MAXDWORD has a
// meaning of its own); 0 once it has passed.
DWORD MillisecondsLeft(SerialDeadline deadline) {
  const auto left = deadline - SerialClock::now();
  if (left <= SerialClock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<DWORD>(std::min<int64_t>(ms, 60 * 60 * 1000));
}

// COM10 and above can be opened only by their device name, \\.\COM10; the name serves for
// every port.
std::string DevicePath(const std::string& device) {
  if (device.rfind("\\\\.\\", 0) == 0) return device;
  if (device.size() > 3 && (device.compare(0, 3, "COM") == 0 || device.compare(0, 3, "com") == 0)) {
    return "\\\\.\\" + device;
  }
  return device;
}

class Win32SerialPort : public SerialPort {
 public:
  Win32SerialPort(HANDLE handle, std::string device, uint32_t speed)
      : handle_(handle), device_(std::move(device)), speed_(speed) {}
  ~Win32SerialPort() override { Close(); }

  Status SetSpeed(uint32_t bitsPerSecond) override {
    if (!IsSerialSpeed(bitsPerSecond)) {
      return Status::Invalid(device_ + ": no serial speed of " + std::to_string(bitsPerSecond) +
                             " bits per second");
    }
    if (handle_ == INVALID_HANDLE_VALUE) return Status::IoError(device_ + ": the port is closed");
    DCB settings;
    ZeroMemory(&settings, sizeof settings);
    settings.DCBlength = sizeof settings;
    if (!GetCommState(handle_, &settings)) {
      return Status::IoError(device_ +
                             ": cannot read the port's settings: " + ErrorText(GetLastError()));
    }
    settings.BaudRate = bitsPerSecond;
    if (!SetCommState(handle_, &settings)) {
      return Status::IoError(device_ + ": cannot set the speed to " +
                             std::to_string(bitsPerSecond) + ": " + ErrorText(GetLastError()));
    }
    speed_ = bitsPerSecond;
    return Status::Ok();
  }

  uint32_t speed() const override { return speed_; }

  Status Read(uint8_t* buffer, size_t size, SerialDeadline deadline, size_t* got) override {
    *got = 0;
    if (handle_ == INVALID_HANDLE_VALUE)
      return Status::IoError(device_ + ": reading a closed port");
    // MAXDWORD, MAXDWORD and a constant: a read returns at once with what has come, or with
    // the first byte that comes within the constant, or with nothing after it.
    COMMTIMEOUTS timeouts;
    ZeroMemory(&timeouts, sizeof timeouts);
    const DWORD wait = MillisecondsLeft(deadline);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (wait > 0) {
      timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
      timeouts.ReadTotalTimeoutConstant = std::min<DWORD>(wait, MAXDWORD - 1);
    }
    if (!SetCommTimeouts(handle_, &timeouts)) {
      return Status::IoError(device_ +
                             ": cannot set the read's timeout: " + ErrorText(GetLastError()));
    }
    DWORD read = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1 << 20));
    if (!ReadFile(handle_, buffer, ask, &read, nullptr)) {
      return Status::IoError(device_ + ": reading: " + ErrorText(GetLastError()));
    }
    *got = read;
    return Status::Ok();
  }

  Status Write(const uint8_t* data, size_t size, SerialDeadline deadline) override {
    size_t done = 0;
    while (done < size) {
      if (handle_ == INVALID_HANDLE_VALUE) {
        return Status::IoError(device_ + ": writing a closed port");
      }
      const DWORD wait = MillisecondsLeft(deadline);
      if (wait == 0) {
        return Status::TimedOut(device_ + ": writing timed out after " + std::to_string(done) +
                                " of " + std::to_string(size) + " bytes");
      }
      COMMTIMEOUTS timeouts;
      ZeroMemory(&timeouts, sizeof timeouts);
      timeouts.WriteTotalTimeoutConstant = wait;
      if (!SetCommTimeouts(handle_, &timeouts)) {
        return Status::IoError(device_ +
                               ": cannot set the write's timeout: " + ErrorText(GetLastError()));
      }
      DWORD written = 0;
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(size - done, 1 << 20));
      if (!WriteFile(handle_, data + done, ask, &written, nullptr)) {
        return Status::IoError(device_ + ": writing: " + ErrorText(GetLastError()));
      }
      done += written;
    }
    return Status::Ok();
  }

  Status Drain(SerialDeadline deadline) override {
    // FlushFileBuffers would wait without end for a line that takes nothing: the count of
    // bytes still to send is watched instead.
    for (;;) {
      if (handle_ == INVALID_HANDLE_VALUE) {
        return Status::IoError(device_ + ": draining a closed port");
      }
      DWORD errors = 0;
      COMSTAT state;
      ZeroMemory(&state, sizeof state);
      if (!ClearCommError(handle_, &errors, &state)) {
        return Status::IoError(device_ + ": draining: " + ErrorText(GetLastError()));
      }
      if (state.cbOutQue == 0) return Status::Ok();
      if (SerialClock::now() >= deadline) {
        return Status::IoError(device_ + ": " + std::to_string(state.cbOutQue) +
                               " bytes were still to send at the deadline");
      }
      Sleep(1);
    }
  }

  void Close() override {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    }
  }

 private:
  HANDLE handle_;
  std::string device_;
  uint32_t speed_;
};

}  // namespace

Status OpenSerialPort(const std::string& device, uint32_t bitsPerSecond,
                      std::unique_ptr<SerialPort>* port) {
  if (!IsSerialSpeed(bitsPerSecond)) {
    return Status::Invalid(device + ": no serial speed of " + std::to_string(bitsPerSecond) +
                           " bits per second");
  }
  // No sharing: a COM port is this process's alone while it is open.
  HANDLE handle = CreateFileA(DevicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return Status::NotFound("no serial device " + device);
    }
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      return Status::Busy(device + " is in use by another program");
    }
    return Status::IoError("cannot open " + device + ": " + ErrorText(error));
  }
  auto fail = [handle](Status status) {
    CloseHandle(handle);
    return status;
  };
  DCB settings;
  ZeroMemory(&settings, sizeof settings);
  settings.DCBlength = sizeof settings;
  if (!GetCommState(handle, &settings)) {
    return fail(Status::Invalid(device + " is not a serial device"));
  }
  settings.BaudRate = bitsPerSecond;
  settings.ByteSize = 8;
  settings.Parity = NOPARITY;
  settings.StopBits = ONESTOPBIT;
  settings.fBinary = TRUE;
  settings.fParity = FALSE;
  settings.fOutxCtsFlow = FALSE;
  settings.fOutxDsrFlow = FALSE;
  settings.fDtrControl = DTR_CONTROL_ENABLE;
  settings.fDsrSensitivity = FALSE;
  settings.fOutX = FALSE;
  settings.fInX = FALSE;
  settings.fErrorChar = FALSE;
  settings.fNull = FALSE;
  settings.fRtsControl = RTS_CONTROL_ENABLE;
  settings.fAbortOnError = FALSE;
  if (!SetCommState(handle, &settings)) {
    return fail(Status::IoError("cannot set up " + device + ": " + ErrorText(GetLastError())));
  }
  PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);  // what came before is no part of this session
  *port = std::make_unique<Win32SerialPort>(handle, device, bitsPerSecond);
  return Status::Ok();
}

}  // namespace vornsync::platform
