// What the whole-synchronization benchmarks share: the generated own list file of N projects,
// copies of a prepared home, and medians.
#ifndef VORNSYNC_BENCH_BENCH_HOMES_H_
#define VORNSYNC_BENCH_BENCH_HOMES_H_

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vornsync::bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// N projects in the own list file's form; with changed, every second one has another rate.
inline std::string ProjectList(int count, bool changed = false) {
  std::string text;
  text.reserve(static_cast<size_t>(count) * 72);
  char line[160];
  for (int i = 0; i < count; ++i) {
    const int cents = 2500 + i % 5000 + ((changed && i % 2) ? 1 : 0);
    std::snprintf(line, sizeof line,
                  "PROJECT\tClient %03d:Project %05d\t\t%d.%02d\tWO-%05d\tnote %d\t%s\n", i % 400,
                  i, cents / 100, cents % 100, i, i % 97, i % 11 == 0 ? "Y" : "N");
    text += line;
  }
  return text;
}

// The defaults of a benchmark's --hotsync (the program built beside it) and --work (a folder
// named after the benchmark beside it), filled where not given; false, with a message, when
// there is no program to run.
inline bool SettleProgramPaths(const char* benchmark, std::string* hotsync,
                               std::filesystem::path* work) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  if (hotsync->empty()) *hotsync = (self.parent_path() / "bin" / "hotsync").string();
  if (work->empty()) *work = self / (std::string(benchmark) + "_work");
  if (access(hotsync->c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s: no hotsync program at %s (--hotsync)\n", benchmark, hotsync->c_str());
    return false;
  }
  return true;
}

// A copy of a prepared home for one round, without the lock files a run leaves.
inline void CopyHome(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  std::filesystem::remove(to / ".hotsync.lock");
  std::filesystem::remove(to / "handheld" / ".hotsync.lock");
}

}  // namespace vornsync::bench

#endif  // VORNSYNC_BENCH_BENCH_HOMES_H_
