#include "hotsync/serial/serial_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hotsync/netsync/memory_pipe.h"

namespace hotsync::serial {
namespace {

using std::chrono::milliseconds;
using vornsync::Status;

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131) ^ (i >> 8) ^ seed);
  return bytes;
}

// The handheld's answer to a request in these tests: the request backwards.
Bytes AnswerTo(const Bytes& request) { return Bytes(request.rbegin(), request.rend()); }

// A transport that loses (or damages a byte of) its n-th write, counting from 1.
class LossyTransport : public netsync::Transport {
 public:
  LossyTransport(netsync::Transport* inner, int lose, bool damage)
      : inner_(inner), lose_(lose), damage_(damage) {}

  Status ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) override {
    return inner_->ReadExactly(buffer, size, deadline);
  }
  Status WriteAll(const uint8_t* data, size_t size, Deadline deadline) override {
    if (++writes_ != lose_) return inner_->WriteAll(data, size, deadline);
    if (!damage_) return Status::Ok();
    Bytes damaged(data, data + size);
    damaged[damaged.size() / 2] ^= 0x20;
    return inner_->WriteAll(damaged.data(), damaged.size(), deadline);
  }
  void Close() override { inner_->Close(); }

  int writes() const { return writes_; }

 private:
  netsync::Transport* inner_;
  int lose_;
  bool damage_;
  std::atomic<int> writes_{0};
};

// Records the switches of speed.
class SpeedRecorder : public LineSpeedControl {
 public:
  Status SwitchSpeed(uint32_t bitsPerSecond, Deadline) override {
    speeds.push_back(bitsPerSecond);
    return Status::Ok();
  }
  std::vector<uint32_t> speeds;
};

SerialLinkOptions Options(milliseconds ackTimeout = milliseconds(2000), int maxSends = 10) {
  SerialLinkOptions options;
  options.padp.ackTimeout = ackTimeout;
  options.padp.maxSends = maxSends;
  options.timeout = milliseconds(5000);
  options.speedSettle = milliseconds(0);
  return options;
}

struct Session {
  Status desktopOpen, handheldOpen, handheld;
  std::vector<Bytes> answers;   // as the desktop received them
  std::vector<Bytes> requests;  // as the handheld received them
  std::vector<Status> exchanges;
  SerialLinkCounts desktopCounts, handheldCounts;
};

// Opens a connection over the two transports and exchanges the requests, the handheld
// answering each with AnswerTo.
Session RunSession(netsync::Transport* desktopSide, netsync::Transport* handheldSide,
                   const std::vector<Bytes>& requests, SerialLinkOptions desktopOptions,
                   SerialLinkOptions handheldOptions) {
  Session session;
  std::thread handheld([&] {
    SerialHandheldLink link(handheldSide, nullptr, handheldOptions);
    session.handheldOpen = link.Open(netsync::DeadlineIn(milliseconds(10000)));
    if (!session.handheldOpen.ok()) return;
    for (size_t i = 0; i < requests.size(); ++i) {
      Bytes request;
      session.handheld = link.ReceiveRequest(&request);
      if (!session.handheld.ok()) break;
      session.requests.push_back(request);
      session.handheld = link.SendAnswer(AnswerTo(request));
      if (!session.handheld.ok()) break;
    }
    session.handheldCounts = link.counts();
  });
  SerialDesktopLink link(desktopSide, nullptr, desktopOptions);
  session.desktopOpen = link.Open(netsync::DeadlineIn(milliseconds(10000)));
  if (session.desktopOpen.ok()) {
    for (const Bytes& request : requests) {
      Bytes answer;
      session.exchanges.push_back(link.Exchange(request, &answer));
      session.answers.push_back(answer);
      if (!session.exchanges.back().ok()) {
        desktopSide->Close();  // the handheld waits no longer
        break;
      }
    }
  }
  session.desktopCounts = link.counts();
  handheld.join();
  return session;
}

