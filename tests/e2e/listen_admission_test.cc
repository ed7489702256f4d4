// Which connections `hotsync sync --listen` takes for its one synchronization, and how much of
// its time and memory one may take, through the program: a peer that is not in --allow, or
// that is no handheld (it sends garbage, nothing, or goes away before its user is known), is
// closed and the program goes on waiting for the handheld until its own deadline; a session is
// bounded in length and in the bytes the handheld may send.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/packet.h"
#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;

// The handheld's first packet of a session, as a handheld sends it.
std::string HelloPacket() {
  netsync::Bytes bytes;
  EXPECT_TRUE(netsync::EncodePacket({netsync::kOpeningTransactionId,
                                     netsync::EncodeOpeningStatement(netsync::HandheldHello())},
                                    &bytes)
                  .ok());
  return std::string(bytes.begin(), bytes.end());
}

class ListenAdmissionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BuildExampleImage(image()));
    CopyExampleDesktop(home() + "/desktop");
  }
  std::string home() const { return scratch_ / "home"; }
  std::string image() const { return scratch_ / "handheld"; }

  // The real handheld synchronized: both sides succeeded, and its user is now the home's.
  void ExpectSynchronized(ListeningDesktop* desktop) {
    ProcessResult served = Serve(image(), desktop->address());
    const ProcessResult& result = desktop->Finish();
    EXPECT_EQ(result.status, 0) << result.Describe();
    EXPECT_EQ(served.status, 0) << served.Describe();
    EXPECT_TRUE(Contains(result.out, "VornSync Conduit End")) << result.Describe();
    EXPECT_TRUE(Contains(ReadFile(home() + "/handheld-user.txt"), "name VornSync User\n"));
  }

  ScratchDir scratch_;
};

// Each of these connects first; the real handheld, which connects after it, is synchronized.
TEST_F(ListenAdmissionTest, APeerThatIsNoHandheldDoesNotUseUpTheListener) {
  const struct {
    const char* what;
    std::string bytes;                   // for a peer that only sends bytes
    InProcessHandheld::LeaveWhen leave;  // else a handheld that leaves at a request
  } kPeers[] = {
      {"garbage", "GET / HTTP/1.0\r\n\r\n", nullptr},
      {"a silent connection", "", nullptr},
      {"a packet that claims 16 MiB", std::string("\x01\xFF\x01\x00\x00\x00", 6), nullptr},
      {"a hello, then silence", HelloPacket(), nullptr},
      {"a handheld that goes away after the opening", "",
       [](int, uint8_t function) { return function == netsync::kDlpReadSysInfo; }},
      {"a handheld that goes away before its user is read", "",
       [](int, uint8_t function) { return function == netsync::kDlpReadUserInfo; }},
  };
  for (const auto& peer : kPeers) {
    SCOPED_TRACE(peer.what);
    fs::remove(home() + "/handheld-user.txt");
    CopyExampleDesktop(home() + "/desktop");
    ListeningDesktop desktop;
    ASSERT_TRUE(desktop.Start(home(), {"--timeout", "0.5"})) << desktop.result().Describe();
    const auto start = std::chrono::steady_clock::now();
    if (peer.leave) {
      InProcessHandheld leaving(image(), desktop.port(), peer.leave);
      ASSERT_TRUE(leaving.connected());
      ASSERT_TRUE(desktop.WaitForErrorLine("hotsync: ignored a connection from 127.0.0.1"));
    } else {
      Intruder intruder(desktop.port(), peer.bytes);
      ASSERT_TRUE(intruder.connected());
      ASSERT_TRUE(desktop.WaitForErrorLine("hotsync: ignored a connection from 127.0.0.1"));
      intruder.Wait();
      // Closed at once, or when the answer timeout passed.
      EXPECT_GE(intruder.closedAfter().count(), 0);
      EXPECT_LT(intruder.closedAfter(), 3s);
    }
    ExpectSynchronized(&desktop);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  }
}

