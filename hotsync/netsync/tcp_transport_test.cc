#include "hotsync/netsync/tcp_transport.h"

#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "hotsync/netsync/link.h"
#include "hotsync/netsync/opening.h"
#include "platform/tcp_socket.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;
using vornsync::platform::PeerAddressText;
using namespace std::chrono_literals;

TEST(TcpAddressTest, ReadsHostAndPort) {
  // In rows that must fail, host and port are fillers and are not compared.
  const struct {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  } kCases[] = {
      {"127.0.0.1", true, "127.0.0.1", kNetSyncPort},
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"desk:65535", true, "desk", 65535},
      {"[::1]", true, "::1", kNetSyncPort},
      {"[::1]:80", true, "::1", 80},
      {"", false, "", 0},
      {":14238", false, "", 0},
      {"host:", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:12x", false, "", 0},
      {"host:123456", false, "", 0},
      {"::1", false, "", 0},
      {"[::1", false, "", 0},
      {"[::1]x", false, "", 0},
  };
  for (const auto& c : kCases) {
    TcpAddress address;
    const Status status = ParseTcpAddress(c.text, kNetSyncPort, &address);
    EXPECT_EQ(status.ok(), c.ok) << c.text << ": " << status.message();
    if (status.ok()) {
      EXPECT_EQ(address.host, c.host) << c.text;
      EXPECT_EQ(address.port, c.port) << c.text;
    }
  }
}

// A desktop and a handheld open a session over loopback TCP on a port the system chose.
TEST(TcpTransportTest, OpensASessionOverLoopback) {
  std::unique_ptr<TcpListener> listener;
  Status status = ListenTcp("127.0.0.1", 0, &listener);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_NE(listener->port(), 0);

  // The thread writes this and the test reads it only after join, so no lock is needed.
  Status handheldStatus;
  // The port is copied into the thread; the status is captured by reference and must outlive it.
  std::thread handheld([&, port = listener->port()] {
    std::unique_ptr<Transport> connection;
    handheldStatus = ConnectTcp("127.0.0.1", port, DeadlineIn(5s), &connection);
    if (!handheldStatus.ok()) return;
    HandheldLink link(connection.get(), {std::chrono::milliseconds(5000), kMaxPayloadSize});
    handheldStatus = OpenAsHandheld(&link);
    Bytes request;
    if (handheldStatus.ok()) handheldStatus = link.ReceiveRequest(&request);
    // A large answer crosses in many pieces.
    if (handheldStatus.ok()) handheldStatus = link.SendAnswer(Bytes(300000, 0x5A));
  });

  std::unique_ptr<Transport> connection;
  status = listener->Accept(DeadlineIn(5s), &connection);
  ASSERT_TRUE(status.ok()) << status.message();
  DesktopLink link(connection.get(), {std::chrono::milliseconds(5000), kMaxPayloadSize});
  status = OpenAsDesktop(&link);
  EXPECT_TRUE(status.ok()) << status.message();
  Bytes answer;
  status = link.Exchange({0x2E, 0x00}, &answer);
  EXPECT_TRUE(status.ok()) << status.message();
  // Comparing the whole answer catches pieces that are lost or out of order as well as a wrong
  // length.
  EXPECT_EQ(answer, Bytes(300000, 0x5A));
  handheld.join();
  EXPECT_TRUE(handheldStatus.ok()) << handheldStatus.message();

  // The handheld has gone: the desktop's next read reports the close.
  uint8_t byte;
  // The thread's connection was destroyed when its function returned, so the read meets the end of
  // the stream and not its deadline.
  status = connection->ReadExactly(&byte, 1, DeadlineIn(5s));
  EXPECT_NE(status.message().find("closed"), std::string::npos) << status.message();
}

TEST(TcpTransportTest, EveryWaitEndsAtItsDeadline) {
  std::unique_ptr<TcpListener> listener;
  ASSERT_TRUE(ListenTcp("127.0.0.1", 0, &listener).ok());
  // No one connects.
  std::unique_ptr<Transport> connection;
  auto start = Clock::now();
  Status status = listener->Accept(DeadlineIn(50ms), &connection);
  EXPECT_TRUE(status.IsTimedOut()) << status.message();
  EXPECT_NE(status.message().find("timed out"), std::string::npos) << status.message();
  EXPECT_LT(Clock::now() - start, 5s);

  // Connected, but the other side says nothing.
  std::unique_ptr<Transport> client;
  ASSERT_TRUE(ConnectTcp("127.0.0.1", listener->port(), DeadlineIn(5s), &client).ok());
  ASSERT_TRUE(listener->Accept(DeadlineIn(5s), &connection).ok());
  uint8_t bytes[4];
  start = Clock::now();
  status = connection->ReadExactly(bytes, sizeof bytes, DeadlineIn(50ms));
  EXPECT_TRUE(status.IsTimedOut()) << status.message();
  EXPECT_NE(status.message().find("timed out"), std::string::npos) << status.message();
  EXPECT_GE(Clock::now() - start, 50ms);
  EXPECT_LT(Clock::now() - start, 5s);
}

// The listener names each peer by its numeric address, the form --allow compares.
TEST(TcpTransportTest, AcceptNamesThePeersAddress) {
  const struct {
    const char* listen;
    const char* connect;
    const char* peer;
  } kCases[] = {{"127.0.0.1", "127.0.0.1", "127.0.0.1"}, {"::1", "::1", "::1"}};
  for (const auto& c : kCases) {
    std::unique_ptr<TcpListener> listener;
    if (!ListenTcp(c.listen, 0, &listener).ok()) {
      std::cout << "[          ] cannot listen on " << c.listen << " here\n";
      continue;
    }
    std::unique_ptr<Transport> client, connection;
    ASSERT_TRUE(ConnectTcp(c.connect, listener->port(), DeadlineIn(5s), &client).ok());
    std::string peer = "unset";
    ASSERT_TRUE(listener->Accept(DeadlineIn(5s), &connection, &peer).ok());
    EXPECT_EQ(peer, c.peer);
  }
  EXPECT_EQ(PeerAddressText("::ffff:192.168.1.20"), "192.168.1.20");
  EXPECT_EQ(PeerAddressText("::FFFF:10.0.0.1"), "10.0.0.1");
  EXPECT_EQ(PeerAddressText("::ffff:1:2"), "::ffff:1:2");
  EXPECT_EQ(PeerAddressText("fe80::1"), "fe80::1");
}

TEST(TcpTransportTest, ReportsAPortNobodyListensOn) {
  uint16_t port = 0;
  {
    std::unique_ptr<TcpListener> listener;
    ASSERT_TRUE(ListenTcp("127.0.0.1", 0, &listener).ok());
    // The listener closes at the end of this block, which leaves a port number that was just free
    // and has no listener.
    port = listener->port();
  }
  std::unique_ptr<Transport> connection;
  const Status status = ConnectTcp("127.0.0.1", port, DeadlineIn(5s), &connection);
  EXPECT_EQ(status.code(), Status::Code::kIoError) << status.message();
  // A failed connect must leave the caller's pointer empty.
  EXPECT_EQ(connection, nullptr);
}

}  // namespace
}  // namespace hotsync::netsync
