// Writing a project list into a database of the same size: half of the records identical to
// desktop items, a quarter changed, a quarter stale (the desktop's last quarter is new). The
// per_item counter is the time per desktop item; it must stay flat as the count grows.
//
//   build*/bench/list_synchronizer_benchmark [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "handheld/list_item.h"
#include "handheld/list_settling.h"
#include "handheld/list_settling_reference.h"
#include "handheld/list_synchronizer.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "util/byte_order.h"

namespace vornsync {
namespace {

constexpr const char* kProjectsName = "TiklaProProjects";

std::string Numbered(const char* prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %06d", prefix, i);
  return text;
}

std::unique_ptr<CProjectItem> Project(const std::string& name, int rate) {
  auto item = std::make_unique<CProjectItem>();
  item->name = name;
  item->client = "Client " + name.substr(name.size() - 2);
  item->rateWhole = rate;
  item->rateFraction = 50;
  item->workOrder = "WO";
  item->other = "note";
  return item;
}

// The stored projects and the desktop projects of one run with n of each.
struct Lists {
  std::vector<std::unique_ptr<CProjectItem>> stored;  // with record ids
  std::vector<std::unique_ptr<CProjectItem>> desktop;
};

Lists MakeLists(int n) {
  Lists lists;
  int half = n / 2;
  int quarter = n / 4;
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<CProjectItem> stored;
    std::unique_ptr<CProjectItem> desktop;
    if (i < half) {  // identical
      stored = Project(Numbered("Job", i), 10);
      desktop = Project(Numbered("Job", i), 10);
    } else if (i < half + quarter) {  // changed on the desktop
      stored = Project(Numbered("Job", i), 10);
      desktop = Project(Numbered("Job", i), 12);
    } else {  // stale on the handheld, new on the desktop
      stored = Project(Numbered("Gone", i), 10);
      desktop = Project(Numbered("New", i), 10);
    }
    stored->recordId = static_cast<uint32_t>(i + 1);
    stored->handheldValue = static_cast<uint32_t>(i);
    lists.stored.push_back(std::move(stored));
    lists.desktop.push_back(std::move(desktop));
  }
  return lists;
}

hotsync::database::Database ProjectsDatabase(const Lists& lists) {
  hotsync::database::Database db;
  db.name = kProjectsName;
  db.version = 2;
  db.creator = FourCC("Vrn?");
  db.type = FourCC("TPrj");
  db.uniqueIdSeed = static_cast<uint32_t>(lists.stored.size());
  std::vector<uint8_t> buffer(CProjectListSynchronizer::kRecordBufferSize);
  for (const auto& item : lists.stored) {
    SmRecordRequest request{};
    request.buffer = buffer.data();
    request.bufferSize = static_cast<uint16_t>(buffer.size());
    item->PackRecord(&request);
    db.records.push_back(hotsync::database::Record{
        request.recordId, request.attributes, static_cast<uint8_t>(request.category),
        hotsync::database::Bytes(buffer.begin(), buffer.begin() + request.dataLength)});
  }
  return db;
}

ItemList Copy(const std::vector<std::unique_ptr<CProjectItem>>& items) {
  ItemList list;
  for (const auto& item : items) list.push_back(std::make_unique<CProjectItem>(*item));
  return list;
}

void PerItem(benchmark::State& state, int n) {
  state.counters["per_item"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole WriteList over the in-memory host: reading every record, settling, deleting the
// stale quarter, purging, rewriting the changed quarter and adding the new one.
void BM_WriteProjectList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool retainChanges = state.range(1) != 0;
  const Lists lists = MakeLists(n);
  const hotsync::database::Database database = ProjectsDatabase(lists);
  for (auto _ : state) {
    state.PauseTiming();
    hotsync::store::MemoryStore store({database});
    ItemList desktop = Copy(lists.desktop);
    {
      hotsync::session::HostSession session(&store);
      CProjectListSynchronizer synchronizer("Project", kProjectsName, FourCC("Vrn?"),
                                            FourCC("TPrj"), 2);
      state.ResumeTiming();
      synchronizer.WriteList(desktop, false, retainChanges);
      state.PauseTiming();
      if (store.Find(kProjectsName)->records.size() != static_cast<size_t>(n)) {
        state.SkipWithError("unexpected number of records afterwards");
      }
    }
    desktop.clear();
    state.ResumeTiming();
  }
  PerItem(state, n);
}
BENCHMARK(BM_WriteProjectList)
    ->ArgsProduct({{1000, 8000, 65535}, {0, 1}})
    ->ArgNames({"projects", "retain"})
    ->Unit(benchmark::kMillisecond);

// Deleting every record of a database under "ReplaceLists": each custom record is deleted at
// index 0 and the next one read there.
void BM_ReplaceCustomRecords(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  hotsync::database::Database database = ProjectsDatabase(MakeLists(n));
  for (auto& record : database.records) record.data[13] = 0;  // no origin marker
  for (auto _ : state) {
    state.PauseTiming();
    hotsync::store::MemoryStore store({database});
    ItemList desktop;
    {
      hotsync::session::HostSession session(&store);
      CProjectListSynchronizer synchronizer("Project", kProjectsName, FourCC("Vrn?"),
                                            FourCC("TPrj"), 2);
      state.ResumeTiming();
      synchronizer.WriteList(desktop, true, false);
      state.PauseTiming();
      if (!store.Find(kProjectsName)->records.empty()) state.SkipWithError("records left");
    }
    state.ResumeTiming();
  }
  PerItem(state, n);
}
BENCHMARK(BM_ReplaceCustomRecords)
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(65535)
    ->ArgNames({"records"})
    ->Unit(benchmark::kMillisecond);

// Settling alone, the indexed walk and (for contrast, at the smaller sizes) the nested one.
template <int (*Settle)(ItemList&, ItemList&, bool)>
void BM_Settle(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Lists lists = MakeLists(n);
  for (auto _ : state) {
    state.PauseTiming();
    ItemList desktop = Copy(lists.desktop);
    ItemList handheld = Copy(lists.stored);
    state.ResumeTiming();
    benchmark::DoNotOptimize(Settle(desktop, handheld, false));
    state.PauseTiming();
    desktop.clear();
    handheld.clear();
    state.ResumeTiming();
  }
  PerItem(state, n);
}
BENCHMARK(BM_Settle<SettleLists>)
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(65535)
    ->ArgNames({"projects"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Settle<NestedSettleLists>)
    ->Arg(1000)
    ->Arg(8000)
    ->ArgNames({"projects"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornsync

BENCHMARK_MAIN();
