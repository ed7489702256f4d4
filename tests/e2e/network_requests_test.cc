// The conduit's synchronization carried out over Desktop Link in this process: the conduit
// linked in, its Sync Manager calls going to a DlpBackend over a pipe in memory, answered by a
// handheld played from an image on another thread. Each call costs one request (a write of the
// application-info block two), so that a synchronization over the network costs one round trip
// a call and no more.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "conduit/conduit_api.h"
#include "hotsync/netsync/dlp_backend.h"
#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/link.h"
#include "hotsync/netsync/memory_pipe.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/played_handheld.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/image_store.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/registry_fixture.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;

bool LoggedEnd(const std::vector<session::LogLine>& log) {
  for (const session::LogLine& line : log) {
    if (line.text == "VornSync Conduit End") return true;
  }
  return false;
}

TEST(NetworkRequestsTest, EachSyncManagerCallOfTheConduitIsOneRequest) {
  ScratchDir scratch;
  const std::string image = scratch / "played";
  const std::string desktop = scratch / "desktop";
  ProcessResult built = RunHotsync({"image", "build", SourceDir() + "/examples/handheld", image});
  ASSERT_EQ(built.status, 0) << built.Describe();
  fs::create_directories(desktop);
  for (const auto& entry : fs::directory_iterator(SourceDir() + "/examples/desktop")) {
    fs::copy_file(entry.path(), fs::path(desktop) / entry.path().filename());
  }
  vornsync::testing::RegistryFixture registry;

  // The first synchronization (lists created and filled, reports moved) and a second one of the
  // same list files (every record there already).
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first" : "steady");
    if (round == 1) {
      for (const char* list : {"TklLists", "PrsLists", "VLists"}) {
        const fs::path backup = fs::path(desktop) / (std::string(list) + ".bak");
        ASSERT_TRUE(fs::exists(backup)) << backup;
        fs::rename(backup,
                   fs::path(desktop) / (std::string(list) + (list[0] == 'V' ? ".TXT" : ".IIF")));
      }
    }
    auto [desktopEnd, handheldEnd] = netsync::MakeMemoryPipe();
    vornsync::Status served = vornsync::Status::IoError("the handheld did not start");
    std::thread handheld([&, end = handheldEnd.get()] {
      std::unique_ptr<store::ImageStore> store;
      served = store::ImageStore::Open(image, &store);
      if (!served.ok()) {
        end->Close();
        return;
      }
      netsync::PlayedHandheldOptions options;
      options.requestTimeout = 20s;
      netsync::PlayedHandheld played(store.get(), options);
      netsync::HandheldLink link(end, {20s, netsync::kMaxPayloadSize});
      served = played.Serve(&link);
    });

    netsync::DesktopLink link(desktopEnd.get(), {20s, netsync::kMaxPayloadSize});
    netsync::DlpBackend backend(&link);
    int32_t result = -1;
    int calls = 0, blockWrites = 0, requests = 0;
    std::vector<session::LogLine> log;
    vornsync::Status opened = netsync::OpenAsDesktop(&link);
    EXPECT_TRUE(opened.ok()) << opened.message();
    if (opened.ok()) {
      SyncProperties properties;
      std::memset(&properties, 0, sizeof properties);
      const std::string folder = desktop + "/";
      std::memcpy(properties.desktopFolder, folder.data(), folder.size());
      properties.syncType = 0;  // fast
      properties.firstDatabase = "LedgrioDB";
      session::HostSession session(&backend);
      const int before = backend.requestCount();
      result = OpenConduit(nullptr, &properties);
      calls = session.CallCount("");
      blockWrites = session.CallCount("SmWriteAppInfoBlock");
      requests = backend.requestCount() - before;
      log = session.log();
    }
    netsync::DlpAnswer answer;
    netsync::DlpRequest end;
    ASSERT_TRUE(netsync::EncodeRequest(netsync::EndOfSyncRequest{}, &end).ok());
    EXPECT_TRUE(backend.Exchange(end, &answer).ok()) << backend.failureText();
    handheld.join();

    EXPECT_TRUE(served.ok()) << served.message();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(backend.connected()) << backend.failureText();
    EXPECT_TRUE(LoggedEnd(log));
    EXPECT_GT(calls, 20);
    EXPECT_EQ(requests, calls + blockWrites)
        << calls << " Sync Manager calls, " << blockWrites << " of them block writes";
  }
}

}  // namespace
}  // namespace hotsync::e2e
