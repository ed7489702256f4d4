#include "hotsync/netsync/opening.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "hotsync/netsync/link.h"
#include "hotsync/netsync/memory_pipe.h"
#include "hotsync/netsync/session_recording.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;
using namespace std::chrono_literals;

// Two seconds bound the waits of tests that expect a reply, so a broken exchange fails instead of
// hanging; the tests that expect a timeout use 30 ms.
const LinkOptions kQuick{std::chrono::milliseconds(2000), kMaxPayloadSize};

// The first five chunks of a recording are the opening exchange in order: 0, 2 and 4 come from the
// handheld, 1 and 3 from the desktop. The tests below index them on that basis.
std::vector<RecordedChunk> LoadSession(const std::string& name) {
  std::ifstream file(std::string(VORNSYNC_SOURCE_DIR) + "/tests/data/handheld-sessions/" + name,
                     std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<RecordedChunk> chunks;
  EXPECT_TRUE(ParseSessionRecording(text.str(), &chunks).ok()) << name;
  return chunks;
}

// The two ends of a pipe: the desktop's and the handheld's.
struct PipeEnds {
  PipeEnds() {
    auto pipe = MakeMemoryPipe();
    desktop_ = std::move(pipe.first);
    handheld_ = std::move(pipe.second);
  }
  // Reads size bytes of what the desktop sent.
  Bytes SentByDesktop(size_t size) {
    // Read at the handheld's end, which is where the desktop's bytes arrive. If fewer than size
    // bytes come, the read fails after two seconds.
    Bytes bytes(size);
    EXPECT_TRUE(handheld_->ReadExactly(bytes.data(), size, DeadlineIn(2s)).ok());
    return bytes;
  }

  std::unique_ptr<Transport> desktop_;
  std::unique_ptr<Transport> handheld_;
};

// gtest builds a new fixture for each test, so each starts on an unused pipe. PipeEnds is a type
// of its own so that loops can also make one without a fixture.
class PipeTest : public testing::Test, public PipeEnds {};

using LinkTest = PipeTest;

TEST_F(LinkTest, RequestsAreNumberedAndAnswersCarryTheirNumber) {
  DesktopLink desktop(desktop_.get(), kQuick);
  HandheldLink handheld(handheld_.get(), kQuick);
  // The handheld needs its own thread because Exchange does not return until the answer has come.
  std::thread side([&] {
    for (int i = 0; i < 3; ++i) {
      Bytes request;
      ASSERT_TRUE(handheld.ReceiveRequest(&request).ok());
      EXPECT_EQ(handheld.requestTransactionId(), i + 1);
      request.push_back(0xEE);
      ASSERT_TRUE(handheld.SendAnswer(request).ok());
    }
  });
  for (uint8_t i = 1; i <= 3; ++i) {
    Bytes answer;
    ASSERT_TRUE(desktop.Exchange({i}, &answer).ok());
    // Request {2}, for example, comes back as {2, 0xEE}: the added byte shows that the answer was
    // made from this very request.
    EXPECT_EQ(answer, (Bytes{i, 0xEE}));
    EXPECT_EQ(desktop.lastTransactionId(), i);
  }
  side.join();
}

TEST_F(LinkTest, RefusesAnAnswerUnderAnotherNumber) {
  DesktopLink desktop(desktop_.get(), kQuick);
  std::thread side([&] {
    // The packets are handled without a HandheldLink, which would put the request's own number on
    // the answer; here the first request has number 1 and the answer claims 2.
    Packet request;
    ASSERT_TRUE(ReadPacket(handheld_.get(), DeadlineIn(2s), kMaxPayloadSize, &request).ok());
    ASSERT_TRUE(WritePacket(handheld_.get(), {2, {0x90}}, DeadlineIn(2s)).ok());
  });
  Bytes answer;
  const Status status = desktop.Exchange({0x10, 0x00}, &answer);
  // Joined before the checks, because destroying a thread that is still joinable ends the program.
  side.join();
  EXPECT_TRUE(status.IsCorrupt()) << status.message();
  EXPECT_NE(status.message().find("transaction 2"), std::string::npos) << status.message();
}

TEST_F(LinkTest, HandheldAnswersOnlyARequestAndOnlyOnce) {
  HandheldLink handheld(handheld_.get(), kQuick);
  // No request has been received yet, so there is no number an answer could carry. Receiving 0x42
  // allows one answer, and sending it uses that permission up.
  EXPECT_EQ(handheld.SendAnswer({1}).code(), Status::Code::kInvalid);
  ASSERT_TRUE(WritePacket(desktop_.get(), {0x42, {0x2F, 0x00}}, DeadlineIn(1s)).ok());
  Bytes request;
  ASSERT_TRUE(handheld.ReceiveRequest(&request).ok());
  ASSERT_TRUE(handheld.SendAnswer({0xAF, 0, 0, 0}).ok());
  EXPECT_EQ(handheld.SendAnswer({0xAF, 0, 0, 0}).code(), Status::Code::kInvalid);
  Packet answer;
  ASSERT_TRUE(ReadPacket(desktop_.get(), DeadlineIn(1s), kMaxPayloadSize, &answer).ok());
  EXPECT_EQ(answer.transactionId, 0x42);
}

// Nobody serves the handheld's end, so the request is written but the wait for its answer runs
// out.
TEST_F(LinkTest, TimesOutWhenNoAnswerComes) {
  DesktopLink desktop(desktop_.get(), {std::chrono::milliseconds(30), kMaxPayloadSize});
  Bytes answer;
  const Status status = desktop.Exchange({0x2E, 0x00}, &answer);
  EXPECT_NE(status.message().find("timed out"), std::string::npos) << status.message();
}

TEST(OpeningStatementTest, EncodesKindCountAndWideArguments) {
  OpeningStatement statement;
  statement.kind = 0x12;
  statement.reserved = {0, 0, 0, 0, 0, 7};
  statement.arguments = {{0x20, {0xAA, 0xBB}}, {0x21, {}}};
  const Bytes bytes = EncodeOpeningStatement(statement);
  EXPECT_EQ(bytes, (Bytes{0x12, 2, 0, 0,    0,    0,    0,    7, 0x00, 0x20, 0,
                          0,    0, 2, 0xAA, 0xBB, 0x00, 0x21, 0, 0,    0,    0}));
  OpeningStatement back;
  ASSERT_TRUE(DecodeOpeningStatement(bytes.data(), bytes.size(), &back).ok());
  EXPECT_EQ(back, statement);
}

// Each case breaks one length: 7 of the 8 head bytes, a count of 1 with no argument, 4 of the 6
// bytes of an argument's head, a size of 3 with 2 bytes left, the largest 32-bit size with none
// left, and one byte too many.
TEST(OpeningStatementTest, RefusesMalformedStatements) {
  const struct {
    const char* name;
    Bytes bytes;
  } kCases[] = {
      {"short head", {0x93, 0, 0, 0, 0, 0, 0}},
      {"missing argument", {0x92, 1, 0, 0, 0, 0, 0, 0}},
      {"short argument head", {0x92, 1, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0, 0}},
      {"argument past the end", {0x92, 1, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0, 0, 0, 3, 1, 2}},
      {"huge argument", {0x92, 1, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"bytes after", {0x93, 0, 0, 0, 0, 0, 0, 0, 0x00}},
  };
  for (const auto& c : kCases) {
    OpeningStatement statement;
    const Status status = DecodeOpeningStatement(c.bytes.data(), c.bytes.size(), &statement);
    EXPECT_TRUE(status.IsCorrupt()) << c.name << ": " << status.message();
  }
}

using OpeningTest = PipeTest;

TEST_F(OpeningTest, BothSidesOpenEachOther) {
  DesktopLink desktop(desktop_.get(), kQuick);
  HandheldLink handheld(handheld_.get(), kQuick);
  Status handheldStatus;
  std::thread side([&] {
    handheldStatus = OpenAsHandheld(&handheld);
    // The first Desktop Link request follows, under the next number.
    Bytes request;
    // Each step runs only if the one before it succeeded, so the status that the main thread
    // checks after the join is that of the first failure.
    if (handheldStatus.ok()) handheldStatus = handheld.ReceiveRequest(&request);
    if (handheldStatus.ok()) handheldStatus = handheld.SendAnswer({0xAE, 0, 0, 0});
    EXPECT_EQ(request, (Bytes{0x2E, 0x00}));
    // The offer and the confirmation used numbers 1 and 2.
    EXPECT_EQ(handheld.requestTransactionId(), 3);
  });
  const Status status = OpenAsDesktop(&desktop);
  EXPECT_TRUE(status.ok()) << status.message();
  Bytes answer;
  // EXPECT and not ASSERT up to the join: a failed ASSERT would return at once and destroy the
  // running thread.
  EXPECT_TRUE(desktop.Exchange({0x2E, 0x00}, &answer).ok());
  side.join();
  EXPECT_TRUE(handheldStatus.ok()) << handheldStatus.message();
  EXPECT_EQ(answer, (Bytes{0xAE, 0, 0, 0}));
}

// Our desktop against a recorded handheld: it sends the recorded desktop's bytes.
TEST_F(OpeningTest, DesktopSendsWhatTheRecordedDesktopSent) {
  for (const char* name : {"no-op.json", "create-delete-db.json"}) {
    SCOPED_TRACE(name);
    PipeEnds fresh;
    const std::vector<RecordedChunk> chunks = LoadSession(name);
    // The hello, the acceptance and the ready statement are all written ahead; the desktop takes
    // one at each step, so no second thread is needed.
    for (int i : {0, 2, 4}) {
      ASSERT_TRUE(fresh.handheld_->WriteAll(chunks[i].data.data(), chunks[i].data.size(), {}).ok());
    }
    DesktopLink desktop(fresh.desktop_.get(), kQuick);
    const Status status = OpenAsDesktop(&desktop);
    ASSERT_TRUE(status.ok()) << status.message();
    // Whole packets are compared, so the header with its transaction number has to match as well
    // as the statement.
    EXPECT_EQ(fresh.SentByDesktop(chunks[1].data.size()), chunks[1].data);
    EXPECT_EQ(fresh.SentByDesktop(chunks[3].data.size()), chunks[3].data);
  }
}

// Our handheld against a recorded desktop: its packets are the ones a handheld sends.
TEST_F(OpeningTest, HandheldAnswersARecordedDesktop) {
  const std::vector<RecordedChunk> chunks = LoadSession("device-info.json");
  ASSERT_TRUE(desktop_->WriteAll(chunks[1].data.data(), chunks[1].data.size(), {}).ok());
  ASSERT_TRUE(desktop_->WriteAll(chunks[3].data.data(), chunks[3].data.size(), {}).ok());
  HandheldLink handheld(handheld_.get(), kQuick);
  const Status status = OpenAsHandheld(&handheld);
  ASSERT_TRUE(status.ok()) << status.message();
  const uint8_t kinds[3] = {kOpeningHello, kOpeningAcceptance, kOpeningReady};
  const uint8_t ids[3] = {0xFF, 1, 2};
  for (int i = 0; i < 3; ++i) {
    Packet packet;
    ASSERT_TRUE(ReadPacket(desktop_.get(), DeadlineIn(1s), kMaxPayloadSize, &packet).ok());
    EXPECT_EQ(packet.transactionId, ids[i]);
    // Payloads are compared by size and kind, not byte by byte. Packet i of the handheld is chunk
    // 2 * i, whose recorded bytes include the 6-byte header.
    EXPECT_EQ(packet.payload.size(), chunks[2 * i].data.size() - kPacketHeaderSize);
    OpeningStatement statement;
    ASSERT_TRUE(
        DecodeOpeningStatement(packet.payload.data(), packet.payload.size(), &statement).ok());
    EXPECT_EQ(statement.kind, kinds[i]);
  }
}

// The first case has a proper hello under the wrong number, the second the right number with
// another statement, the third a payload too short for a statement. The expected words show that
// each is refused for its own reason.
TEST_F(OpeningTest, DesktopRefusesStatementsOutOfOrder) {
  const struct {
    const char* name;
    Packet first;
    const char* expected;
  } kCases[] = {
      {"not the hello's number", {0x01, EncodeOpeningStatement(HandheldHello())}, "transaction"},
      {"not a hello", {0xFF, EncodeOpeningStatement(HandheldReady())}, "kind 0x93"},
      {"not a statement", {0xFF, {0x90, 0x01}}, "hello"},
  };
  for (const auto& c : kCases) {
    PipeEnds fresh;
    ASSERT_TRUE(WritePacket(fresh.handheld_.get(), c.first, DeadlineIn(1s)).ok());
    DesktopLink desktop(fresh.desktop_.get(), kQuick);
    const Status status = OpenAsDesktop(&desktop);
    EXPECT_TRUE(status.IsCorrupt()) << c.name << ": " << status.message();
    EXPECT_NE(status.message().find(c.expected), std::string::npos)
        << c.name << ": " << status.message();
  }
}

// Number 1 is the one the offer would have, so the refusal comes from the statement's kind and not
// from its number.
TEST_F(OpeningTest, HandheldRefusesADesktopThatSkipsTheOffer) {
  ASSERT_TRUE(
      WritePacket(desktop_.get(), {1, EncodeOpeningStatement(DesktopConfirmation())}, {}).ok());
  HandheldLink handheld(handheld_.get(), kQuick);
  const Status status = OpenAsHandheld(&handheld);
  EXPECT_TRUE(status.IsCorrupt()) << status.message();
  EXPECT_NE(status.message().find("offer"), std::string::npos) << status.message();
}

TEST_F(OpeningTest, DesktopGivesUpWhenTheHandheldSaysNothing) {
  DesktopLink desktop(desktop_.get(), {std::chrono::milliseconds(30), kMaxPayloadSize});
  const Status status = OpenAsDesktop(&desktop);
  EXPECT_NE(status.message().find("timed out"), std::string::npos) << status.message();
}

}  // namespace
}  // namespace hotsync::netsync
