// Whole-synchronization benchmark: runs the real `hotsync sync` over generated list files and
// handheld images and sets each case beside the floor of moving the same bytes.
//
//   build/bench/sync_benchmark [--sizes 1000,8000,30000,65535] [--rounds 7] [--items 200000]
//                              [--hotsync PATH] [--work DIR]
//
// For each number of projects it times three cases:
//   empty    a fresh home: the own list file, no image yet;
//   steady   the image of an earlier sync of the same list file (every record identical);
//   changed  that image and a list file in which every second project has another rate.
// and, in the same round, the floors: `cat` of the list file and the .pdb files the sync left
// (reading the same bytes once: the floor of a sync that has nothing to write, the steady
// case), `cp` of them (one process), and that copy followed by `sync` of the copies (each file
// and the folder flushed once: the floor of a sync that writes them all, the empty case).
// Ratios are taken round by round; the table shows medians, of the sync to `cat` and to
// `cp`+fsync. Peak RSS is the sync's
// own (getrusage of the child), set beside the bytes of the list file plus the largest .pdb.
// The items case synchronizes --items own-file lines that all become items and is set beside
// `cat` of the list file and the databases written.
//
// Timing belongs here, never in a test. Run it on a quiet machine.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_homes.h"

namespace {

namespace fs = std::filesystem;
using vornsync::bench::CopyHome;
using vornsync::bench::Median;
using vornsync::bench::ProjectList;
using vornsync::bench::WriteText;

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// Runs argv[0] with the arguments, output discarded; its wall time, peak RSS and exit status.
Run Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Run run;
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string ItemList(int count) {
  std::string text;
  char line[96];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "TASK\tTask number %06d of the list\n", i);
    text += line;
  }
  return text;
}

