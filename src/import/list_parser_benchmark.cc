// Parsing speed of the list import next to a plain read of the same bytes.
//
// A generated 200,000-line QuickBooks list file (customers with long address lines, employees,
// items of several types, accounts of several types read twice, vendors) is written to a
// temporary file once. BM_PlainRead reads its bytes in 64 KiB pieces and does nothing else;
// BM_ReadLines splits them into lines; BM_ParseFile parses them into the desktop lists;
// BM_ParseText parses the same text held in memory, without the file system. Each reports
// lines per second and bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "handheld/list_item.h"
#include "import/list_file.h"
#include "import/list_parser.h"
#include "platform/env.h"

namespace vornsync {
namespace {

constexpr int kLines = 200000;

// A list file of exactly kLines lines with CR LF line ends.
std::string GenerateListFile() {
  std::string text;
  text.reserve(64u << 20);
  int lines = 0;
  auto add = [&](const std::string& line) {
    text += line;
    text += "\r\n";
    ++lines;
  };
  // Customers: 45 columns, the name first, HIDDEN near the end.
  std::string header = "!CUST\tNAME\tREFNUM\tTIMESTAMP";
  for (int i = 0; i < 36; ++i) header += "\tADDR" + std::to_string(i);
  header += "\tHIDDEN\tRATE\tCLIENT\tWORKORDER\tOTHER";
  add(header);
  for (int i = 0; i < 80000; ++i) {
    std::string line = "CUST\t\"Customer " + std::to_string(i / 4) + (i % 4 ? ":Job " : "") +
                       (i % 4 ? std::to_string(i % 4) : "") + "\"\t" + std::to_string(i) +
                       "\t1049832000";
    for (int c = 0; c < 36; ++c) line += "\t" + std::to_string(100 + c) + " Harbor Lane, Suite 4";
    line += i % 7 ? "\tN" : "\tY";
    line += "\t" + std::to_string(i % 120) + "." + std::to_string(i % 100);
    line += "\t\tWO-" + std::to_string(i) + "\tNotes for the job";
    add(line);
  }
  add("!EMP\tNAME\tINIT\tADDR1\tCITY\tSTATE\tZIP");
  for (int i = 0; i < 20000; ++i) {
    add("EMP\tEmployee " + std::to_string(i) + "\tEE\t12 Elm St\tDayton\tOH\t45402");
  }
  add("!INVITEM\tNAME\tREFNUM\tTIMESTAMP\tINVITEMTYPE\tDESC\tPRICE");
  const char* itemTypes[] = {"SERV", "INVENTORY", "PART", "OTHC", ""};
  for (int i = 0; i < 40000; ++i) {
    add("INVITEM\tItem " + std::to_string(i) + "\t" + std::to_string(i) + "\t1049832000\t" +
        itemTypes[i % 5] + "\tA service or part of the business, described at some length\t65.00");
  }
  add("!ACCNT\tNAME\tREFNUM\tTIMESTAMP\tACCNTTYPE\tOBAMOUNT\tDESC");
  const char* accountTypes[] = {"BANK", "CCARD", "EXP", "INC", "EQUITY", ""};
  for (int i = 0; i < 40000; ++i) {
    add("ACCNT\tAccount " + std::to_string(i) + "\t" + std::to_string(i) + "\t1049832000\t" +
        accountTypes[i % 6] + "\t0.00\tAn account of the chart of accounts");
  }
  add("!VEND\tNAME\tREFNUM\tPRINTAS\tADDR1");
  while (lines < kLines) add("VEND\tVendor " + std::to_string(lines) + "\t1\tVendor\t1 Main St");
  return text;
}

struct Sample {
  std::string text;
  std::string path;
  Sample() {
    text = GenerateListFile();
    path = (std::filesystem::temp_directory_path() / "vornsync_list_parser_benchmark.iif").string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ~Sample() { std::remove(path.c_str()); }
};

const Sample& TheSample() {
  static const Sample sample;
  return sample;
}

void SetCounters(benchmark::State& state, size_t bytes) {
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(kLines) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

std::unique_ptr<platform::ReadableFile> Open(const std::string& path) {
  std::unique_ptr<platform::ReadableFile> file;
  platform::Env::Default()->OpenForReading(path, &file);
  return file;
}

struct Lists {
  ItemList projects, employees, items, accounts, expenseTypes, payees, trips;
  DesktopLists view() {
    return DesktopLists{&projects, &employees, &items, &accounts, &expenseTypes, &payees, &trips};
  }
};

void BM_PlainRead(benchmark::State& state) {
  const Sample& sample = TheSample();
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    auto file = Open(sample.path);
    size_t total = 0, got = 0;
    while (file->Read(buffer.data(), buffer.size(), &got).ok() && got > 0) total += got;
    benchmark::DoNotOptimize(total);
    if (total != sample.text.size()) state.SkipWithError("short read");
  }
  SetCounters(state, sample.text.size());
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_ReadLines(benchmark::State& state) {
  const Sample& sample = TheSample();
  for (auto _ : state) {
    auto file = Open(sample.path);
    ListFile lines(file.get());
    std::string line;
    int count = 0;
    while (lines.ReadLine(&line)) ++count;
    if (count != kLines) state.SkipWithError("wrong line count");
  }
  SetCounters(state, sample.text.size());
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

void BM_ParseFile(benchmark::State& state) {
  const Sample& sample = TheSample();
  size_t items = 0;
  for (auto _ : state) {
    Lists lists;
    auto file = Open(sample.path);
    ListFile listFile(file.get());
    ParseLists(&listFile, list_bit::kAll, ParseMode::kIif, lists.view());
    items = lists.projects.size() + lists.employees.size() + lists.items.size() +
            lists.accounts.size() + lists.expenseTypes.size() + lists.payees.size();
    state.PauseTiming();  // freeing the items is no part of parsing
    lists = Lists();
    state.ResumeTiming();
  }
  state.counters["items"] = static_cast<double>(items);
  SetCounters(state, sample.text.size());
}
BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond);

void BM_ParseText(benchmark::State& state) {
  const Sample& sample = TheSample();
  for (auto _ : state) {
    state.PauseTiming();  // the in-memory reader copies the text: no part of parsing
    Lists lists;
    auto listFile = std::make_unique<ListFile>(sample.text);
    state.ResumeTiming();
    ParseLists(listFile.get(), list_bit::kAll, ParseMode::kIif, lists.view());
    benchmark::DoNotOptimize(lists.projects.size());
    state.PauseTiming();
    lists = Lists();
    listFile.reset();
    state.ResumeTiming();
  }
  SetCounters(state, sample.text.size());
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornsync

BENCHMARK_MAIN();
