// Serial link benchmark: Desktop Link-sized exchanges between our desktop and handheld links
// over two serial ports (pseudo-terminals joined by a relay that paces the bytes to a line's
// speed, hotsync/serial/testing/pty_line.h), with the bytes on the wire per message beside the
// payload.
//
//   build/bench/serial_link_benchmark [--exchanges N] [--speeds 0,38400,115200]
//
// For each speed (0: relayed at once) and each kind of exchange (a small request with a small
// answer, like a record read; a record of 4 KiB written; a record of 4 KiB read), it prints the
// round trips a second, the payload of both messages, the bytes both sides put on the wire
// for them (frames, PADP headers and acknowledgements) and their ratio, and the share of the
// line's capacity the payload used. At a paced speed a round trip is bounded below by the
// line time of the two messages and their two acknowledgements: the figures show how close it
// comes. Timing belongs here, never in a test. Run it on a quiet machine.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hotsync/serial/serial_link.h"
#include "hotsync/serial/serial_port_transport.h"
#include "tests/support/pty_line.h"

namespace {

using hotsync::serial::Bytes;
using hotsync::serial::SerialDesktopLink;
using hotsync::serial::SerialHandheldLink;
using hotsync::serial::SerialLinkCounts;
using hotsync::serial::SerialLinkOptions;
using hotsync::serial::SerialPortTransport;
using Seconds = std::chrono::duration<double>;

struct Kind {
  const char* name;
  size_t request;
  size_t answer;
};

struct Figures {
  double seconds = 0;
  uint64_t wireBytes = 0;
  uint64_t resent = 0;
};

bool Run(uint32_t speed, const Kind& kind, int exchanges, Figures* figures) {
  hotsync::serial::testing::PtyLineOptions lineOptions;
  lineOptions.speed = speed;
  std::string error;
  std::unique_ptr<hotsync::serial::testing::PtyLine> line =
      hotsync::serial::testing::PtyLine::Open(lineOptions, &error);
  if (line == nullptr) {
    std::fprintf(stderr, "serial_link_benchmark: %s\n", error.c_str());
    return false;
  }
  SerialLinkOptions options;
  options.padp.ackTimeout = std::chrono::milliseconds(500);
  // The relay's speed is the line's: both sides switch to it (or keep 115200 unpaced).
  options.maxSpeed = speed == 0 ? 115200 : speed;
  SerialLinkCounts handheldCounts;
  uint64_t handheldOpening = 0;  // the bytes of its wake-up and acknowledgement of the init
  std::thread handheld([&] {
    std::unique_ptr<SerialPortTransport> port;
    if (!hotsync::serial::OpenSerialTransport(line->handheldDevice(), &port).ok()) return;
    SerialHandheldLink link(port.get(), speed == 0 ? nullptr : port.get(), options);
    if (!link.Open(hotsync::serial::Clock::now() + std::chrono::seconds(20)).ok()) return;
    handheldOpening = link.counts().line.bytesSent;
    const Bytes answer(kind.answer, 0x5A);
    for (int i = 0; i < exchanges; ++i) {
      Bytes request;
      if (!link.ReceiveRequest(&request).ok() || !link.SendAnswer(answer).ok()) break;
    }
    handheldCounts = link.counts();
  });
  std::unique_ptr<SerialPortTransport> port;
  vornsync::Status status = hotsync::serial::OpenSerialTransport(line->desktopDevice(), &port);
  SerialLinkCounts desktopCounts;
  if (status.ok()) {
    SerialDesktopLink link(port.get(), speed == 0 ? nullptr : port.get(), options);
    status = link.Open(hotsync::serial::Clock::now() + std::chrono::seconds(20));
    const SerialLinkCounts opened = link.counts();
    const Bytes request(kind.request, 0xA5);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; status.ok() && i < exchanges; ++i) {
      Bytes answer;
      status = link.Exchange(request, &answer);
    }
    figures->seconds = Seconds(std::chrono::steady_clock::now() - started).count();
    desktopCounts = link.counts();
    // The opening's bytes are left out: what the exchanges alone put on the wire.
    figures->wireBytes = desktopCounts.line.bytesSent - opened.line.bytesSent;
  }
  handheld.join();
  if (!status.ok()) {
    std::fprintf(stderr, "serial_link_benchmark: %s\n", status.message().c_str());
    return false;
  }
  figures->wireBytes += handheldCounts.line.bytesSent - handheldOpening;
  figures->resent = desktopCounts.padp.fragmentsResent + handheldCounts.padp.fragmentsResent;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int exchanges = 200;
  std::vector<uint32_t> speeds = {0, 38400, 115200};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--exchanges") == 0) {
      exchanges = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--speeds") == 0) {
      speeds.clear();
      std::stringstream list(argv[i + 1]);
      std::string item;
      while (std::getline(list, item, ','))
        speeds.push_back(static_cast<uint32_t>(std::stoul(item)));
    } else {
      std::fprintf(stderr, "usage: serial_link_benchmark [--exchanges N] [--speeds A,B,...]\n");
      return 2;
    }
  }
  const Kind kinds[] = {{"small request, small answer", 10, 40},
                        {"4 KiB written", 4096 + 20, 8},
                        {"4 KiB read", 12, 4096 + 20}};
  std::printf("%-8s %-28s %10s %10s %10s %8s %9s %7s\n", "speed", "exchange", "trips/s", "payload",
              "on wire", "ratio", "of line", "resent");
  for (uint32_t speed : speeds) {
    for (const Kind& kind : kinds) {
      // A slow line gets fewer exchanges of the large kinds.
      const int n = speed != 0 && kind.request + kind.answer > 1000
                        ? std::max(5, exchanges * static_cast<int>(speed / 115200 + 1) / 20)
                        : exchanges;
      Figures figures;
      if (!Run(speed, kind, n, &figures)) return 1;
      const double payload = static_cast<double>(kind.request + kind.answer);
      const double perTrip = static_cast<double>(figures.wireBytes) / n;
      const double lineShare =
          speed == 0 ? 0 : payload * n / figures.seconds / (speed / 10.0) * 100.0;
      std::printf("%-8u %-28s %10.1f %10.0f %10.0f %8.3f %8.1f%% %7llu\n", speed, kind.name,
                  n / figures.seconds, payload, perTrip, perTrip / payload, lineShare,
                  static_cast<unsigned long long>(figures.resent));
    }
  }
  return 0;
}
