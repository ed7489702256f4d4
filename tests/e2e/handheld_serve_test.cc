// hotsync handheld serve, run as a user runs it: the program connects to a desktop that this
// test plays on 127.0.0.1 (a port the system chose), and answers its requests from an image.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/sync_manager.h"
#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_records.h"
#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/link.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/played_handheld.h"
#include "hotsync/netsync/tcp_transport.h"
#include "hotsync/store/image_store.h"
#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;
using netsync::DlpAnswer;
using netsync::DlpRequest;

class HandheldServeTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(image_);
    std::unique_ptr<store::ImageStore> store;
    ASSERT_TRUE(store::ImageStore::Open(image_, &store).ok());
    database::Database notes;
    notes.name = "Notes";
    notes.type = 0x44415441;
    notes.creator = 0x6D656D6F;
    notes.records.push_back({1, 0, 0, database::BytesOf("first note")});
    notes.uniqueIdSeed = 1;
    ASSERT_EQ(store->Add(notes), 0);
    ASSERT_TRUE(netsync::ListenTcp("127.0.0.1", 0, &listener_).ok());
  }

  // Starts `hotsync handheld serve` against the test's listener, with extra options.
  bool StartServe(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {
        HotsyncBinary(), "handheld",  "serve",
        image_,          "--connect", "127.0.0.1:" + std::to_string(listener_->port()),
        "--timeout",     "10"};
    args.insert(args.end(), options.begin(), options.end());
    return child_.Start(args);
  }

  // Takes the program's connection and leads the opening exchange, as a desktop does.
  bool AcceptHandheld() {
    if (!listener_->Accept(netsync::DeadlineIn(20s), &connection_).ok()) return false;
    desktop_ =
        std::make_unique<netsync::DesktopLink>(connection_.get(), netsync::LinkOptions{10000ms});
    const vornsync::Status opened = netsync::OpenAsDesktop(desktop_.get());
    EXPECT_TRUE(opened.ok()) << opened.message();
    return opened.ok();
  }

  template <typename Typed>
  DlpAnswer Ask(const Typed& typed) {
    DlpRequest request;
    EXPECT_TRUE(netsync::EncodeRequest(typed, &request).ok());
    return AskRequest(request);
  }
  DlpAnswer AskRequest(const DlpRequest& request) {
    netsync::Bytes bytes, answerBytes;
    DlpAnswer answer;
    answer.error = 0xFFFF;
    EXPECT_TRUE(netsync::EncodeDlpRequest(request, &bytes).ok());
    if (!desktop_->Exchange(bytes, &answerBytes).ok()) return answer;
    EXPECT_TRUE(netsync::DecodeDlpAnswer(answerBytes.data(), answerBytes.size(), &answer).ok());
    return answer;
  }

  ScratchDir scratch_;
  std::string image_ = scratch_ / "handheld";
  std::unique_ptr<netsync::TcpListener> listener_;
  ChildProcess child_;
  std::unique_ptr<netsync::Transport> connection_;
  std::unique_ptr<netsync::DesktopLink> desktop_;
};