std::vector<std::string> DatabaseFiles(const fs::path& image) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(image)) {
    if (entry.path().extension() == ".pdb") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

uintmax_t LargestFile(const std::vector<std::string>& files) {
  uintmax_t largest = 0;
  for (const std::string& file : files) largest = std::max(largest, fs::file_size(file));
  return largest;
}

struct Options {
  std::vector<int> sizes = {1000, 8000, 30000, 65535};
  int rounds = 7;
  int items = 200000;
  std::string hotsync;
  fs::path work;
};

struct CaseFigures {
  std::vector<double> sync, cat, cp, cpFsync, ratioCat, ratioFsync;
  long peakKiB = 0;
  uintmax_t bytes = 0;
};

void PrintRow(const std::string& name, const CaseFigures& f) {
  double rss = f.peakKiB / 1024.0;
  double bytes = static_cast<double>(f.bytes) / (1024.0 * 1024.0);
  std::printf(
      "%-22s %9.1f ms %7.1f / %7.1f / %7.1f ms %6.1fx / %5.1fx %8.1f MiB = %4.1fx of %.1f MiB\n",
      name.c_str(), Median(f.sync) * 1e3, Median(f.cat) * 1e3, Median(f.cp) * 1e3,
      Median(f.cpFsync) * 1e3, Median(f.ratioCat), Median(f.ratioFsync), rss,
      bytes > 0 ? rss / bytes : 0.0, bytes);
  std::fflush(stdout);
}

// One case, run options.rounds times from a copy of the prepared home with listFile's text
// put in its desktop folder under listName; false when a sync fails.
bool RunCase(const Options& options, const std::string& name, const fs::path& prepared,
             const std::string& listFile, const char* listName, bool catFloor) {
  CaseFigures figures;
  fs::path home = options.work / "home";
  fs::path copies = options.work / "copies";
  for (int round = 0; round < options.rounds; ++round) {
    CopyHome(prepared, home);
    fs::create_directories(home / "desktop");
    fs::path list = home / "desktop" / listName;
    WriteText(list, listFile);
    // The bytes a user would have moved: the list file, then the databases the sync leaves.
    uintmax_t listBytes = fs::file_size(list);
    fs::copy_file(list, options.work / "list-copy", fs::copy_options::overwrite_existing);
    sync();

    Run run = Spawn({options.hotsync, "--home", home.string(), "sync"});
    if (run.status != 0) {
      std::fprintf(stderr, "%s: hotsync sync exited %d\n", name.c_str(), run.status);
      return false;
    }
    std::vector<std::string> databases = DatabaseFiles(home / "handheld");
    std::vector<std::string> sources = {(options.work / "list-copy").string()};
    sources.insert(sources.end(), databases.begin(), databases.end());

    fs::remove_all(copies);
    fs::create_directories(copies);
    sync();
    std::vector<std::string> cat = {"/bin/cat"};
    cat.insert(cat.end(), sources.begin(), sources.end());
    const double floorCat = Spawn(cat).seconds;
    double floorCp = floorCat, floorFsync = floorCat;
    if (!catFloor) {
      std::vector<std::string> cp = {"/bin/cp"};
      cp.insert(cp.end(), sources.begin(), sources.end());
      cp.push_back(copies.string());
      floorCp = Spawn(cp).seconds;
      std::vector<std::string> flush = {"/bin/sync"};
      for (const auto& entry : fs::directory_iterator(copies)) flush.push_back(entry.path());
      flush.push_back(copies.string());
      floorFsync = floorCp + Spawn(flush).seconds;
    }
    figures.sync.push_back(run.seconds);
    figures.cat.push_back(floorCat);
    figures.cp.push_back(floorCp);
    figures.cpFsync.push_back(floorFsync);
    figures.ratioCat.push_back(run.seconds / floorCat);
    figures.ratioFsync.push_back(run.seconds / floorFsync);
    figures.peakKiB = std::max(figures.peakKiB, run.peakKiB);
    figures.bytes = listBytes + LargestFile(databases);
  }
  PrintRow(name, figures);
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  // Each option takes the argument after it: i moves by two.
  for (int i = 1; i < argc; i += 2) {
    std::string arg = argv[i];
    std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--sizes" && !value.empty()) {
      options->sizes.clear();
      std::stringstream list(value);
      for (std::string size; std::getline(list, size, ',');) {
        options->sizes.push_back(std::clamp(std::atoi(size.c_str()), 1, 65535));
      }
    } else if (arg == "--rounds" && !value.empty()) {
      options->rounds = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--items" && !value.empty()) {
      options->items = std::max(0, std::atoi(value.c_str()));
    } else if (arg == "--hotsync" && !value.empty()) {
      options->hotsync = value;
    } else if (arg == "--work" && !value.empty()) {
      options->work = value;
    } else {
      std::fprintf(stderr,
                   "usage: sync_benchmark [--sizes N,N,...] [--rounds N] [--items N] "
                   "[--hotsync PATH] [--work DIR]\n");
      return false;
    }
  }
  return vornsync::bench::SettleProgramPaths("sync_benchmark", &options->hotsync, &options->work);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  fs::remove_all(options.work);
  fs::create_directories(options.work);
  std::printf("%d rounds a case, medians; work folder %s\n", options.rounds, options.work.c_str());
  std::printf("%-22s %12s %31s %16s %s\n", "case", "hotsync sync", "floor cat / cp / cp+fsync",
              "x cat / x cp+fs", "peak RSS vs list file + largest .pdb");
  for (int size : options.sizes) {
    // The empty home, and the home after one sync of the list file: the steady and changed
    // cases start from it.
    fs::path empty = options.work / ("empty-" + std::to_string(size));
    fs::path synced = options.work / ("synced-" + std::to_string(size));
    fs::create_directories(empty / "desktop");
    CopyHome(empty, synced);
    WriteText(synced / "desktop" / "VLists.TXT", ProjectList(size, false));
    if (Spawn({options.hotsync, "--home", synced.string(), "sync"}).status != 0) {
      std::fprintf(stderr, "sync_benchmark: the first sync of %d projects failed\n", size);
      return 1;
    }
    fs::remove(synced / "desktop" / "VLists.bak");
    fs::remove(synced / "handheld" / ".hotsync.lock");
    // The empty case starts from a home that has its registry file and no image yet.
    fs::copy_file(synced / "registry.reg", empty / "registry.reg",
                  fs::copy_options::overwrite_existing);
    std::string n = std::to_string(size);
    if (!RunCase(options, "empty, " + n, empty, ProjectList(size, false), "VLists.TXT", false) ||
        !RunCase(options, "steady, " + n, synced, ProjectList(size, false), "VLists.TXT", false) ||
        !RunCase(options, "50% changed, " + n, synced, ProjectList(size, true), "VLists.TXT",
                 false)) {
      return 1;
    }
  }
  if (options.items > 0) {
    fs::path empty = options.work / "empty-items";
    fs::create_directories(empty / "desktop");
    fs::copy_file(options.work / ("synced-" + std::to_string(options.sizes[0])) / "registry.reg",
                  empty / "registry.reg");
    if (!RunCase(options, std::to_string(options.items) + " items (cat)", empty,
                 ItemList(options.items), "VLists.TXT", true)) {
      return 1;
    }
  }
  fs::remove_all(options.work);
  return 0;
}
