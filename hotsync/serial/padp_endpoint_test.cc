#include "hotsync/serial/padp_endpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hotsync/netsync/memory_pipe.h"
#include "hotsync/serial/serial_test_bytes.h"

namespace hotsync::serial {
namespace {

using std::chrono::milliseconds;
using vornsync::Status;

// A short wait for tests of sending again; the others wait long enough that nothing is sent
// again however slow the machine.
constexpr milliseconds kAckTimeout{40};
constexpr milliseconds kLongAckTimeout{2000};
constexpr milliseconds kPatience{2000};  // how long the scripted peer waits for a packet

Bytes Message(size_t size, uint8_t seed = 1) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
  return bytes;
}

struct Fragment {
  uint8_t id = 0;
  PadpHeader header;
  Bytes data;
};

// The other side of the line, packet by packet, as a test writes it.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(netsync::Transport* transport) : channel_(transport) {}

  // The next PADP packet from the endpoint (false when none came in time).
  bool Next(Fragment* fragment, milliseconds wait = kPatience) {
    SlpPacket packet;
    bool timedOut = false;
    if (!channel_.Receive(netsync::DeadlineIn(wait), &packet, &timedOut).ok()) return false;
    size_t headerSize = 0;
    EXPECT_EQ(packet.type, kSlpTypePadp);
    EXPECT_TRUE(
        DecodePadpFragment(packet.body.data(), packet.body.size(), &fragment->header, &headerSize)
            .ok());
    fragment->id = packet.transactionId;
    fragment->data.assign(packet.body.begin() + headerSize, packet.body.end());
    return true;
  }
  void Send(uint8_t id, PadpHeader header, const Bytes& data = {}) {
    SlpPacket packet;
    packet.transactionId = id;
    ASSERT_TRUE(EncodePadpFragment(header, data.data(), data.size(), &packet.body).ok());
    ASSERT_TRUE(channel_.Send(packet, netsync::DeadlineIn(kPatience)).ok());
  }
  void Ack(const Fragment& fragment, uint8_t flags = kPadpFirst | kPadpLast) {
    if (fragment.header.size > 0xFFFF) flags |= kPadpLongForm;
    Send(fragment.id, {kPadpAck, flags, fragment.header.size});
  }
  // Sends a whole message as fragments of at most 1024 bytes, each acknowledged in turn.
  void SendMessage(uint8_t id, const Bytes& message) {
    size_t offset = 0;
    do {
      const size_t n = std::min(kPadpMaxFragment, message.size() - offset);
      const uint8_t flags = static_cast<uint8_t>((offset == 0 ? kPadpFirst : 0) |
                                                 (offset + n == message.size() ? kPadpLast : 0));
      Send(id, {kPadpData, flags, static_cast<uint32_t>(offset == 0 ? message.size() : offset)},
           Bytes(message.begin() + offset, message.begin() + offset + n));
      Fragment ack;
      ASSERT_TRUE(Next(&ack));
      EXPECT_EQ(ack.header.type, kPadpAck);
      offset += n;
    } while (offset < message.size());
  }

 private:
  SlpChannel channel_;
};

class PadpEndpointTest : public testing::Test {
 protected:
  void SetUp() override {
    auto [ours, theirs] = netsync::MakeMemoryPipe();
    ours_ = std::move(ours);
    theirs_ = std::move(theirs);
    channel_ = std::make_unique<SlpChannel>(ours_.get());
    peer_ = std::make_unique<ScriptedPeer>(theirs_.get());
  }

  PadpEndpoint Endpoint(PadpRole role, int maxSends = 4,
                        milliseconds ackTimeout = kLongAckTimeout) {
    PadpOptions options;
    options.ackTimeout = ackTimeout;
    options.maxSends = maxSends;
    options.maxMessage = 100000;
    return PadpEndpoint(channel_.get(), role, options);
  }

  std::unique_ptr<netsync::Transport> ours_;
  std::unique_ptr<netsync::Transport> theirs_;
  std::unique_ptr<SlpChannel> channel_;
  std::unique_ptr<ScriptedPeer> peer_;
};

