#include "tests/support/pty_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace hotsync::serial::testing {

namespace {

using Clock = std::chrono::steady_clock;

bool MakeRaw(int fd) {
  termios settings;
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// Writes all bytes to fd unless stop is set first.
void WriteAll(int fd, const uint8_t* data, size_t size, const std::atomic<bool>& stop) {
  size_t done = 0;
  while (done < size && !stop) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd entry{fd, POLLOUT, 0};
    poll(&entry, 1, 20);
  }
}

}  // namespace

PseudoTerminal::~PseudoTerminal() {
  CloseMaster();
  if (device >= 0) close(device);
}

void PseudoTerminal::CloseMaster() {
  if (master >= 0) close(master);
  master = -1;
}

bool OpenPseudoTerminal(PseudoTerminal* pty, std::string* error) {
  pty->master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty->master < 0 || grantpt(pty->master) != 0 || unlockpt(pty->master) != 0) {
    *error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ptsname(pty->master);
  if (name == nullptr) {
    *error = std::string("no name for the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  pty->devicePath = name;
  pty->device = open(name, O_RDWR | O_NOCTTY);
  if (pty->device < 0 || !MakeRaw(pty->device)) {
    *error = "cannot open " + pty->devicePath + ": " + std::strerror(errno);
    return false;
  }
  fcntl(pty->master, F_SETFL, fcntl(pty->master, F_GETFL) | O_NONBLOCK);
  return true;
}

std::unique_ptr<PtyLine> PtyLine::Open(PtyLineOptions options, std::string* error) {
  std::unique_ptr<PtyLine> line(new PtyLine(options));
  if (!OpenPseudoTerminal(&line->desktop_, error) || !OpenPseudoTerminal(&line->handheld_, error)) {
    return nullptr;
  }
  line->SetDamageRate(options.damageRate);
  PtyLine* self = line.get();
  line->toHandheld_ = std::thread(
      [self] { self->Relay(self->desktop_.master, self->handheld_.master, self->options_.seed); });
  line->toDesktop_ = std::thread([self] {
    self->Relay(self->handheld_.master, self->desktop_.master, self->options_.seed + 1);
  });
  return line;
}

PtyLine::~PtyLine() {
  stop_ = true;
  if (toHandheld_.joinable()) toHandheld_.join();
  if (toDesktop_.joinable()) toDesktop_.join();
}

void PtyLine::SetDamageRate(double rate) { damagePerBillion_ = static_cast<uint32_t>(rate * 1e9); }

void PtyLine::Relay(int from, int to, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<uint32_t> perBillion(0, 999999999);
  std::uniform_int_distribution<int> change(1, 255);
  Clock::time_point lineFree = Clock::now();
  std::vector<uint8_t> in(256);
  std::vector<uint8_t> out;
  while (!stop_) {
    pollfd entry{from, POLLIN, 0};
    if (poll(&entry, 1, 20) <= 0) continue;
    const ssize_t n = read(from, in.data(), in.size());
    if (n <= 0) {
      // Nothing, or a device end that no one holds open for a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    out.clear();
    for (ssize_t i = 0; i < n; ++i) {
      ++counts_.relayed;
      if (cut_) {
        ++counts_.dropped;
        continue;
      }
      uint8_t byte = in[static_cast<size_t>(i)];
      if (perBillion(random) < damagePerBillion_) {
        if (random() & 1) {
          ++counts_.dropped;
          continue;
        }
        byte = static_cast<uint8_t>(byte ^ change(random));
        ++counts_.changed;
      }
      out.push_back(byte);
    }
    if (options_.speed == 0) {
      WriteAll(to, out.data(), out.size(), stop_);
      continue;
    }
    // At most a millisecond's bytes at a time, each slice when the line is free for it.
    const size_t slice = std::max<size_t>(1, options_.speed / 10 / 1000);
    for (size_t at = 0; at < out.size() && !stop_; at += slice) {
      const size_t count = std::min(slice, out.size() - at);
      lineFree = std::max(lineFree, Clock::now());
      std::this_thread::sleep_until(lineFree);
      WriteAll(to, out.data() + at, count, stop_);
      lineFree += std::chrono::microseconds(count * 10 * 1000000 / options_.speed);
    }
  }
}

}  // namespace hotsync::serial::testing
