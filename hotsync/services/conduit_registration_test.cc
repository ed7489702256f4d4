#include "hotsync/services/conduit_registration.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hotsync/program/commands.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "platform/env.h"
#include "settings/settings.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_dir.h"

namespace hotsync::services {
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
  hotsync::store::MemoryStore store;
  hotsync::session::HostSession session(&store);
  vornsync::BeginSettingsReadings();  // as a synchronization does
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
  program::RegistrySetup setup;
  Reading reading;
  reading.accepted = program::SetUpRegistry(path, false, &setup).ok();
  reading.found = setup.entry.found;
  reading.conduit = setup.entry.conduit;
  return reading;
}

struct AgreementCase {
  const char* what;
  std::string file;
  Reading expected;
};

// Registry files with what the conduit and the program make of them.
std::vector<AgreementCase> AgreementCases() {
  const std::string header = "REGEDIT4\r\n\r\n";
  const std::string palm = "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\";
  const std::string robotics = "[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\";
  const std::string other0 = palm + "Application0]\r\n\"Name\"=\"Other\"\r\n\"Conduit\"=\"o0\"\r\n";
  const std::string ours1 =
      palm + "Application1]\r\n\"Name\"=\"VornSync\"\r\n\"Conduit\"=\"c1\"\r\n";
  const Reading refused{false, false, ""};
  const Reading foundC1{true, true, "c1"};
  return {
      {"the file the program writes",
       InitialRegistryText("/lib/libvornsync.so"),
       {true, true, "/lib/libvornsync.so"}},
      {"ours after another conduit", header + other0 + ours1, foundC1},
      {"a Name in other case",
       header + palm + "Application0]\r\n\"Name\"=\"vornSYNC\"\r\n\"Conduit\"=\"c0\"\r\n",
       {true, true, "c0"}},
      {"the search ends at a missing key",
       header + other0 + palm + "Application2]\r\n\"Name\"=\"VornSync\"\r\n",
       {true, false, ""}},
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
}

// The conduit and the program read the same files alike: both take a file or both refuse it,
// and they find the same entry.
TEST(RegistryFileTest, TheProgramReadsAFileAsTheConduitDoes) {
  RegistryFixture registry;
  for (const AgreementCase& c : AgreementCases()) {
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
  program::RegistrySetup setup;
  vornsync::Status read = program::SetUpRegistry(registry.path(), false, &setup);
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
      {"\"Creator\"=\"Vldg\"", "Vldg"},    {"\"creator\"=\"Abcd\"", "Abcd"},
      {"\"Creator\"=\"Vld\"", ""},         {"\"Creator\"=\"Vldgx\"", ""},
      {"\"Creator\"=hex:56,6c,64,67", ""}, {"", ""},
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
  program::RegistrySetup setup;
  vornsync::Status read = program::SetUpRegistry(registry.path(), false, &setup);
  ASSERT_TRUE(read.ok()) << read.message();
  ASSERT_TRUE(setup.entry.found);
  EXPECT_EQ(setup.entry.conduit, path);
  EXPECT_EQ(setup.entry.creator, "Vldg");
}

// The system's registry in memory, as Windows keeps it: keys and value names compare without
// regard to case and keep the spelling they were made with; a key's parents exist with it.
// A call on a key whose path holds refusedKey fails, as a registry that denies access does.
class MemoryUserRegistry : public UserRegistry {
 public:
  MemoryUserRegistry() { keys_[""]; }

  vornsync::Status KeyExists(const std::string& key, bool* exists) override {
    if (Refused(key)) return Refusal(key);
    *exists = keys_.count(Fold(key)) > 0;
    return vornsync::Status::Ok();
  }
  vornsync::Status ReadValues(const std::string& key,
                              std::vector<NamedRegistryValue>* values) override {
    values->clear();
    if (Refused(key)) return Refusal(key);
    auto it = keys_.find(Fold(key));
    if (it == keys_.end()) return vornsync::Status::NotFound("no key " + key);
    *values = it->second.values;
    return vornsync::Status::Ok();
  }
  vornsync::Status CreateKey(const std::string& key, bool* created) override {
    if (Refused(key)) return Refusal(key);
    const std::string path = Trim(key);
    *created = keys_.count(Fold(path)) == 0;
    for (size_t end = path.find('\\'); end != std::string::npos; end = path.find('\\', end + 1)) {
      Make(path.substr(0, end));
    }
    Make(path);
    return vornsync::Status::Ok();
  }
  vornsync::Status RemoveKey(const std::string& key) override {
    if (Refused(key)) return Refusal(key);
    const std::string folded = Fold(key);
    if (folded.empty()) return vornsync::Status::Invalid("the hive itself");
    std::erase_if(keys_, [&folded](const auto& entry) {
      return entry.first == folded || entry.first.rfind(folded + "\\", 0) == 0;
    });
    return vornsync::Status::Ok();
  }
  vornsync::Status SetValue(const std::string& key, const NamedRegistryValue& value) override {
    if (Refused(key)) return Refusal(key);
    auto it = keys_.find(Fold(key));
    if (it == keys_.end()) return vornsync::Status::NotFound("no key " + key);
    for (NamedRegistryValue& old : it->second.values) {
      if (Fold(old.name) == Fold(value.name)) {
        old.type = value.type;
        old.data = value.data;
        return vornsync::Status::Ok();
      }
    }
    it->second.values.push_back(value);
    return vornsync::Status::Ok();
  }
  vornsync::Status RemoveValue(const std::string& key, const std::string& name) override {
    if (Refused(key)) return Refusal(key);
    auto it = keys_.find(Fold(key));
    if (it != keys_.end()) {
      std::erase_if(it->second.values, [&](const NamedRegistryValue& value) {
        return Fold(value.name) == Fold(name);
      });
    }
    return vornsync::Status::Ok();
  }

  // Sets a REG_SZ value, making its key.
  void PutText(const std::string& key, const std::string& name, const std::string& text) {
    bool created = false;
    ASSERT_TRUE(CreateKey(key, &created).ok());
    NamedRegistryValue value{name, vornsync::platform::kRegSz, {text.begin(), text.end()}};
    value.data.push_back(0);
    ASSERT_TRUE(SetValue(key, value).ok());
  }

  // Every key but the hive, in the order of their folded paths, one a line: the path as it is
  // spelled, then each value as name=type:data, with the data's zero bytes as \0 and bytes
  // outside printable ASCII in hex (\xNN).
  std::string Dump() const {
    std::string out;
    for (const auto& [folded, key] : keys_) {
      if (folded.empty()) continue;
      out += key.path + ":";
      for (const NamedRegistryValue& value : key.values) {
        out += " " + value.name + "=" + std::to_string(value.type) + ":";
        for (uint8_t byte : value.data) {
          if (byte == 0) {
            out += "\\0";
          } else if (byte < 0x20 || byte > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
          } else {
            out += static_cast<char>(byte);
          }
        }
      }
      out += "\n";
    }
    return out;
  }

  std::string refusedKey;

 private:
  struct Key {
    std::string path;
    std::vector<NamedRegistryValue> values;
  };

  static std::string Trim(const std::string& key) {
    size_t end = key.find_last_not_of('\\');
    return end == std::string::npos ? "" : key.substr(0, end + 1);
  }
  static std::string Fold(const std::string& key) {
    return vornsync::platform::FoldRegistryName(Trim(key));
  }
  bool Refused(const std::string& key) const {
    return !refusedKey.empty() && key.find(refusedKey) != std::string::npos;
  }
  static vornsync::Status Refusal(const std::string& key) {
    return vornsync::Status::IoError("access to " + key + " denied");
  }
  void Make(const std::string& path) {
    Key& key = keys_[Fold(path)];
    if (key.path.empty()) key.path = path;
  }

  std::map<std::string, Key> keys_;  // by folded path; "" is the hive
};

// A registry file in a folder of its own, for one test.
class ImportFile {
 public:
  explicit ImportFile(const std::string& content) : path_(dir_.path() + "/import.reg") {
    std::ofstream(path_, std::ios::binary) << content;
  }
  const std::string& path() const { return path_; }

 private:
  vornsync::testing::TempDir dir_;
  std::string path_;
};

struct ImportCase {
  const char* what;
  std::vector<std::array<const char*, 3>> before;  // key, name, text
  std::string file;
  std::string after;  // MemoryUserRegistry::Dump()
};

// An import leaves the registry as the file says, as regedit imports it: keys and names as the
// file spells them, [-key] removing a key with its subkeys, "name"=- a value, other hives
// untouched, and whatever the file removes further on not left behind.
TEST(RegistryImportTest, LeavesTheRegistryAsTheFileSays) {
  const std::string header = "REGEDIT4\r\n\r\n";
  const std::vector<ImportCase> cases = {
      {"keys and values as the file spells them",
       {},
       header + "[HKEY_CURRENT_USER\\Vorn\\Settings]\r\n\"OutputPath\"=\"C:\\\\Out \\\"x\\\"\"\r\n"
                "\"Flag\"=dword:0000010a\r\n@=\"default\"\r\n\"Blob\"=hex:01,02,\\\r\n  03\r\n"
                "\"Path\"=hex(2):25,41,25,00\r\n",
       "Vorn:\nVorn\\Settings: OutputPath=1:C:\\Out \"x\"\\0 Flag=4:\\x0A\\x01\\0\\0 =1:default\\0 "
       "Blob=3:\\x01\\x02\\x03 Path=2:%A%\\0\n"},
      {"a value is replaced whatever the case of its name",
       {{"A", "OutputPath", "old"}},
       header + "[HKCU\\a]\r\n\"OUTPUTPATH\"=\"new\"\r\n",
       "A: OutputPath=1:new\\0\n"},
      {"a removed key goes with its subkeys",
       {{"A\\B", "x", "1"}, {"C", "y", "2"}},
       header + "[-HKEY_CURRENT_USER\\A]\r\n",
       "C: y=1:2\\0\n"},
      {"a removed value",
       {{"A", "x", "1"}, {"A", "y", "2"}},
       header + "[HKCU\\A]\r\n\"X\"=-\r\n",
       "A: y=1:2\\0\n"},
      {"a value set and then removed is not left",
       {},
       header + "[HKCU\\A]\r\n\"x\"=\"1\"\r\n\"x\"=-\r\n",
       "A:\n"},
      {"a key that the file removes further on is not left, nor its values",
       {},
       header + "[HKCU\\A\\B]\r\n\"x\"=\"1\"\r\n[-HKCU\\A]\r\n",
       ""},
      {"a key made again after its removal holds only its new values",
       {{"A", "z", "9"}},
       header + "[-HKCU\\A]\r\n[HKCU\\A]\r\n\"y\"=\"2\"\r\n",
       "A: y=1:2\\0\n"},
      {"a value set twice keeps the last",
       {},
       header + "[HKCU\\A]\r\n\"x\"=\"1\"\r\n[HKCU\\B]\r\n[HKCU\\A]\r\n\"x\"=\"2\"\r\n",
       "A: x=1:2\\0\nB:\n"},
      {"keys of other hives are left alone, and values after a removal go nowhere",
       {{"Software\\X", "x", "1"}},
       header + "[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"x\"=-\r\n[-HKCU\\Gone]\r\n\"y\"=\"1\"\r\n"
                "[HKCU\\B]\r\n",
       "B:\nSoftware:\nSoftware\\X: x=1:1\\0\n"},
      {"comments and blank lines",
       {},
       header + "; settings\r\n\r\n[HKCU\\A]\r\n; a value\r\n\"x\" = \"1\"\r\n",
       "A: x=1:1\\0\n"},
      {"version 5 in UTF-16LE, its texts in the desktop's character set",
       {},
       Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Caf\u00e9]\r\n"
                 u"\"N\u00e4me\"=\"\u00e9\u20ac\"\r\n"
                 u"\"T\"=hex(1):41,00,e9,00,00,00\r\n"),
       "Caf\xE9: N\xE4me=1:\\xE9?\\0 T=1:A\\xE9\\0\n"},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryUserRegistry registry;
    for (const auto& [key, name, text] : c.before) registry.PutText(key, name, text);
    ImportFile file(c.file);
    vornsync::Status imported = ImportRegistryFile(file.path(), &registry);
    ASSERT_TRUE(imported.ok()) << imported.message();
    EXPECT_EQ(registry.Dump(), c.after);
  }
}