TEST_F(HandheldServeTest, AnswersTheDesktopFromTheImageAndShowsWhatHappened) {
  ASSERT_TRUE(StartServe({"--user", "Ann Example"}));
  ASSERT_TRUE(AcceptHandheld());
  netsync::ReadUserInfoAnswer user;
  ASSERT_TRUE(
      netsync::DecodeAnswer(AskRequest(netsync::BareRequest(netsync::kDlpReadUserInfo)), &user)
          .ok());
  EXPECT_EQ(user.userName, "Ann Example");
  const DlpAnswer opened =
      Ask(netsync::OpenDatabaseRequest{0, kSmOpenRead | kSmOpenWrite, "Notes"});
  netsync::DatabaseHandleAnswer handle;
  ASSERT_TRUE(netsync::DecodeAnswer(opened, netsync::kDlpOpenDatabase, &handle).ok());
  netsync::WriteRecordAnswer written;
  ASSERT_TRUE(
      netsync::DecodeAnswer(Ask(netsync::WriteRecordRequest{handle.handle, 0x80, 0, 0, 0,
                                                            database::BytesOf("second note")}),
                            &written)
          .ok());
  EXPECT_EQ(Ask(netsync::CloseDatabaseRequest{handle.handle, false}).error, 0);
  EXPECT_EQ(Ask(netsync::AddSyncLogEntryRequest{"Synchronized the notes.\n"}).error, 0);
  EXPECT_EQ(Ask(netsync::EndOfSyncRequest{netsync::kEndOfSyncNormal}).error, 0);

  const ProcessResult result = child_.Finish(30s);
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_NE(result.out.find("Synchronized the notes.\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  Notes: changed\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("The desktop ended the synchronization after 6 requests."),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("hotsync: user: Ann Example"), std::string::npos) << result.err;

  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::OpenForReading(image_, &store).ok());
  ASSERT_NE(store->Find("Notes"), nullptr);
  ASSERT_EQ(store->Find("Notes")->records.size(), 2u);
  EXPECT_EQ(store->Find("Notes")->records[1].uniqueId, written.recordId);
  EXPECT_EQ(store->Find("Notes")->records[1].data, database::BytesOf("second note"));
  EXPECT_EQ(ReadFile(fs::path(image_) / netsync::kSyncLogFileName), "Synchronized the notes.\n");
}

// A database in the handheld's ROM (its read-only attribute set) is never written, also when
// the desktop resets its sync flags: its file keeps its bytes and its time.
TEST_F(HandheldServeTest, LeavesTheFileOfARomDatabaseAsItWas) {
  {
    std::unique_ptr<store::ImageStore> store;
    ASSERT_TRUE(store::ImageStore::Open(image_, &store).ok());
    database::Database rom;
    rom.name = "RomNotes";
    rom.type = 0x44415441;
    rom.creator = 0x6D656D6F;
    rom.attributes = database::kDbAttrReadOnly;
    rom.records.push_back({1, kSmRecordDirty, 0, database::BytesOf("a dirty record in ROM")});
    rom.uniqueIdSeed = 1;
    ASSERT_EQ(store->Add(rom), 0);
  }
  const fs::path file = fs::path(image_) / "RomNotes.pdb";
  const fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(file, old);
  const std::string before = ReadFile(file);
  ASSERT_FALSE(before.empty());

  ASSERT_TRUE(StartServe());
  ASSERT_TRUE(AcceptHandheld());
  netsync::DatabaseHandleAnswer handle;
  ASSERT_TRUE(netsync::DecodeAnswer(Ask(netsync::OpenDatabaseRequest{0, kSmOpenRead, "RomNotes"}),
                                    netsync::kDlpOpenDatabase, &handle)
                  .ok());
  EXPECT_EQ(Ask(netsync::DatabaseHandleRequest{netsync::kDlpResetSyncFlags, handle.handle}).error,
            netsync::kDlpErrReadOnly);
  EXPECT_EQ(Ask(netsync::CloseDatabaseRequest{handle.handle, false}).error, 0);
  EXPECT_EQ(Ask(netsync::EndOfSyncRequest{netsync::kEndOfSyncNormal}).error, 0);
  const ProcessResult result = child_.Finish(30s);
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_NE(result.out.find("No database changed."), std::string::npos) << result.out;
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(fs::last_write_time(file), old);
}

// A desktop that writes far more log than a handheld keeps: the log file holds the most recent
// part a handheld keeps (the last lines of the last entry), each entry is still shown.
TEST_F(HandheldServeTest, KeepsABoundedLogWhateverTheDesktopWrites) {
  ASSERT_TRUE(StartServe());
  ASSERT_TRUE(AcceptHandheld());
  const int kEntries = 1000;
  auto entryText = [](int number) {
    std::string entry;
    for (int line = 0; line < 650; ++line) {
      std::string text = "entry " + std::to_string(number) + " line " + std::to_string(line) + " ";
      text.resize(99, '.');
      entry += text + "\n";
    }
    return entry;  // 65,000 bytes
  };
  // The program shows each entry on stdout as it comes: the desktop's side runs beside the
  // reading of its output.
  std::thread desktop([&] {
    for (int i = 0; i < kEntries; ++i) {
      ASSERT_EQ(Ask(netsync::AddSyncLogEntryRequest{entryText(i)}).error, 0) << i;
    }
    EXPECT_EQ(Ask(netsync::EndOfSyncRequest{netsync::kEndOfSyncNormal}).error, 0);
  });
  const ProcessResult result = child_.Finish(120s);
  desktop.join();
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string last = entryText(kEntries - 1);
  EXPECT_NE(result.out.find(last.substr(last.size() - 100)), std::string::npos);
  const std::string kept = ReadFile(fs::path(image_) / netsync::kSyncLogFileName);
  EXPECT_LE(kept.size(), netsync::kPlayedSyncLogBytes);
  EXPECT_EQ(kept, last.substr(last.size() - 2000));
}

// The handheld's RAM holds at most so many databases: a desktop that makes more is refused with
// the answer of a handheld whose memory is full, and what it made before is there.
TEST_F(HandheldServeTest, RefusesToCreateDatabasesPastWhatItsRamHolds) {
  ASSERT_TRUE(StartServe());
  ASSERT_TRUE(AcceptHandheld());
  size_t created = 0;
  DlpAnswer answer;
  for (size_t i = 0; i < netsync::kPlayedMaxRamDatabases + 10; ++i) {
    answer = Ask(netsync::CreateDatabaseRequest{0x6D656D6F, 0x44415441, 0, 0, 1,
                                                "Made " + std::to_string(i)});
    if (answer.error != 0) break;
    ++created;
    netsync::DatabaseHandleAnswer handle;
    ASSERT_TRUE(netsync::DecodeAnswer(answer, netsync::kDlpCreateDatabase, &handle).ok());
    ASSERT_EQ(Ask(netsync::CloseDatabaseRequest{handle.handle, false}).error, 0);
  }
  EXPECT_EQ(answer.error, netsync::kDlpErrNotEnoughSpace) << netsync::DlpErrorText(answer.error);
  EXPECT_EQ(created, netsync::kPlayedMaxRamDatabases - 1);  // Notes is the other one
  EXPECT_EQ(Ask(netsync::EndOfSyncRequest{netsync::kEndOfSyncNormal}).error, 0);
  const ProcessResult result = child_.Finish(60s);
  ASSERT_EQ(result.status, 0) << result.err;
  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::OpenForReading(image_, &store).ok());
  EXPECT_EQ(store->Catalog().size(), netsync::kPlayedMaxRamDatabases);
}

