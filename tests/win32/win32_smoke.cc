// A synchronization on Windows, end to end: the host side (hotsync.dll with its memory store)
// loads VornSync.dll with LoadLibrary, as a desktop host does, and runs it over a real desktop
// folder and the current user's registry. It checks what only the Win32 platform layer does:
// the settings key search in the registry, the folder test and the default folder, shared
// reading of a list file, its backup by rename, exclusive creation of a report file under a
// numbered name, and CR LF content. Prints one line per check and "N passed, M failed".
//
// Runs under Windows or Wine; tests/scripts/win32_smoke_test.sh builds and runs it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"

namespace {

int g_passed = 0;
int g_failed = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  (ok ? g_passed : g_failed)++;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The conduit's settings key: Application0 is another conduit's, Application1 ours.
bool WriteSettings(const std::string& inputPath) {
  const char* base = "Software\\Palm Computing\\Pilot Desktop\\";
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Palm Computing");
  struct Entry {
    const char* key;
    const char* name;
  } entries[] = {{"Application0", "Another Conduit"}, {"Application1", "VORNSYNC"}};
  for (const Entry& entry : entries) {
    HKEY key;
    std::string path = std::string(base) + entry.key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.name),
                   static_cast<DWORD>(std::strlen(entry.name) + 1));
    if (std::strcmp(entry.key, "Application1") == 0) {
      RegSetValueExA(key, "InputPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(inputPath.c_str()),
                     static_cast<DWORD>(inputPath.size() + 1));
      const char* expand = "C:\\nowhere";
      RegSetValueExA(key, "OutputPath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand),
                     static_cast<DWORD>(std::strlen(expand) + 1));
    }
    RegCloseKey(key);
  }
  return true;
}

hotsync::database::Bytes Report(const std::string& name, const std::string& body) {
  hotsync::database::Bytes data(24, 0);
  data[0] = static_cast<uint8_t>(((24 << 9) | (3 << 5) | 7) >> 8);
  data[1] = static_cast<uint8_t>((24 << 9) | (3 << 5) | 7);
  data[2] = 1;  // comma-separated
  data.insert(data.end(), name.begin(), name.end());
  data.push_back(0);
  data.insert(data.end(), body.begin(), body.end());
  data.push_back(0);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  std::string conduitPath = argc > 1 ? argv[1] : "VornSync.dll";
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string desktop =
      std::string(temp) + "vornsync-smoke-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(desktop.c_str(), nullptr);
  desktop += "\\";
  WriteAll(desktop + "VLists.TXT", "TRIP\tPortland\r\nTRIP\tSalem\r\n");
  WriteAll(desktop + "Week 12 3-7.csv", "an older file of that name\r\n");
  // "InputPath" names a folder that does not exist: the desktop folder is used instead.
  Check(WriteSettings("C:\\no such folder\\"), "settings written to the registry");

  HMODULE conduit = LoadLibraryA(conduitPath.c_str());
  Check(conduit != nullptr, "LoadLibrary " + conduitPath);
  if (conduit == nullptr) return 1;
  using OpenConduitFn = int32_t (*)(void*, const SyncProperties*);
  using NameFn = int32_t (*)(char*, uint16_t);
  auto openConduit = reinterpret_cast<OpenConduitFn>(
      reinterpret_cast<void*>(GetProcAddress(conduit, "OpenConduit")));
  auto conduitName =
      reinterpret_cast<NameFn>(reinterpret_cast<void*>(GetProcAddress(conduit, "GetConduitName")));
  Check(openConduit != nullptr && conduitName != nullptr, "entry points found by plain name");
  if (openConduit == nullptr || conduitName == nullptr) return 1;
  char name[16] = {};
  conduitName(name, sizeof name);
  Check(std::string(name) == "VornSync", "GetConduitName");
  Check(hotsync::session::TablesInitialized() && hotsync::session::DialogsInitialized(),
        "loading the library prepared the table and dialog libraries");

  hotsync::database::Database reports;
  reports.name = "LedgrioDB";
  reports.version = 2;
  reports.type = 0x4C446174;     // LDat
  reports.creator = 0x566C6467;  // Vldg
  reports.appInfo = hotsync::database::Bytes(368, 0);
  (*reports.appInfo)[279] = 1;
  reports.records = {{1, 0x40, 0, Report("Week 12", "Day,Hours\n3/7,8\n")}};
  hotsync::store::MemoryStore store({reports});

  SyncProperties properties;
  std::memset(&properties, 0, sizeof properties);
  properties.syncType = 0;
  std::memcpy(properties.desktopFolder, desktop.c_str(), desktop.size());
  properties.firstDatabase = "LedgrioDB";
  int32_t result;
  std::vector<hotsync::session::LogLine> log;
  {
    hotsync::session::HostSession session(&store);
    result = openConduit(nullptr, &properties);
    log = session.log();
  }
  for (const auto& line : log) std::printf("  log %d: %s\n", line.activity, line.text.c_str());

  Check(result == 0, "OpenConduit returned 0");
  std::vector<hotsync::session::LogLine> expected = {
      {"VornSync Conduit 2.3.3 Begin:", -1},
      {"", 19},
      {"  VornSync Error: Report input path does not exist. Using default directory.", 17},
      {"  VornSync Error: Report input path does not exist. Using default directory.", 17},
      {"  VornSync Error: Report input path does not exist. Using default directory.", 17},
      {"  Parsing " + desktop + "VLists.TXT", -1},
      {"  Parsed file:\n    0 projects\n    0 items\n    0 employees\n    0 accounts\n"
       "    0 types\n    2 trips\n    0 payees\n",
       -1},
      {"  Saved 1 reports to \"" + desktop + "\".", -1},
      {"  Added 2 Trip to the handheld.", -1},
      {"VornSync Conduit End", 20},
  };
  Check(log == expected,
        "the whole log (settings key found past another conduit's entry, "
        "missing input folder, REG_EXPAND_SZ output folder ignored)");
  Check(!Exists(desktop + "VLists.TXT") && Exists(desktop + "VLists.bak"),
        "the list file was moved to its backup name");
  Check(ReadAll(desktop + "Week 12 3-7.csv") == "an older file of that name\r\n",
        "the existing report file was not replaced");
  Check(ReadAll(desktop + "Week 12 3-7 0.csv") == "Day,Hours\r\n3/7,8\r\n",
        "the report went to the numbered name, with CR LF line ends");
  hotsync::database::Database* trips = store.Find("PurselTrips");
  Check(trips != nullptr && trips->records.size() == 2, "two trips written to the handheld");
  Check(store.Find("LedgrioDB")->records.empty(), "the transferred report left the handheld");

  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
