// A handheld played from an image over a serial line, for the interoperability test with an
// independent desktop (tests/scripts/pilot_link_serial_test.sh): it makes a serial line of two
// pseudo-terminals (hotsync/serial/testing/pty_line.h), writes the path of the desktop's end
// into DEVICE_FILE for the desktop to open, and answers the desktop's requests over the serial
// stack (SerialHandheldLink) with the played handheld's answers from the image, until the
// desktop ends the synchronization.
//
//   serial_handheld_tool IMAGE_DIR DEVICE_FILE [--speed N] [--damage RATE] [--timeout S]
//
// Prints one line of what the session did; exits 0 when the desktop ended the synchronization,
// 1 otherwise, 2 for a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "hotsync/netsync/played_handheld.h"
#include "hotsync/serial/serial_link.h"
#include "hotsync/serial/serial_port_transport.h"
#include "hotsync/store/image_store.h"
#include "tests/support/pty_line.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: serial_handheld_tool IMAGE_DIR DEVICE_FILE [--speed N] [--damage RATE] "
               "[--timeout S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string image = argv[1];
  const std::string deviceFile = argv[2];
  hotsync::serial::testing::PtyLineOptions lineOptions;
  hotsync::serial::SerialLinkOptions options;
  int timeoutSeconds = 60;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--speed") == 0) {
      options.maxSpeed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (std::strcmp(argv[i], "--damage") == 0) {
      lineOptions.damageRate = std::strtod(argv[i + 1], nullptr);
    } else if (std::strcmp(argv[i], "--timeout") == 0) {
      timeoutSeconds = std::atoi(argv[i + 1]);
    } else {
      return Usage();
    }
  }
  // A damaged line needs more sends of a fragment than a clean one.
  if (lineOptions.damageRate > 0) options.padp.maxSends = 40;

  std::unique_ptr<hotsync::store::ImageStore> store;
  vornsync::Status status = hotsync::store::ImageStore::Open(image, &store);
  if (!status.ok()) {
    std::fprintf(stderr, "serial_handheld_tool: %s\n", status.message().c_str());
    return 1;
  }
  std::string error;
  std::unique_ptr<hotsync::serial::testing::PtyLine> line =
      hotsync::serial::testing::PtyLine::Open(lineOptions, &error);
  if (line == nullptr) {
    std::fprintf(stderr, "serial_handheld_tool: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<hotsync::serial::SerialPortTransport> port;
  status = hotsync::serial::OpenSerialTransport(line->handheldDevice(), &port);
  if (!status.ok()) {
    std::fprintf(stderr, "serial_handheld_tool: %s\n", status.message().c_str());
    return 1;
  }
  {
    const std::string partial = deviceFile + ".part";
    std::ofstream(partial) << line->desktopDevice() << "\n";
    std::rename(partial.c_str(), deviceFile.c_str());
  }

  hotsync::netsync::PlayedHandheldOptions playOptions;
  playOptions.requestTimeout = std::chrono::seconds(timeoutSeconds);
  hotsync::netsync::PlayedHandheld handheld(store.get(), playOptions);
  status = handheld.LoadUser();
  hotsync::serial::SerialHandheldLink link(port.get(), port.get(), options);
  if (status.ok()) {
    status = link.Open(hotsync::serial::Clock::now() + std::chrono::seconds(timeoutSeconds));
  }
  while (status.ok() && !handheld.ended()) {
    hotsync::serial::Bytes request;
    status = link.ReceiveRequest(
        hotsync::serial::Clock::now() + std::chrono::seconds(timeoutSeconds), &request);
    if (!status.ok()) break;
    hotsync::serial::Bytes answer;
    std::string why;
    if (!handheld.AnswerBytes(request, &answer, &why)) {
      status = vornsync::Status::Corrupt("the desktop sent " + why);
      break;
    }
    status = link.SendAnswer(answer);
  }
  if (!status.ok()) handheld.Abandon();
  const hotsync::serial::SerialLinkCounts counts = link.counts();
  std::printf(
      "serial_handheld_tool: %s after %zu requests; wake-up %u, init flags 0x%02x at %u "
      "bits per second, long form %s; %llu fragments sent again, %llu bytes damaged or "
      "lost on the line\n",
      status.ok() ? "the desktop ended the synchronization" : status.message().c_str(),
      handheld.report().requests, link.wakeUp().speed, link.init().flags, link.speed(),
      (link.wakeUp().flags & link.init().flags & 0x10) ? "taken" : "not taken",
      static_cast<unsigned long long>(counts.padp.fragmentsResent),
      static_cast<unsigned long long>(line->counts().changed) + line->counts().dropped);
  return status.ok() ? 0 : 1;
}
