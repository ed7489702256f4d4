// The serial links over real serial ports: pseudo-terminals opened by the platform's serial
// port, joined by a relay that can damage and drop bytes and pace them to a line's speed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hotsync/serial/serial_link.h"
#include "hotsync/serial/serial_port_transport.h"
#include "tests/support/pty_line.h"

namespace hotsync::serial {
namespace {

using std::chrono::milliseconds;
using testing::PtyLine;
using testing::PtyLineOptions;
using vornsync::Status;

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 151) ^ (i >> 9) ^ seed);
  return bytes;
}

// The handheld's answer: another size than the request's, so that both directions carry all
// sizes.
Bytes AnswerTo(const Bytes& request) {
  const size_t size = request.size() == 1 ? 65536 : request.size() == 65536 ? 1 : request.size();
  Bytes answer = Pattern(size, static_cast<uint8_t>(request.size()));
  if (!answer.empty() && !request.empty()) answer[0] = request[0];
  return answer;
}

std::vector<Bytes> AllSizes() {
  std::vector<Bytes> requests;
  uint8_t seed = 1;
  for (size_t size : {1, 2, 10, 100, 255, 256, 1000, 1023, 1024, 1025, 2047, 2048, 4097, 10000,
                      32768, 65535, 65536, 20}) {
    requests.push_back(Pattern(size, seed++));
  }
  return requests;
}

struct Result {
  Status desktop;
  Status handheld;
  std::vector<Bytes> answers;
  std::vector<Bytes> requests;
  uint32_t desktopSpeed = 0;
  uint32_t handheldSpeed = 0;
  SerialLinkCounts desktopCounts;
  SerialLinkCounts handheldCounts;
};

// A session over the line: the desktop opens its device end, the handheld the other, each
// through the platform's serial port; the handheld answers every request with AnswerTo. With
// switchSpeed the links switch their ports' speed at the opening and count the time bytes take
// at it; without, they leave it and count none (as over TCP), which suits a relay that passes
// bytes at once.
Result RunOverLine(PtyLine* line, const std::vector<Bytes>& requests, SerialLinkOptions options,
                   uint32_t desktopMost = kCmpDefaultMaxSpeed, bool switchSpeed = true) {
  Result result;
  std::thread handheld([&] {
    std::unique_ptr<SerialPortTransport> port;
    result.handheld = OpenSerialTransport(line->handheldDevice(), &port);
    if (!result.handheld.ok()) return;
    SerialHandheldLink link(port.get(), switchSpeed ? port.get() : nullptr, options);
    result.handheld = link.Open(netsync::DeadlineIn(milliseconds(20000)));
    for (size_t i = 0; result.handheld.ok() && i < requests.size(); ++i) {
      Bytes request;
      result.handheld = link.ReceiveRequest(&request);
      if (!result.handheld.ok()) break;
      result.requests.push_back(request);
      result.handheld = link.SendAnswer(AnswerTo(request));
    }
    result.handheldSpeed = port->port()->speed();
    result.handheldCounts = link.counts();
    // The desktop's acknowledgement of the last answer may be lost; the desktop has it.
    std::this_thread::sleep_for(milliseconds(50));
  });
  std::unique_ptr<SerialPortTransport> port;
  result.desktop = OpenSerialTransport(line->desktopDevice(), &port);
  if (result.desktop.ok()) {
    SerialLinkOptions desktopOptions = options;
    desktopOptions.maxSpeed = desktopMost;
    SerialDesktopLink link(port.get(), switchSpeed ? port.get() : nullptr, desktopOptions);
    result.desktop = link.Open(netsync::DeadlineIn(milliseconds(20000)));
    for (size_t i = 0; result.desktop.ok() && i < requests.size(); ++i) {
      Bytes answer;
      result.desktop = link.Exchange(requests[i], &answer);
      result.answers.push_back(answer);
    }
    result.desktopSpeed = port->port()->speed();
    result.desktopCounts = link.counts();
  }
  handheld.join();
  return result;
}

std::unique_ptr<PtyLine> OpenLine(PtyLineOptions options) {
  std::string error;
  std::unique_ptr<PtyLine> line = PtyLine::Open(options, &error);
  EXPECT_NE(line, nullptr) << error;
  return line;
}

SerialLinkOptions Options(milliseconds ackTimeout) {
  SerialLinkOptions options;
  options.padp.ackTimeout = ackTimeout;
  options.timeout = milliseconds(10000);
  return options;
}

void ExpectTheSameMessages(const Result& result, const std::vector<Bytes>& requests) {
  ASSERT_TRUE(result.desktop.ok())
      << result.desktop.message() << "; the handheld: " << result.handheld.message();
  ASSERT_EQ(result.answers.size(), requests.size());
  ASSERT_EQ(result.requests.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(result.requests[i], requests[i]) << "request " << i;
    EXPECT_EQ(result.answers[i], AnswerTo(requests[i])) << "answer " << i;
  }
}

TEST(PtyLinkTest, ExchangesMessagesOfAllSizesOverSerialPorts) {
  std::unique_ptr<PtyLine> line = OpenLine({});
  ASSERT_NE(line, nullptr);
  const std::vector<Bytes> requests = AllSizes();
  const Result result = RunOverLine(line.get(), requests, Options(milliseconds(500)));
  ExpectTheSameMessages(result, requests);
  EXPECT_TRUE(result.handheld.ok()) << result.handheld.message();
  // Both ports were switched to the speed chosen at the opening.
  EXPECT_EQ(result.desktopSpeed, 115200u);
  EXPECT_EQ(result.handheldSpeed, 115200u);
  EXPECT_EQ(line->counts().dropped, 0u);
}