TEST(SerialLinkTest, ExchangesMessagesOfEverySize) {
  std::vector<Bytes> requests;
  uint8_t seed = 1;
  for (size_t size : {1, 2, 255, 1023, 1024, 1025, 2049, 4096, 65535, 65536, 100000, 300}) {
    requests.push_back(Pattern(size, seed++));
  }
  auto [desktopSide, handheldSide] = netsync::MakeMemoryPipe();
  const Session session =
      RunSession(desktopSide.get(), handheldSide.get(), requests, Options(), Options());
  ASSERT_TRUE(session.desktopOpen.ok()) << session.desktopOpen.message();
  ASSERT_TRUE(session.handheldOpen.ok()) << session.handheldOpen.message();
  ASSERT_EQ(session.answers.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_TRUE(session.exchanges[i].ok()) << session.exchanges[i].message();
    EXPECT_EQ(session.requests[i], requests[i]) << i;
    EXPECT_EQ(session.answers[i], AnswerTo(requests[i])) << i;
  }
  EXPECT_TRUE(session.handheld.ok()) << session.handheld.message();
  // Nothing was sent twice on a line that loses nothing, and each side acknowledged each of
  // the other's fragments once.
  EXPECT_EQ(session.desktopCounts.padp.fragmentsResent, 0u);
  EXPECT_EQ(session.handheldCounts.padp.fragmentsResent, 0u);
  EXPECT_EQ(session.desktopCounts.padp.acksSent, session.handheldCounts.padp.fragmentsSent);
  EXPECT_EQ(session.handheldCounts.padp.acksSent, session.desktopCounts.padp.fragmentsSent);
}

TEST(SerialLinkTest, WithoutTheLongFormMessagesStopAt65535Bytes) {
  SerialLinkOptions handheldOptions = Options();
  handheldOptions.offerLongForm = false;
  auto [desktopSide, handheldSide] = netsync::MakeMemoryPipe();
  const Session session =
      RunSession(desktopSide.get(), handheldSide.get(), {Pattern(65535, 1), Pattern(65536, 2)},
                 Options(), handheldOptions);
  ASSERT_EQ(session.exchanges.size(), 2u);
  EXPECT_TRUE(session.exchanges[0].ok()) << session.exchanges[0].message();
  EXPECT_TRUE(session.exchanges[1].IsTooLarge()) << session.exchanges[1].message();
  EXPECT_EQ(session.requests.size(), 1u);
}

TEST(SerialLinkTest, BothSidesSwitchToTheChosenSpeed) {
  const struct {
    uint32_t desktopMost;
    uint32_t handheldMost;
    std::vector<uint32_t> switches;
  } cases[] = {
      {115200, 115200, {115200}},
      {38400, 115200, {38400}},
      {230400, 57600, {57600}},
      {9600, 115200, {}},  // the speed it has: nothing to switch
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktopMost);
    auto [desktopSide, handheldSide] = netsync::MakeMemoryPipe();
    SpeedRecorder desktopSpeed;
    SpeedRecorder handheldSpeed;
    SerialLinkOptions desktopOptions = Options();
    desktopOptions.maxSpeed = c.desktopMost;
    SerialLinkOptions handheldOptions = Options();
    handheldOptions.maxSpeed = c.handheldMost;
    auto opened = std::async(std::launch::async, [&, side = handheldSide.get()] {
      SerialHandheldLink link(side, &handheldSpeed, handheldOptions);
      const Status status = link.Open(netsync::DeadlineIn(milliseconds(5000)));
      EXPECT_EQ(link.speed(), c.switches.empty() ? 9600 : c.switches[0]);
      return status;
    });
    SerialDesktopLink link(desktopSide.get(), &desktopSpeed, desktopOptions);
    ASSERT_TRUE(link.Open(netsync::DeadlineIn(milliseconds(5000))).ok());
    ASSERT_TRUE(opened.get().ok());
    EXPECT_EQ(desktopSpeed.speeds, c.switches);
    EXPECT_EQ(handheldSpeed.speeds, c.switches);
    EXPECT_EQ(link.wakeUp().speed, c.handheldMost);
    EXPECT_EQ(link.speed(), c.switches.empty() ? 9600 : c.switches[0]);
  }
}

TEST(SerialLinkTest, TheDesktopRefusesAHandheldOfAnotherVersion) {
  auto [desktopSide, handheldSide] = netsync::MakeMemoryPipe();
  auto handheld = std::async(std::launch::async, [side = handheldSide.get()] {
    SlpChannel channel(side);
    PadpEndpoint padp(&channel, PadpRole::kHandheld);
    CmpPacket wakeUp = HandheldWakeUp(115200, true);
    wakeUp.majorVersion = 2;
    Status status = padp.Send(kCmpWakeUpTransactionId, EncodeCmpPacket(wakeUp));
    if (!status.ok()) return CmpPacket{};
    Bytes answer;
    uint8_t id = 0;
    status = padp.Receive(std::nullopt, milliseconds(5000), Deadline::max(), &answer, &id);
    CmpPacket packet;
    if (status.ok()) status = DecodeCmpPacket(answer.data(), answer.size(), &packet);
    EXPECT_TRUE(status.ok()) << status.message();
    return packet;
  });
  SerialDesktopLink link(desktopSide.get(), nullptr, Options());
  const Status status = link.Open(netsync::DeadlineIn(milliseconds(5000)));
  EXPECT_EQ(status.code(), Status::Code::kInvalid);
  EXPECT_NE(status.message().find("version 2.3"), std::string::npos) << status.message();
  const CmpPacket answer = handheld.get();
  EXPECT_EQ(answer.type, kCmpAbort);
  EXPECT_EQ(answer.flags, kCmpAbortVersion);
  Bytes ignored;
  EXPECT_EQ(link.Exchange({0x10, 0x00}, &ignored).code(), Status::Code::kInvalid);
}