TEST_F(PadpEndpointTest, SendsAMessageInFragmentsOfAtMost1024Bytes) {
  struct Case {
    size_t size;
    std::vector<std::pair<uint8_t, uint32_t>> fragments;  // flags and size field of each
  };
  const Case cases[] = {
      {0, {{0xC0, 0}}},
      {1, {{0xC0, 1}}},
      {1024, {{0xC0, 1024}}},
      {1025, {{0x80, 1025}, {0x40, 1024}}},
      {3000, {{0x80, 3000}, {0x00, 1024}, {0x40, 2048}}},
  };
  PadpEndpoint endpoint = Endpoint(PadpRole::kDesktop);
  uint8_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes message = Message(c.size);
    auto sent = std::async(std::launch::async, [&] { return endpoint.Send(id, message); });
    Bytes received;
    for (const auto& [flags, size] : c.fragments) {
      Fragment fragment;
      ASSERT_TRUE(peer_->Next(&fragment));
      EXPECT_EQ(fragment.id, id);
      EXPECT_EQ(fragment.header, (PadpHeader{kPadpData, flags, size}));
      received.insert(received.end(), fragment.data.begin(), fragment.data.end());
      peer_->Ack(fragment);
    }
    EXPECT_TRUE(sent.get().ok());
    EXPECT_EQ(received, message);
    ++id;
  }
  EXPECT_EQ(endpoint.counts().fragmentsResent, 0u);
}

TEST_F(PadpEndpointTest, SendsAgainUntilTheRightAcknowledgementComes) {
  PadpEndpoint endpoint = Endpoint(PadpRole::kDesktop, 50, kAckTimeout);
  const Bytes message = Message(1500);
  auto sent = std::async(std::launch::async, [&] { return endpoint.Send(7, message); });
  Fragment first;
  ASSERT_TRUE(peer_->Next(&first));  // not acknowledged: it comes again
  Fragment again;
  ASSERT_TRUE(peer_->Next(&again));
  EXPECT_EQ(again.header, first.header);
  EXPECT_EQ(again.data, first.data);
  // Acknowledgements of something else are passed over: another id, another size.
  peer_->Send(8, {kPadpAck, 0xC0, first.header.size});
  peer_->Send(7, {kPadpAck, 0xC0, 1024});
  peer_->Ack(again, 0xD0);  // the long form, as a handheld acknowledges
  Fragment second;
  do {
    ASSERT_TRUE(peer_->Next(&second));
  } while (second.header.flags & kPadpFirst);  // the first again, sent before the ack came
  EXPECT_EQ(second.header, (PadpHeader{kPadpData, kPadpLast, 1024}));
  peer_->Ack(second);
  EXPECT_TRUE(sent.get().ok());
  EXPECT_GE(endpoint.counts().fragmentsResent, 1u);
  EXPECT_GE(endpoint.counts().packetsIgnored, 2u);
}

TEST_F(PadpEndpointTest, GivesUpAfterItsSends) {
  PadpEndpoint endpoint = Endpoint(PadpRole::kDesktop, 3, kAckTimeout);
  const auto started = Clock::now();
  const Status status = endpoint.Send(1, Message(10));
  const auto took = Clock::now() - started;
  EXPECT_EQ(status.code(), Status::Code::kIoError);
  EXPECT_NE(status.message().find("after 3 sends"), std::string::npos) << status.message();
  EXPECT_GE(took, 3 * kAckTimeout);
  EXPECT_LT(took, 3 * kAckTimeout + milliseconds(1000));
  int seen = 0;
  Fragment fragment;
  while (peer_->Next(&fragment, milliseconds(10))) ++seen;
  EXPECT_EQ(seen, 3);
}

TEST_F(PadpEndpointTest, StopsWhenTheReceiverHasNoMemory) {
  PadpEndpoint endpoint = Endpoint(PadpRole::kDesktop);
  auto sent = std::async(std::launch::async, [&] { return endpoint.Send(1, Message(50)); });
  Fragment fragment;
  ASSERT_TRUE(peer_->Next(&fragment));
  peer_->Ack(fragment, 0xC0 | kPadpNoMemory);
  EXPECT_TRUE(sent.get().IsTooLarge());
}

TEST_F(PadpEndpointTest, NeedsTheLongFormForMessagesAbove64KiB) {
  PadpEndpoint endpoint = Endpoint(PadpRole::kDesktop);
  EXPECT_TRUE(endpoint.Send(1, Message(0x10000)).IsTooLarge());
  endpoint.set_longFormAgreed(true);
  auto sent = std::async(std::launch::async, [&] { return endpoint.Send(1, Message(0x10000)); });
  Fragment fragment;
  for (uint32_t offset = 0; offset < 0x10000; offset += 1024) {
    ASSERT_TRUE(peer_->Next(&fragment));
    EXPECT_TRUE(fragment.header.flags & kPadpLongForm);
    EXPECT_EQ(fragment.header.size, offset == 0 ? 0x10000u : offset);
    peer_->Ack(fragment);
  }
  EXPECT_TRUE(sent.get().ok());
}

