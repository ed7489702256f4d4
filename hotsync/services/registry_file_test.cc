#include "hotsync/services/registry_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conduit/current_sync.h"
#include "hotsync/host_session.h"
#include "hotsync/memory_store.h"
#include "hotsync/program/commands.h"
#include "platform/env.h"
#include "settings/settings.h"
#include "tests/support/registry_fixture.h"

namespace hotsync::program {
namespace {

using vornsync::testing::RegistryFixture;

// A version 5 export: the text as UTF-16LE after a byte-order mark.
std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// What one reader made of the registry file: whether it took the file, and the "Conduit" text
// of the conduit's entry that it found ("" when none).
struct Reading {
  bool accepted = false;
  bool found = false;
  std::string conduit;
};

bool operator==(const Reading& a, const Reading& b) {
  return a.accepted == b.accepted && a.found == b.found && a.conduit == b.conduit;
}

std::ostream& operator<<(std::ostream& out, const Reading& r) {
  return out << (r.accepted ? "accepted" : "refused") << ", "
             << (r.found ? "found " + r.conduit : std::string("no entry"));
}

// The conduit's reading, during a synchronization: its settings key through the Env, a file
// it refuses logged as an error.
Reading ConduitReading() {
  hotsync::MemoryStore store;
  hotsync::HostSession session(&store);
  SyncProperties properties;
  std::memset(&properties, 0, sizeof(properties));
  vornsync::CurrentSyncScope scope(&properties);
  Reading reading;
  std::unique_ptr<vornsync::platform::RegistryKey> key = vornsync::OpenSettingsKey();
  reading.accepted = session.log().empty();
  reading.found = key != nullptr;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (key != nullptr && key->QueryValue("Conduit", &type, &data) &&
      type == vornsync::platform::kRegSz) {
    reading.conduit.assign(data.begin(), data.end());
    reading.conduit.resize(std::strlen(reading.conduit.c_str()));
  }
  return reading;
}

// The program's reading, as sync, configure and info set up the registry.
Reading ProgramReading(const std::string& path) {
  RegistrySetup setup;
  Reading reading;
  reading.accepted = SetUpRegistry(path, false, &setup).ok();
  reading.found = setup.entry.found;
  reading.conduit = setup.entry.conduit;
  return reading;
}

struct AgreementCase {
  const char* what;
  std::string file;
  Reading expected;
};

// The conduit and the program read the same files alike: both take a file or both refuse it,
// and they find the same entry.
TEST(RegistryFileTest, TheProgramReadsAFileAsTheConduitDoes) {
  const std::string header = "REGEDIT4\r\n\r\n";
  const std::string palm = "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\";
  const std::string robotics = "[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\";
  const std::string other0 = palm + "Application0]\r\n\"Name\"=\"Other\"\r\n\"Conduit\"=\"o0\"\r\n";
  const std::string ours1 =
      palm + "Application1]\r\n\"Name\"=\"VornSync\"\r\n\"Conduit\"=\"c1\"\r\n";
  const Reading refused{false, false, ""};
  const Reading foundC1{true, true, "c1"};
  const std::vector<AgreementCase> cases = {
      {"the file the program writes", InitialRegistryText("/lib/libvornsync.so"),
       {true, true, "/lib/libvornsync.so"}},
      {"ours after another conduit", header + other0 + ours1, foundC1},
      {"a Name in other case",
       header + palm + "Application0]\r\n\"Name\"=\"vornSYNC\"\r\n\"Conduit\"=\"c0\"\r\n",
       {true, true, "c0"}},
      {"the search ends at a missing key",
       header + other0 + palm + "Application2]\r\n\"Name\"=\"VornSync\"\r\n", {true, false, ""}},
      {"U.S. Robotics is the only desktop key when present",
       header + robotics + "Application0]\r\n\"Name\"=\"Other\"\r\n" + other0 + ours1,
       {true, false, ""}},
      {"a blank line before the header", "\r\n" + header + other0 + ours1, refused},
      {"a comment before the header", "; exported\r\n" + header + other0 + ours1, refused},
      {"an empty file", "", refused},
      {"a value of unknown form", header + other0 + ours1 + "\"Flag\"=yes\r\n", refused},
      {"a key without a name", header + other0 + ours1 + "[-]\r\n", refused},
      {"a key without a hive", header + other0 + ours1 + "[\\Software]\r\n", refused},
      {"a dword with a blank after its colon",
       header + other0 + ours1 + "\"ReplaceLists\"=dword: 1\r\n", foundC1},
      {"one-digit hex bytes", header + other0 + ours1 + "\"Blob\"=hex:0,1\r\n", foundC1},
      {"hex bytes continued without a comma",
       header + other0 + ours1 + "\"Blob\"=hex:01\\\r\n  02\r\n", foundC1},
      {"a value in a removed key",
       header + "[HKCU\\Software\\Gone]\r\n[-HKCU\\Software\\Gone]\r\n\"X\"=\"1\"\r\n" + other0 +
           ours1,
       foundC1},
      {"a key whose only subkey was removed still exists",
       header + palm + "Application0\\Sub]\r\n[-" + palm.substr(1) + "Application0\\Sub]\r\n" +
           ours1,
       foundC1},
      {"version 5 in UTF-16LE",
       Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                 u"[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\r\n"
                 u"\"Name\"=\"V\u0151rnSync\"\r\n"
                 u"[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application1]\r\n"
                 u"\"Name\"=hex(1):56,00,6f,00,72,00,6e,00,53,00,79,00,6e,00,63,00,00,00\r\n"
                 u"\"Conduit\"=\"c1\"\r\n"),
       foundC1},
      {"version 5 in UTF-16LE, malformed",
       Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKCU\\A]\r\n\"A\"=hex:0x\r\n"),
       refused},
  };
  RegistryFixture registry;
  for (const AgreementCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(registry.WriteRaw(c.file));
    EXPECT_EQ(ConduitReading(), c.expected);
    EXPECT_EQ(ProgramReading(registry.path()), c.expected);
  }
}

