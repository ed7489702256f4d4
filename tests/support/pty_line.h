// Serial lines for the tests, made of pseudo-terminals: a pair whose device end a serial port
// opens, and a line of two pairs joined by a relay thread for each direction, which can damage
// or drop bytes at a seeded rate, pace them to a speed, or cut the line. What is written to one
// line end's device is read from the other's.
#ifndef VORNSYNC_TESTS_SUPPORT_PTY_LINE_H_
#define VORNSYNC_TESTS_SUPPORT_PTY_LINE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace hotsync::serial::testing {

// A pseudo-terminal: the controlling end (master) and the device (devicePath), kept open here
// too (device) so that the pair lives while serial ports open and close the device.
struct PseudoTerminal {
  int master = -1;
  int device = -1;
  std::string devicePath;

  PseudoTerminal() = default;
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal();
  void CloseMaster();
};

// A new pair, its device in raw mode; false with *error otherwise.
bool OpenPseudoTerminal(PseudoTerminal* pty, std::string* error);

struct PtyLineOptions {
  // Bytes a second on the line are speed / 10 (a start bit, eight bits, a stop bit); 0 relays
  // them as fast as they come.
  uint32_t speed = 0;
  // The share of bytes damaged on the way: half of them changed, half dropped.
  double damageRate = 0;
  uint64_t seed = 1;
};

class PtyLine {
 public:
  struct Counts {
    std::atomic<uint64_t> relayed{0};
    std::atomic<uint64_t> changed{0};
    std::atomic<uint64_t> dropped{0};
  };

  // The line, relaying already; null with *error when the pseudo-terminals cannot be made.
  static std::unique_ptr<PtyLine> Open(PtyLineOptions options, std::string* error);
  ~PtyLine();

  const std::string& desktopDevice() const { return desktop_.devicePath; }
  const std::string& handheldDevice() const { return handheld_.devicePath; }
  // A cut line drops every byte in both directions.
  void Cut(bool cut) { cut_ = cut; }
  // Bytes damaged from now on, at this rate.
  void SetDamageRate(double rate);
  const Counts& counts() const { return counts_; }

 private:
  explicit PtyLine(PtyLineOptions options) : options_(options) {}
  void Relay(int from, int to, uint64_t seed);

  PtyLineOptions options_;
  PseudoTerminal desktop_;
  PseudoTerminal handheld_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::atomic<uint32_t> damagePerBillion_{0};
  Counts counts_;
  std::thread toHandheld_;
  std::thread toDesktop_;
};

}  // namespace hotsync::serial::testing

#endif  // VORNSYNC_TESTS_SUPPORT_PTY_LINE_H_