TEST_F(PadpEndpointTest, TheHandheldUsesTheLongFormOnceAgreed) {
  PadpEndpoint endpoint = Endpoint(PadpRole::kHandheld);
  endpoint.set_longFormAgreed(true);
  auto sent = std::async(std::launch::async, [&] { return endpoint.Send(4, Message(5)); });
  Fragment fragment;
  ASSERT_TRUE(peer_->Next(&fragment));
  EXPECT_EQ(fragment.header, (PadpHeader{kPadpData, 0xD0, 5}));
  peer_->Ack(fragment);
  EXPECT_TRUE(sent.get().ok());
}

TEST_F(PadpEndpointTest, ReceivesInOrderAndAcknowledgesRepeatsAgain) {
  PadpEndpoint endpoint = Endpoint(PadpRole::kHandheld);
  const Bytes message = Message(2500);
  Bytes received;
  uint8_t id = 0;
  auto got = std::async(std::launch::async, [&] {
    return endpoint.Receive(std::nullopt, milliseconds(2000), Deadline::max(), &received, &id);
  });
  const Bytes part1(message.begin(), message.begin() + 1024);
  const Bytes part2(message.begin() + 1024, message.begin() + 2048);
  const Bytes part3(message.begin() + 2048, message.end());
  struct Step {
    PadpHeader header;
    const Bytes* data;
    bool acknowledged;
  };
  const Step steps[] = {
      {{kPadpData, kPadpFirst, 2500}, &part1, true},
      {{kPadpData, kPadpFirst, 2500}, &part1, true},  // its acknowledgement was lost
      {{kPadpData, kPadpLast, 2048}, &part3, false},  // after a gap: not taken
      {{kPadpData, 0, 1024}, &part2, true},
      {{kPadpData, 0, 1024}, &part2, true},  // again
      {{kPadpData, kPadpLast, 2048}, &part3, true},
  };
  for (const Step& step : steps) {
    peer_->Send(9, step.header, *step.data);
    Fragment ack;
    const bool came = peer_->Next(&ack, milliseconds(step.acknowledged ? 2000 : 100));
    EXPECT_EQ(came, step.acknowledged) << step.header.size;
    if (came) {
      EXPECT_EQ(ack.id, 9);
      EXPECT_EQ(ack.header.type, kPadpAck);
      EXPECT_EQ(ack.header.size, step.header.size);
      // The handheld repeats the fragment's first and last flags.
      EXPECT_EQ(ack.header.flags, step.header.flags & (kPadpFirst | kPadpLast));
    }
  }
  ASSERT_TRUE(got.get().ok());
  EXPECT_EQ(id, 9);
  EXPECT_EQ(received, message);
  EXPECT_EQ(endpoint.counts().repeatsAcknowledged, 2u);

  // The last fragment of the message comes once more (the acknowledgement was lost), then a
  // new message: the repeat is acknowledged and passed over.
  auto next = std::async(std::launch::async, [&] {
    return endpoint.Receive(std::nullopt, milliseconds(2000), Deadline::max(), &received, &id);
  });
  peer_->Send(9, {kPadpData, kPadpLast, 2048}, part3);
  Fragment ack;
  ASSERT_TRUE(peer_->Next(&ack));
  EXPECT_EQ(ack.id, 9);
  peer_->SendMessage(10, Message(3, 5));
  ASSERT_TRUE(next.get().ok());
  EXPECT_EQ(id, 10);
  EXPECT_EQ(received, Message(3, 5));
}

TEST_F(PadpEndpointTest, TheDesktopTakesOnlyTheAnswerToItsRequest) {
  PadpEndpoint endpoint = Endpoint(PadpRole::kDesktop);
  Bytes received;
  uint8_t id = 0;
  auto got = std::async(std::launch::async, [&] {
    return endpoint.Receive(uint8_t{5}, milliseconds(2000), Deadline::max(), &received, &id);
  });
  peer_->Send(4, {kPadpData, 0xC0, 2}, Message(2));  // no answer to this request
  Fragment ack;
  EXPECT_FALSE(peer_->Next(&ack, milliseconds(100)));
  peer_->SendMessage(5, Message(2));
  ASSERT_TRUE(got.get().ok());
  EXPECT_EQ(id, 5);
}

