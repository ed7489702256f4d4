// The record buffers of a list's reading are released however it ends, an exception included.
// The buffers are the only arrays allocated with new (std::nothrow) in the reading; this binary
// counts those that are alive (the replacements below: the one allocation form the buffers use,
// and the array delete that releases them).
#include <cstdlib>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "handheld/list_synchronizer.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "tests/support/list_items.h"
#include "util/byte_order.h"

namespace {

constexpr int kTracked = 64;
void* g_nothrowArrays[kTracked] = {};
int g_liveNothrowArrays = 0;

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  for (void*& slot : g_nothrowArrays) {
    if (slot == nullptr) {
      slot = block;
      ++g_liveNothrowArrays;
      break;
    }
  }
  return block;
}

void operator delete[](void* block) noexcept {
  if (block == nullptr) return;
  for (void*& slot : g_nothrowArrays) {
    if (slot == block) {
      slot = nullptr;
      --g_liveNothrowArrays;
      break;
    }
  }
  std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept { operator delete[](block); }

namespace vornsync {
namespace {

TEST(RecordBufferReleaseTest, AnExceptionWhileTheRecordsAreReadLeavesNoBufferBehind) {
  const testing::ProjectFields job{.name = "Job", .client = "Client"};
  // A conduit-created record: the call before the desktop list changes comes as it is read.
  hotsync::database::Database projects;
  projects.name = "TiklaProProjects";
  projects.attributes = 0x0008;
  projects.version = 2;
  projects.creator = FourCC("Vrn?");
  projects.type = FourCC("TPrj");
  projects.uniqueIdSeed = 0x1000;
  projects.records = {testing::ProjectRecord(0x101, job)};
  hotsync::store::MemoryStore store({projects});
  hotsync::session::HostSession session(&store);
  CProjectListSynchronizer sync("Project", projects.name, projects.creator, projects.type, 2);
  sync.beforeDesktopChanges = [] { throw std::runtime_error("the caller gave up"); };
  ItemList desktop;
  desktop.push_back(testing::MakeProject(job));

  const int before = g_liveNothrowArrays;
  EXPECT_THROW(sync.WriteList(desktop, false, false), std::runtime_error);
  EXPECT_EQ(g_liveNothrowArrays, before);
}

}  // namespace
}  // namespace vornsync