// --allow: a peer of another address is closed at once (before a byte is read) and the program
// goes on waiting; when only others may connect, nobody is synchronized and nothing changes.
TEST_F(ListenAdmissionTest, AllowLimitsThePeersThatMayConnect) {
  if (CanBindSecondLoopbackAddress()) {
    ListeningDesktop desktop;
    ASSERT_TRUE(desktop.Start(home(), {"--allow", "::1,127.0.0.1", "--timeout", "5"}))
        << desktop.result().Describe();
    Intruder other(desktop.port(), HelloPacket(), "127.0.0.2");
    ASSERT_TRUE(other.connected());
    other.Wait();
    EXPECT_GE(other.closedAfter().count(), 0);
    EXPECT_LT(other.closedAfter(), 2s);  // not the 5 s an answer may take
    ASSERT_TRUE(desktop.WaitForErrorLine(
        "hotsync: refused a connection from 127.0.0.2, which --allow does not name"));
    ExpectSynchronized(&desktop);
  } else {
    std::cout << "[          ] the client side cannot use 127.0.0.2 here; only the refusal of "
                 "127.0.0.1 is tested\n";
  }

  fs::remove(home() + "/handheld-user.txt");
  CopyExampleDesktop(home() + "/desktop");
  const auto homeBefore = Snapshot(home());
  const auto imageBefore = Snapshot(image());
  ListeningDesktop desktop;
  ASSERT_TRUE(desktop.Start(home(), {"--allow", "127.0.0.2", "--timeout", "0.2"}))
      << desktop.result().Describe();
  ProcessResult served = Serve(image(), desktop.address());
  const ProcessResult& result = desktop.Finish();
  EXPECT_EQ(result.status, 4) << result.Describe();
  EXPECT_TRUE(Contains(result.err, "hotsync: refused a connection from 127.0.0.1,"))
      << result.Describe();
  EXPECT_TRUE(Contains(result.err, "no handheld connected to 127.0.0.1:")) << result.Describe();
  EXPECT_TRUE(result.out.empty()) << result.Describe();
  EXPECT_EQ(served.status, 4) << served.Describe();
  EXPECT_EQ(Snapshot(home()), homeBefore);
  EXPECT_EQ(Snapshot(image()), imageBefore);
}

// A session that takes longer than --session-timeout, or in which the handheld sends more than
// --max-bytes, is ended at that point, as one whose handheld went away: nothing is recorded and
// the list files keep their names.
TEST_F(ListenAdmissionTest, ASessionIsBoundedInLengthAndInTheBytesTheHandheldSends) {
  const struct {
    std::vector<std::string> args;
    bool slowHandheld;  // else `handheld serve`
    const char* message;
  } kCases[] = {
      // The example's session brings a few KiB; the opening and the user about 200 bytes.
      {{"--max-bytes", "1000"},
       false,
       "hotsync: the handheld sent more than 1000 bytes, the most one synchronization may "
       "bring (--max-bytes); it was ended"},
      // 50 ms an answer: the example's session of 132 requests takes several seconds.
      {{"--session-timeout", "1", "--timeout", "5"},
       true,
       "hotsync: the synchronization took longer than 1 s, the most one may take "
       "(--session-timeout); it was ended"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    CopyExampleDesktop(home() + "/desktop");
    ListeningDesktop desktop;
    ASSERT_TRUE(desktop.Start(home(), c.args)) << desktop.result().Describe();
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult* result = nullptr;
    if (c.slowHandheld) {
      InProcessHandheld slow(image(), desktop.port(), nullptr, 50ms);
      ASSERT_TRUE(slow.connected());
      result = &desktop.Finish();
    } else {
      ProcessResult served = Serve(image(), desktop.address());
      EXPECT_EQ(served.status, 4) << served.Describe();
      result = &desktop.Finish();
    }
    EXPECT_EQ(result->status, 4) << result->Describe();
    EXPECT_TRUE(Contains(result->err, c.message)) << result->Describe();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_FALSE(fs::exists(home() + "/handheld-user.txt"));
    for (const char* list : {"TklLists.IIF", "PrsLists.IIF", "VLists.TXT"}) {
      EXPECT_TRUE(fs::exists(home() + "/desktop/" + list)) << list;
    }
  }
}

}  // namespace
}  // namespace hotsync::e2e