TEST(RegistryFileTest, ReadsTheConduitPathOfAVersion5FileAsUtf8) {
  RegistryFixture registry;
  ASSERT_TRUE(registry.WriteRaw(
      Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                u"[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\r\n"
                u"\"Name\"=\"VornSync\"\r\n"
                u"\"Conduit\"=\"C:\\\\Caf\u00e9\\\\\u20ac\\\\VornSync.dll\"\r\n"
                u"\"Creator\"=\"Vldg\"\r\n")));
  RegistrySetup setup;
  vornsync::Status read = SetUpRegistry(registry.path(), false, &setup);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_TRUE(setup.entry.found);
  EXPECT_EQ(setup.entry.key, "Software\\Palm Computing\\Pilot Desktop\\Application0");
  EXPECT_EQ(setup.entry.conduit, "C:\\Caf\xc3\xa9\\\xe2\x82\xac\\VornSync.dll");
  EXPECT_EQ(setup.entry.creator, "Vldg");
  // The conduit reads the same text as an ANSI reader of the registry does.
  EXPECT_EQ(ConduitReading().conduit, "C:\\Caf\xe9\\?\\VornSync.dll");
}

TEST(RegistryFileTest, TakesOnlyAFourCharacterTextAsTheCreator) {
  const std::string key =
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\r\n"
      "\"Name\"=\"VornSync\"\r\n";
  struct Case {
    const char* creatorLine;
    const char* creator;
  };
  const Case cases[] = {
      {"\"Creator\"=\"Vldg\"", "Vldg"},
      {"\"creator\"=\"Abcd\"", "Abcd"},
      {"\"Creator\"=\"Vld\"", ""},
      {"\"Creator\"=\"Vldgx\"", ""},
      {"\"Creator\"=hex:56,6c,64,67", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.creatorLine);
    RegistryFile file;
    std::string fault;
    ASSERT_TRUE(file.Parse(key + c.creatorLine + "\r\n",
                           vornsync::platform::RegistryTextEncoding::kUtf8, &fault))
        << fault;
    ConduitEntry entry = FindConduitEntry(file);
    EXPECT_TRUE(entry.found);
    EXPECT_EQ(entry.creator, c.creator);
  }
}

TEST(RegistryFileTest, InitialRegistryRegistersTheConduit) {
  RegistryFixture registry;
  std::string path = "/odd \"dir\"\\lib/libvornsync.so";
  ASSERT_TRUE(registry.WriteRaw(InitialRegistryText(path)));
  RegistrySetup setup;
  vornsync::Status read = SetUpRegistry(registry.path(), false, &setup);
  ASSERT_TRUE(read.ok()) << read.message();
  ASSERT_TRUE(setup.entry.found);
  EXPECT_EQ(setup.entry.conduit, path);
  EXPECT_EQ(setup.entry.creator, "Vldg");
}

}  // namespace
}  // namespace hotsync::program