// A file that cannot be imported whole changes nothing: one that cannot be read or parsed,
// or that would remove HKEY_CURRENT_USER itself. The failure names the file and the line.
TEST(RegistryImportTest, AFileThatCannotBeImportedChangesNothing) {
  struct Case {
    const char* what;
    std::string file;
    std::string message;  // what the failure's message holds besides the file's name
  };
  const std::string header = "REGEDIT4\r\n\r\n";
  const std::vector<Case> cases = {
      {"a malformed line after good ones",
       header + "[HKCU\\A]\r\n\"x\"=\"2\"\r\n[HKCU\\B]\r\n\"y\"=yes\r\n",
       "cannot be parsed: line 6: a value of unknown form"},
      {"no header", "[HKCU\\A]\r\n\"x\"=\"2\"\r\n",
       "cannot be parsed: line 1: the first line is not a registry export header"},
      {"the hive removed", header + "[HKCU\\A]\r\n\"x\"=\"2\"\r\n[-HKEY_CURRENT_USER]\r\n",
       "cannot be imported: line 5: it removes HKEY_CURRENT_USER itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryUserRegistry registry;
    registry.PutText("A", "x", "1");
    const std::string before = registry.Dump();
    ImportFile file(c.file);
    vornsync::Status imported = ImportRegistryFile(file.path(), &registry);
    EXPECT_TRUE(imported.IsCorrupt());
    EXPECT_NE(imported.message().find(file.path()), std::string::npos) << imported.message();
    EXPECT_NE(imported.message().find(c.message), std::string::npos) << imported.message();
    EXPECT_EQ(registry.Dump(), before);
  }

  MemoryUserRegistry registry;
  vornsync::testing::TempDir dir;
  vornsync::Status missing = ImportRegistryFile(dir.path() + "/none.reg", &registry);
  EXPECT_TRUE(missing.IsNotFound()) << missing.message();
  EXPECT_NE(missing.message().find("cannot read the registry file " + dir.path() + "/none.reg"),
            std::string::npos)
      << missing.message();
  EXPECT_EQ(registry.Dump(), "");
}

// A change that the registry refuses ends the import with a failure that names the file and
// the key, and what the registry took before it stays.
TEST(RegistryImportTest, ARefusedChangeEndsTheImportNamingTheKey) {
  MemoryUserRegistry registry;
  registry.refusedKey = "Locked";
  ImportFile file("REGEDIT4\r\n[HKCU\\A]\r\n\"x\"=\"1\"\r\n[HKCU\\Locked]\r\n[HKCU\\B]\r\n");
  vornsync::Status imported = ImportRegistryFile(file.path(), &registry);
  ASSERT_FALSE(imported.ok());
  EXPECT_EQ(imported.message(),
            "cannot import the registry file " + file.path() + ": access to Locked denied");
  EXPECT_EQ(registry.Dump(), "A: x=1:1\\0\n");
}

// The conduit is registered as the registry file registers it, in the first missing
// application key of the desktop software key that the conduit's search uses, unless it has an
// entry there already.
TEST(RegistryImportTest, RegistersTheConduitInTheFirstMissingApplicationKey) {
  const std::string palm = "Software\\Palm Computing\\Pilot Desktop\\";
  const std::string robotics = "Software\\U.S. Robotics\\Pilot Desktop\\";
  struct Case {
    const char* what;
    std::vector<std::array<std::string, 3>> before;  // key, name, text
    std::string key;                                 // the conduit's key afterwards
    bool registered;                                 // whether the key is new
  };
  const std::vector<Case> cases = {
      {"an empty registry", {}, palm + "Application0", true},
      {"after another conduit",
       {{palm + "Application0", "Name", "Other"}},
       palm + "Application1",
       true},
      {"in the first gap",
       {{palm + "Application0", "Name", "Other"}, {palm + "Application2", "Name", "Third"}},
       palm + "Application1",
       true},
      {"an entry of ours is kept",
       {{palm + "Application0", "Name", "Other"}, {palm + "Application1", "NAME", "vornsync"}},
       palm + "Application1",
       false},
      {"under the U.S. Robotics key when it is there",
       {{robotics + "Application0", "Name", "Other"}},
       robotics + "Application1",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryUserRegistry registry;
    for (const auto& [key, name, text] : c.before) registry.PutText(key, name, text);
    const std::string before = registry.Dump();
    std::string key;
    vornsync::Status registered = RegisterConduit(&registry, "C:\\Vorn\\VornSync.dll", &key);
    ASSERT_TRUE(registered.ok()) << registered.message();
    EXPECT_EQ(key, c.key);
    RegistryFile file;
    ASSERT_TRUE(ReadSearchedKeys(&registry, &file).ok());
    ConduitEntry entry = FindConduitEntry(file);
    EXPECT_TRUE(entry.found);
    EXPECT_EQ(entry.key, c.key);
    if (c.registered) {
      EXPECT_EQ(entry.conduit, "C:\\Vorn\\VornSync.dll");
      EXPECT_EQ(entry.creator, "Vldg");
      std::vector<NamedRegistryValue> values;
      ASSERT_TRUE(registry.ReadValues(key, &values).ok());
      std::string dump;
      for (const NamedRegistryValue& value : values) {
        dump += value.name + "=" + std::to_string(value.type) + ":" +
                std::string(value.data.begin(), value.data.end()) + ";";
      }
      EXPECT_EQ(dump, std::string("Name=1:VornSync") + '\0' + ";Conduit=1:C:\\Vorn\\VornSync.dll" +
                          '\0' + ";Creator=1:Vldg" + '\0' + ";");
    } else {
      EXPECT_EQ(registry.Dump(), before);
    }
  }

  MemoryUserRegistry refusing;
  refusing.refusedKey = "Application0";
  std::string key;
  vornsync::Status refused = RegisterConduit(&refusing, "VornSync.dll", &key);
  EXPECT_EQ(refused.message(),
            "cannot register the conduit: access to " + palm + "Application0 denied");
}

// Set up over the system's registry, the program finds the entry that it finds in a registry
// file of the same content (which the conduit finds too): the file imported into an empty
// registry gives the same reading, and a file that the program refuses is refused.
TEST(RegistryImportTest, TheSystemsRegistryIsReadAsAFileOfTheSameContent) {
  for (const AgreementCase& c : AgreementCases()) {
    SCOPED_TRACE(c.what);
    MemoryUserRegistry registry;
    ImportFile file(c.file);
    program::RegistrySetup setup;
    Reading reading;
    reading.accepted = program::SetUpSystemRegistry(&registry, file.path(), false, &setup).ok();
    reading.found = setup.entry.found;
    reading.conduit = setup.entry.conduit;
    EXPECT_EQ(reading, c.expected);
    EXPECT_TRUE(setup.system);
  }
}

// First use registers the conduit in the system's registry; a later import adds settings to
// its key, which the program then reads (here, a setting of the wrong type is named), and
// registers nothing again. Without create nothing is written.
TEST(RegistryImportTest, FirstUseRegistersAndAnImportAddsSettings) {
  MemoryUserRegistry registry;
  program::RegistrySetup reading;
  ASSERT_TRUE(program::SetUpSystemRegistry(&registry, "", false, &reading).ok());
  EXPECT_FALSE(reading.entry.found);
  EXPECT_EQ(registry.Dump(), "");

  program::RegistrySetup first;
  vornsync::Status set = program::SetUpSystemRegistry(&registry, "", true, &first);
  ASSERT_TRUE(set.ok()) << set.message();
  ASSERT_TRUE(first.entry.found);
  EXPECT_EQ(first.entry.key, "Software\\Palm Computing\\Pilot Desktop\\Application0");
  EXPECT_EQ(first.entry.conduit, InstalledConduitPath());
  EXPECT_EQ(first.entry.creator, "Vldg");
  EXPECT_EQ(first.path, "");

  ImportFile settings(
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\r\n"
      "\"ReplaceLists\"=\"1\"\r\n\"OutputPath\"=\"C:\\\\Reports\"\r\n");
  program::RegistrySetup later;
  set = program::SetUpSystemRegistry(&registry, settings.path(), true, &later);
  ASSERT_TRUE(set.ok()) << set.message();
  EXPECT_EQ(later.path, settings.path());
  EXPECT_EQ(later.entry.key, first.entry.key);
  std::string output;
  ASSERT_TRUE(vornsync::platform::RegistryValueText(
      *later.file.FindValue(later.entry.key, "OutputPath"), &output));
  EXPECT_EQ(output, "C:\\Reports");
  EXPECT_EQ(MistypedSettings(later.file, later.entry),
            std::vector<std::string>{"ReplaceLists is not a number; VornSync reads it only as a "
                                     "number (dword:00000001), so it is off"});
  bool second = true;
  ASSERT_TRUE(
      registry.KeyExists("Software\\Palm Computing\\Pilot Desktop\\Application1", &second).ok());
  EXPECT_FALSE(second);
}

// A relative "Conduit" counts from the registry file's folder, or from the program's when the
// entry is in the system's registry, which is in no folder.
TEST(RegistryImportTest, ARelativeConduitCountsFromTheProgramsFolderWithTheSystemsRegistry) {
  program::RegistrySetup setup;
  setup.path = "/r/registry.reg";
  setup.entry.conduit = "sub/x.so";
  EXPECT_EQ(program::ConduitToLoad("", setup), "/r/sub/x.so");
  setup.system = true;
  EXPECT_EQ(program::ConduitToLoad("", setup), ProgramDirectory() + "/sub/x.so");
  EXPECT_EQ(program::ConduitToLoad("given.so", setup), "given.so");
}

// What the export text holds reads back as the same values, whatever their bytes.
TEST(RegistryImportTest, ExportTextReadsBackAsTheSameValues) {
  auto bytes = [](const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  using vornsync::platform::kRegBinary;
  using vornsync::platform::kRegDword;
  using vornsync::platform::kRegSz;
  const std::vector<NamedRegistryValue> values = {
      {"Plain", kRegSz, bytes(std::string("text\0", 5))},
      {"Quotes \"and\" \\back\\", kRegSz, bytes(std::string("C:\\a \"b\"\\\0", 10))},
      {"Empty", kRegSz, bytes(std::string("\0", 1))},
      {"Unterminated", kRegSz, bytes("abc")},
      {"Inner zero", kRegSz, bytes(std::string("a\0b\0", 4))},
      {"Line break", kRegSz, bytes(std::string("a\nb\0", 4))},
      {"Latin-1", kRegSz, bytes(std::string("caf\xE9\0", 5))},
      {"No data", kRegSz, {}},
      {"Number", kRegDword, {0x78, 0x56, 0x34, 0x12}},
      {"Short number", kRegDword, {1, 2, 3}},
      {"Blob", kRegBinary, {0, 0xFF, 0x10}},
      {"Empty blob", kRegBinary, {}},
      {"Multi", 7, bytes(std::string("a\0b\0\0", 5))},
      {"Large type", 0x12345678, {9}},
      {"", kRegSz, bytes(std::string("default\0", 8))},
      {"Key]", kRegDword, {0, 0, 0, 0}},
  };
  const std::vector<ExportedKey> keys = {{"Software\\Odd [key] \"x\"", values}, {"Empty", {}}};
  RegistryFile file;
  std::string fault;
  using vornsync::platform::RegistryTextEncoding;
  ASSERT_TRUE(file.Parse(RegistryExportText(keys), RegistryTextEncoding::kLatin1, &fault)) << fault;
  for (const NamedRegistryValue& value : values) {
    SCOPED_TRACE(value.name);
    const vornsync::platform::RegistryFileValue* read = file.FindValue(keys[0].path, value.name);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->type, value.type);
    EXPECT_EQ(read->data, value.data);
  }
  EXPECT_NE(file.FindKey("Empty"), nullptr);

  // A name that no line can hold is left out, and the rest still reads.
  RegistryFile broken;
  const std::vector<ExportedKey> unwritable = {{"K",
                                                {{"a\nb", kRegSz, bytes(std::string("1\0", 2))},
                                                 {"c", kRegSz, bytes(std::string("2\0", 2))}}}};
  ASSERT_TRUE(broken.Parse(RegistryExportText(unwritable), RegistryTextEncoding::kLatin1, &fault))
      << fault;
  EXPECT_EQ(broken.FindValue("K", "a\nb"), nullptr);
  EXPECT_NE(broken.FindValue("K", "c"), nullptr);
}

}  // namespace
}  // namespace hotsync::services