TEST_F(PadpEndpointTest, RefusesWhatDoesNotAddUp) {
  struct Case {
    const char* what;
    std::vector<std::pair<PadpHeader, size_t>> fragments;  // header and data size
    Status::Code code;
  };
  const Case cases[] = {
      {"ends short of its size", {{{kPadpData, 0xC0, 10}, 4}}, Status::Code::kCorrupt},
      {"a first fragment above its size", {{{kPadpData, 0xC0, 3}, 4}}, Status::Code::kCorrupt},
      {"runs past its size",
       {{{kPadpData, kPadpFirst, 1030}, 1024}, {{kPadpData, kPadpLast, 1024}, 10}},
       Status::Code::kCorrupt},
      {"above the largest message",
       {{{kPadpData, kPadpFirst | kPadpLongForm, 200000}, 1024}},
       Status::Code::kTooLarge},
  };
  uint8_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PadpEndpoint endpoint = Endpoint(PadpRole::kHandheld);
    Bytes received;
    uint8_t got = 0;
    auto result = std::async(std::launch::async, [&] {
      return endpoint.Receive(std::nullopt, milliseconds(2000), Deadline::max(), &received, &got);
    });
    for (const auto& [header, size] : c.fragments) peer_->Send(id, header, Message(size));
    const Status status = result.get();
    EXPECT_EQ(status.code(), c.code) << status.message();
    Fragment ack;
    while (peer_->Next(&ack, milliseconds(20))) {
      if (c.code == Status::Code::kTooLarge) {
        EXPECT_TRUE(ack.header.flags & kPadpNoMemory);
      }
    }
    ++id;
  }
}

TEST_F(PadpEndpointTest, TicklesKeepAReceiverWaiting) {
  PadpEndpoint endpoint = Endpoint(PadpRole::kHandheld);
  Bytes received;
  uint8_t id = 0;
  const milliseconds quiet(150);
  auto got = std::async(std::launch::async, [&] {
    return endpoint.Receive(std::nullopt, quiet, Deadline::max(), &received, &id);
  });
  const auto started = Clock::now();
  for (int i = 0; i < 5; ++i) {  // 300 ms of tickles, twice as long as the quiet limit
    std::this_thread::sleep_for(milliseconds(60));
    peer_->Send(0, {kPadpTickle, 0xC0, 0});
  }
  peer_->SendMessage(3, Message(4));
  ASSERT_TRUE(got.get().ok());
  EXPECT_GE(Clock::now() - started, 2 * quiet);
  EXPECT_EQ(endpoint.counts().ticklesReceived, 5u);

  // Without them it gives up.
  const Status status = endpoint.Receive(std::nullopt, quiet, Deadline::max(), &received, &id);
  EXPECT_EQ(status.code(), Status::Code::kTimedOut);
  EXPECT_NE(status.message().find("timed out"), std::string::npos) << status.message();
}

TEST_F(PadpEndpointTest, TheAnswerStandsForALostAcknowledgement) {
  PadpEndpoint endpoint = Endpoint(PadpRole::kDesktop);
  const Bytes answer = Message(20, 9);
  auto exchanged = std::async(std::launch::async, [&] {
    Status status = endpoint.Send(6, Message(8));
    if (!status.ok()) return status;
    Bytes received;
    uint8_t id = 0;
    status = endpoint.Receive(uint8_t{6}, milliseconds(2000), Deadline::max(), &received, &id);
    if (status.ok() && received != answer) return Status::Corrupt("another answer");
    return status;
  });
  Fragment request;
  ASSERT_TRUE(peer_->Next(&request));
  // No acknowledgement: the answer comes at once.
  peer_->SendMessage(6, answer);
  EXPECT_TRUE(exchanged.get().ok());
  EXPECT_EQ(endpoint.counts().acksTakenFromAnswers, 1u);
  EXPECT_EQ(endpoint.counts().fragmentsResent, 0u);
}

TEST_F(PadpEndpointTest, AcknowledgesTheLastMessageAgainWhileSending) {
  PadpEndpoint endpoint = Endpoint(PadpRole::kHandheld);
  Bytes received;
  uint8_t id = 0;
  auto got = std::async(std::launch::async, [&] {
    return endpoint.Receive(std::nullopt, milliseconds(2000), Deadline::max(), &received, &id);
  });
  peer_->SendMessage(2, Message(6));
  ASSERT_TRUE(got.get().ok());
  auto sent = std::async(std::launch::async, [&] { return endpoint.Send(2, Message(30)); });
  Fragment answer;
  ASSERT_TRUE(peer_->Next(&answer));
  // The request comes again (its acknowledgement was lost on the way): acknowledged again.
  peer_->Send(2, {kPadpData, 0xC0, 6}, Message(6));
  Fragment ack;
  ASSERT_TRUE(peer_->Next(&ack));
  EXPECT_EQ(ack.header.type, kPadpAck);
  EXPECT_EQ(ack.header.size, 6u);
  peer_->Ack(answer);
  EXPECT_TRUE(sent.get().ok());
  EXPECT_EQ(endpoint.counts().repeatsAcknowledged, 1u);
}

}  // namespace
}  // namespace hotsync::serial