TEST(SerialLinkTest, TheHandheldStopsAtTheDesktopsAbort) {
  auto [desktopSide, handheldSide] = netsync::MakeMemoryPipe();
  auto desktop = std::async(std::launch::async, [side = desktopSide.get()] {
    SlpChannel channel(side);
    PadpEndpoint padp(&channel, PadpRole::kDesktop);
    Bytes wakeUp;
    uint8_t id = 0;
    Status status = padp.Receive(std::nullopt, milliseconds(5000), Deadline::max(), &wakeUp, &id);
    if (!status.ok()) return status;
    CmpPacket abort;
    abort.type = kCmpAbort;
    abort.flags = kCmpAbortVersion;
    return padp.Send(id, EncodeCmpPacket(abort));
  });
  SerialHandheldLink link(handheldSide.get(), nullptr, Options());
  const Status status = link.Open(netsync::DeadlineIn(milliseconds(5000)));
  EXPECT_EQ(status.code(), Status::Code::kIoError);
  EXPECT_NE(status.message().find("refused"), std::string::npos) << status.message();
  EXPECT_TRUE(desktop.get().ok());
  Bytes request;
  EXPECT_EQ(link.ReceiveRequest(&request).code(), Status::Code::kInvalid);
  EXPECT_EQ(link.SendAnswer({0x90}).code(), Status::Code::kInvalid);
}

// Every single write of either side lost (or damaged) in turn: the session ends as on a line
// that loses nothing. Only the desktop's acknowledgement of the very last answer has no one to
// send the answer again for: the handheld then gives up on it, after the desktop got it.
TEST(SerialLinkTest, ALostOrDamagedPacketAnywhereIsSentAgain) {
  const std::vector<Bytes> requests = {Pattern(8, 1), Pattern(2500, 2), Pattern(40, 3)};
  const milliseconds ackTimeout(25);
  int desktopWrites = 0;
  int handheldWrites = 0;
  {
    auto [desktopSide, handheldSide] = netsync::MakeMemoryPipe();
    LossyTransport desktop(desktopSide.get(), 0, false);
    LossyTransport handheld(handheldSide.get(), 0, false);
    const Session clean =
        RunSession(&desktop, &handheld, requests, Options(ackTimeout), Options(ackTimeout));
    ASSERT_TRUE(clean.handheld.ok());
    desktopWrites = desktop.writes();
    handheldWrites = handheld.writes();
  }
  for (bool damage : {false, true}) {
    for (int side = 0; side < 2; ++side) {
      const int writes = side == 0 ? desktopWrites : handheldWrites;
      for (int lose = 1; lose <= writes; ++lose) {
        SCOPED_TRACE(std::string(damage ? "damaged" : "lost") + " write " + std::to_string(lose) +
                     " of the " + (side == 0 ? "desktop" : "handheld"));
        auto [desktopSide, handheldSide] = netsync::MakeMemoryPipe();
        LossyTransport desktop(desktopSide.get(), side == 0 ? lose : 0, damage);
        LossyTransport handheld(handheldSide.get(), side == 1 ? lose : 0, damage);
        const Session session =
            RunSession(&desktop, &handheld, requests, Options(ackTimeout), Options(ackTimeout));
        ASSERT_TRUE(session.desktopOpen.ok()) << session.desktopOpen.message();
        ASSERT_EQ(session.exchanges.size(), requests.size());
        for (size_t i = 0; i < requests.size(); ++i) {
          EXPECT_TRUE(session.exchanges[i].ok()) << session.exchanges[i].message();
          EXPECT_EQ(session.answers[i], AnswerTo(requests[i]));
        }
        EXPECT_EQ(session.requests, requests);
        const bool lastAck = side == 0 && lose == writes;
        EXPECT_EQ(session.handheld.ok(), !lastAck) << session.handheld.message();
      }
    }
  }
}