// One byte in a thousand changed or lost: two fragments of 1,024 bytes in three are hit, so a
// fragment may need many sends. The senders here may send one 40 times (0.65^40 is 3e-8) and
// wait 30 ms for each acknowledgement, the line's time left out (the relay passes bytes at
// once); the messages are those of the clean line from 2 to 10,000 bytes, and one of 64 KiB
// in the long form (answered with one byte).
TEST(PtyLinkTest, ANoisyLineGivesTheSameMessages) {
  PtyLineOptions lineOptions;
  lineOptions.damageRate = 0.001;
  lineOptions.seed = 20260104;
  std::unique_ptr<PtyLine> line = OpenLine(lineOptions);
  ASSERT_NE(line, nullptr);
  std::vector<Bytes> requests;
  for (const Bytes& request : AllSizes()) {
    if (request.size() >= 2 && request.size() <= 10000) requests.push_back(request);
  }
  requests.push_back(Pattern(65536, 99));
  SerialLinkOptions options = Options(milliseconds(30));
  options.padp.maxSends = 40;
  const Result result =
      RunOverLine(line.get(), requests, options, kCmpDefaultMaxSpeed, /*switchSpeed=*/false);
  ExpectTheSameMessages(result, requests);
  EXPECT_GT(line->counts().changed + line->counts().dropped, 20u);
  const uint64_t sentAgain =
      result.desktopCounts.padp.fragmentsResent + result.handheldCounts.padp.fragmentsResent;
  EXPECT_GT(sentAgain, 0u);
  EXPECT_GT(result.desktopCounts.decoded.badCrcs + result.desktopCounts.decoded.badChecksums +
                result.handheldCounts.decoded.badCrcs + result.handheldCounts.decoded.badChecksums,
            0u);
}

// At 38400 bits per second a fragment of 1,024 bytes takes 270 ms on the line, more than the
// 200 ms a sender waits for its acknowledgement: the wait counts the line's time too, or every
// large fragment would be sent again. (The wait leaves room for a busy machine, whose relay
// threads may lag behind the line's pace.)
TEST(PtyLinkTest, TheWaitForAnAcknowledgementCountsTheTimeOnTheLine) {
  PtyLineOptions lineOptions;
  lineOptions.speed = 38400;
  std::unique_ptr<PtyLine> line = OpenLine(lineOptions);
  ASSERT_NE(line, nullptr);
  const std::vector<Bytes> requests = {Pattern(3000, 1), Pattern(20, 2)};
  const Result result = RunOverLine(line.get(), requests, Options(milliseconds(200)), 38400);
  ExpectTheSameMessages(result, requests);
  EXPECT_EQ(result.desktopSpeed, 38400u);
  EXPECT_EQ(result.desktopCounts.padp.fragmentsResent, 0u);
  EXPECT_EQ(result.handheldCounts.padp.fragmentsResent, 0u);
}

TEST(PtyLinkTest, ACutLineEndsTheExchangeWithinItsBound) {
  std::unique_ptr<PtyLine> line = OpenLine({});
  ASSERT_NE(line, nullptr);
  SerialLinkOptions options = Options(milliseconds(50));
  options.padp.maxSends = 4;
  std::thread handheld([&] {
    std::unique_ptr<SerialPortTransport> port;
    ASSERT_TRUE(OpenSerialTransport(line->handheldDevice(), &port).ok());
    SerialHandheldLink link(port.get(), port.get(), options);
    ASSERT_TRUE(link.Open(netsync::DeadlineIn(milliseconds(5000))).ok());
    Bytes request;
    const Status status = link.ReceiveRequest(netsync::DeadlineIn(milliseconds(800)), &request);
    EXPECT_EQ(status.code(), Status::Code::kTimedOut);
  });
  std::unique_ptr<SerialPortTransport> port;
  ASSERT_TRUE(OpenSerialTransport(line->desktopDevice(), &port).ok());
  SerialDesktopLink link(port.get(), port.get(), options);
  ASSERT_TRUE(link.Open(netsync::DeadlineIn(milliseconds(5000))).ok());
  line->Cut(true);
  const auto started = Clock::now();
  Bytes answer;
  const Status status = link.Exchange(Pattern(2000, 1), &answer);
  const auto took = Clock::now() - started;
  handheld.join();
  EXPECT_EQ(status.code(), Status::Code::kIoError);
  EXPECT_NE(status.message().find("no acknowledgement"), std::string::npos) << status.message();
  // Four sends of the first fragment, each waiting 50 ms and its time on the line.
  EXPECT_GE(took, 4 * milliseconds(50));
  EXPECT_LT(took, 4 * milliseconds(50) + milliseconds(1000));
}

TEST(PtyLinkTest, NoHandheldEndsTheOpeningAtItsDeadline) {
  std::unique_ptr<PtyLine> line = OpenLine({});
  ASSERT_NE(line, nullptr);
  std::unique_ptr<SerialPortTransport> port;
  ASSERT_TRUE(OpenSerialTransport(line->desktopDevice(), &port).ok());
  SerialDesktopLink link(port.get(), port.get(), Options(milliseconds(50)));
  const auto started = Clock::now();
  const Status status = link.Open(netsync::DeadlineIn(milliseconds(300)));
  const auto took = Clock::now() - started;
  EXPECT_EQ(status.code(), Status::Code::kTimedOut);
  EXPECT_NE(status.message().find("wake-up"), std::string::npos) << status.message();
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(1300));
}

}  // namespace
}  // namespace hotsync::serial