// A synchronization that lasts longer than --session-timeout is ended by the handheld: the
// desktop's next request gets the cancel answer, the connection is closed, the database still
// open keeps its file, and the program says so with status 4.
TEST_F(HandheldServeTest, EndsASynchronizationThatLastsLongerThanItsLimit) {
  const std::string before = ReadFile(fs::path(image_) / "Notes.pdb");
  ASSERT_TRUE(StartServe({"--session-timeout", "1"}));
  ASSERT_TRUE(AcceptHandheld());
  const auto start = std::chrono::steady_clock::now();
  netsync::DatabaseHandleAnswer handle;
  ASSERT_TRUE(netsync::DecodeAnswer(
                  Ask(netsync::OpenDatabaseRequest{0, kSmOpenRead | kSmOpenWrite, "Notes"}),
                  netsync::kDlpOpenDatabase, &handle)
                  .ok());
  EXPECT_EQ(
      Ask(netsync::WriteRecordRequest{handle.handle, 0x80, 0, 0, 0, database::BytesOf("late")})
          .error,
      0);
  DlpAnswer answer;
  while (std::chrono::steady_clock::now() - start < 20s) {
    answer = AskRequest(netsync::BareRequest(netsync::kDlpReadUserInfo));
    if (answer.error != 0) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(answer.error, netsync::kDlpErrSyncCancelled) << netsync::DlpErrorText(answer.error);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  const ProcessResult result = child_.Finish(30s);
  EXPECT_EQ(result.status, 4) << result.Describe();
  EXPECT_NE(result.err.find("longer than the handheld's limit of 1 s"), std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(fs::path(image_) / "Notes.pdb"), before);
}

TEST_F(HandheldServeTest, ExitsWithFourWhenTheDesktopGoesAwayBeforeTheEnd) {
  const std::string before = ReadFile(fs::path(image_) / "Notes.pdb");
  ASSERT_TRUE(StartServe());
  ASSERT_TRUE(AcceptHandheld());
  const DlpAnswer opened =
      Ask(netsync::OpenDatabaseRequest{0, kSmOpenRead | kSmOpenWrite, "Notes"});
  netsync::DatabaseHandleAnswer handle;
  ASSERT_TRUE(netsync::DecodeAnswer(opened, netsync::kDlpOpenDatabase, &handle).ok());
  EXPECT_EQ(
      Ask(netsync::WriteRecordRequest{handle.handle, 0x80, 0, 0, 0, database::BytesOf("lost")})
          .error,
      0);
  connection_->Close();
  const ProcessResult result = child_.Finish(30s);
  EXPECT_EQ(result.status, 4) << result.Describe();
  EXPECT_NE(result.err.find("did not end"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(fs::path(image_) / "Notes.pdb"), before);
}

TEST_F(HandheldServeTest, ExitsWithFourWhenNoDesktopWaits) {
  const uint16_t port = listener_->port();
  listener_.reset();  // nothing listens on the port any more
  const ProcessResult result = RunHotsync({"handheld", "serve", image_, "--connect",
                                           "127.0.0.1:" + std::to_string(port), "--timeout", "5"},
                                          "", 30s);
  EXPECT_EQ(result.status, 4) << result.Describe();
  EXPECT_NE(result.err.find("cannot connect to the desktop at 127.0.0.1:"), std::string::npos)
      << result.err;
}

TEST_F(HandheldServeTest, RefusesAnImageThatASynchronizationHolds) {
  std::unique_ptr<store::ImageStore> held;
  ASSERT_TRUE(store::ImageStore::Open(image_, &held).ok());
  const ProcessResult result =
      RunHotsync({"handheld", "serve", image_, "--connect",
                  "127.0.0.1:" + std::to_string(listener_->port()), "--timeout", "5"},
                 "", 30s);
  EXPECT_EQ(result.status, 3) << result.Describe();
  EXPECT_NE(result.err.find("in use by another synchronization"), std::string::npos) << result.err;
}

TEST_F(HandheldServeTest, RefusesWhatItCannotUse) {
  const std::string port = "127.0.0.1:" + std::to_string(listener_->port());
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } kCases[] = {
      {{"handheld"}, 2, "serve?"},
      {{"handheld", "play", image_}, 2, "unknown handheld command"},
      {{"handheld", "serve"}, 2, "serve takes DIR"},
      {{"handheld", "serve", image_}, 2, "serve needs --connect"},
      {{"handheld", "serve", image_, "--connect", ":14238"}, 2, "--connect:"},
      {{"handheld", "serve", image_, "--connect", "127.0.0.1:99999"}, 2, "--connect:"},
      {{"handheld", "serve", image_, "--connect", port, "--timeout", "0"}, 2, "--timeout"},
      {{"handheld", "serve", image_, "--connect", port, "--timeout", "soon"}, 2, "--timeout"},
      {{"handheld", "serve", image_, "--connect", port, "--session-timeout", "0"},
       2,
       "--session-timeout takes a whole number of seconds"},
      {{"handheld", "serve", image_, "--connect", port, "--session-timeout", "1h"},
       2,
       "--session-timeout takes a whole number of seconds"},
      {{"handheld", "serve", scratch_ / "missing", "--connect", port},
       3,
       "there is no handheld image at"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult result = RunHotsync(c.args, "", 30s);
    EXPECT_EQ(result.status, c.status) << result.Describe();
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // A user file that cannot be read is named, and nothing is served.
  WriteFile(fs::path(image_) / netsync::kUserFileName, "name Ann\nfavourite-colour blue\n");
  const ProcessResult result =
      RunHotsync({"handheld", "serve", image_, "--connect", port, "--timeout", "5"}, "", 30s);
  EXPECT_EQ(result.status, 3) << result.Describe();
  EXPECT_NE(result.err.find("user.txt cannot be read: line 2"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace hotsync::e2e