TEST(SerialLinkTest, ADeadLineEndsTheExchangeWithinItsBound) {
  auto [desktopSide, handheldSide] = netsync::MakeMemoryPipe();
  const milliseconds ackTimeout(30);
  const int maxSends = 4;
  std::promise<void> opened;
  std::promise<void> done;
  std::thread handheld([&, side = handheldSide.get()] {
    SerialHandheldLink link(side, nullptr, Options(ackTimeout, maxSends));
    EXPECT_TRUE(link.Open(netsync::DeadlineIn(milliseconds(5000))).ok());
    opened.set_value();
    done.get_future().wait();  // and says nothing more
  });
  SerialDesktopLink link(desktopSide.get(), nullptr, Options(ackTimeout, maxSends));
  ASSERT_TRUE(link.Open(netsync::DeadlineIn(milliseconds(5000))).ok());
  opened.get_future().wait();
  const uint64_t sentBefore = link.counts().padp.fragmentsSent;  // the init
  const auto started = Clock::now();
  Bytes answer;
  const Status status = link.Exchange(Pattern(100, 1), &answer);
  const auto took = Clock::now() - started;
  done.set_value();
  handheld.join();
  EXPECT_EQ(status.code(), Status::Code::kIoError);
  EXPECT_NE(status.message().find("no acknowledgement"), std::string::npos) << status.message();
  EXPECT_GE(took, maxSends * ackTimeout);
  EXPECT_LT(took, maxSends * ackTimeout + milliseconds(1000));
  EXPECT_EQ(link.counts().padp.fragmentsSent - sentBefore, static_cast<uint64_t>(maxSends));
}

// The desktop waits for the handheld until its deadline, however short its wait for an answer.
TEST(SerialLinkTest, TheDesktopWaitsForTheHandheldUntilItsDeadline) {
  auto [desktopSide, handheldSide] = netsync::MakeMemoryPipe();
  SerialLinkOptions options = Options();
  options.timeout = milliseconds(100);
  std::thread handheld([&, side = handheldSide.get()] {
    std::this_thread::sleep_for(milliseconds(400));  // the user presses the button late
    SerialHandheldLink link(side, nullptr, options);
    EXPECT_TRUE(link.Open(netsync::DeadlineIn(milliseconds(5000))).ok());
  });
  SerialDesktopLink link(desktopSide.get(), nullptr, options);
  const Status status = link.Open(netsync::DeadlineIn(milliseconds(5000)));
  handheld.join();
  EXPECT_TRUE(status.ok()) << status.message();
}

TEST(SerialLinkTest, ADesktopThatNeverAnswersEndsTheHandheldsOpening) {
  auto [desktopSide, handheldSide] = netsync::MakeMemoryPipe();
  SerialHandheldLink link(handheldSide.get(), nullptr, Options(milliseconds(30)));
  const auto started = Clock::now();
  const Status status = link.Open(netsync::DeadlineIn(milliseconds(200)));
  const auto took = Clock::now() - started;
  EXPECT_EQ(status.code(), Status::Code::kTimedOut);
  EXPECT_GE(took, milliseconds(200));
  EXPECT_LT(took, milliseconds(1200));
  EXPECT_GE(link.counts().padp.fragmentsSent, 3u) << "the wake-up, again and again";
}

TEST(SerialLinkTest, KeepAliveHoldsTheDesktopWhileTheHandheldWorks) {
  auto [desktopSide, handheldSide] = netsync::MakeMemoryPipe();
  SerialLinkOptions options = Options();
  options.timeout = milliseconds(150);
  std::thread handheld([&, side = handheldSide.get()] {
    SerialHandheldLink link(side, nullptr, options);
    ASSERT_TRUE(link.Open(netsync::DeadlineIn(milliseconds(5000))).ok());
    Bytes request;
    ASSERT_TRUE(link.ReceiveRequest(&request).ok());
    for (int i = 0; i < 6; ++i) {  // 360 ms of work, more than twice the desktop's patience
      std::this_thread::sleep_for(milliseconds(60));
      ASSERT_TRUE(link.KeepAlive().ok());
    }
    ASSERT_TRUE(link.SendAnswer(AnswerTo(request)).ok());
  });
  SerialDesktopLink link(desktopSide.get(), nullptr, options);
  ASSERT_TRUE(link.Open(netsync::DeadlineIn(milliseconds(5000))).ok());
  Bytes answer;
  const Status status = link.Exchange(Pattern(5, 1), &answer);
  handheld.join();
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(answer, AnswerTo(Pattern(5, 1)));
  EXPECT_EQ(link.counts().padp.ticklesReceived, 6u);
}

}  // namespace
}  // namespace hotsync::serial
