/*
 * Checks the registry reader on small exports held in the source; no test touches a file on disk.
 * The Parse helper takes text that should be accepted, while the refusal test calls
 * RegistryFile::Parse itself to see the message. Three tests pass the parsed result on to
 * FindConduitEntry, and the last of them starts from the text that InitialRegistryText writes.
 */
#include "hotsync/program/registry_file.h"

#include <gtest/gtest.h>

namespace hotsync::program {
namespace {

// EXPECT_TRUE does not stop the test: after a refusal the helper returns an empty RegistryFile, in
// which lookups give nullptr.
RegistryFile Parse(const std::string& text) {
  RegistryFile file;
  std::string error;
  EXPECT_TRUE(RegistryFile::Parse(text, &file, &error)) << error;
  return file;
}

TEST(RegistryFileTest, ReadsTheValueForms) {
  RegistryFile file = Parse(
      "REGEDIT4\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\r\n"
      "\"Name\"=\"Vorn\\\"Sync\\\\\"\r\n"
      "\"ReplaceLists\"=dword:00000002\r\n"
      "\"InputPath\"=hex(2):43,3a,5c,\\\r\n"
      "  00\r\n"
      "\"Blob\"=hex:\r\n"
      "@=\"default\"\r\n"
      "\"Path\"=\"C:\\out\\\\x\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
      "\"Name\"=\"elsewhere\"\r\n");
  // The key is spelled in another case than in the text, as are "name" and "NAME" below, to show
  // that case does not count.
  const std::string key = "software\\PALM COMPUTING\\Pilot Desktop\\Application0";
  ASSERT_NE(file.Find(key, "name"), nullptr);
  EXPECT_EQ(file.Find(key, "NAME")->Text(), "Vorn\"Sync\\");
  const RegistryValue* flag = file.Find(key, "ReplaceLists");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->type, kRegistryDword);
  // The number 2 as four bytes, lowest first. A dword is not a text, so Text() gives nullopt.
  EXPECT_EQ(flag->data, (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(flag->Text(), std::nullopt);
  const RegistryValue* path = file.Find(key, "InputPath");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->type, kRegistryExpandSz);
  // The bytes come from two lines, joined where the first one ends in a backslash; the blanks
  // before 00 are dropped.
  EXPECT_EQ(path->data, (std::vector<uint8_t>{'C', ':', '\\', 0}));
  EXPECT_EQ(file.Find(key, "Blob")->data, std::vector<uint8_t>());
  EXPECT_EQ(file.Find(key, "")->Text(), "default");
  // Only \\ and \" are escapes; another backslash stays, as the conduit reads it.
  EXPECT_EQ(file.Find(key, "Path")->Text(), "C:\\out\\x");
  // This value stands under HKEY_LOCAL_MACHINE, and Find looks only under HKEY_CURRENT_USER.
  EXPECT_EQ(file.Find("Software\\Other", "Name"), nullptr);
  // The text lists only a key further down, which is enough for each key above it to exist.
  // Software\Palm is merely the beginning of a name there, not a key on the path.
  EXPECT_TRUE(file.HasKey("Software\\Palm Computing"));
  EXPECT_FALSE(file.HasKey("Software\\Palm"));
}

TEST(RegistryFileTest, ReadsVersion5InUtf16) {
  std::string utf8 =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\r\n"
      "\"Name\"=\"VornSync\"\r\n"
      "\"Conduit\"=\"C:\\\\Caf\xc3\xa9\\\\VornSync.dll\"\r\n";
  std::string utf16 = "\xff\xfe";
  // Widens each character to two bytes, low byte first. The pair C3 A9 is first decoded to 0xC0 |
  // 0x29 = 0xE9 and stored as E9 00. Only the lead byte 0xC3 is handled, so other non-ASCII
  // characters in the text would need more code here.
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    if (c == 0xc3) cp = 0xc0 | (static_cast<unsigned char>(utf8[++i]) & 0x3f);
    utf16.push_back(static_cast<char>(cp & 0xff));
    utf16.push_back(static_cast<char>(cp >> 8));
  }
  RegistryFile file = Parse(utf16);
  ConduitEntry entry = FindConduitEntry(file);
  EXPECT_TRUE(entry.found);
  EXPECT_EQ(entry.conduit, "C:\\Caf\xc3\xa9\\VornSync.dll");
}

TEST(RegistryFileTest, RemovesKeysAndValues) {
  // The second [A\B] line returns to the key that already holds X and Y, and removes Y only. "A\B
  // c" begins with the same letters as the removed A\B\C but is not below it, so it must stay.
  RegistryFile file = Parse(
      "REGEDIT4\n"
      "[HKEY_CURRENT_USER\\A\\B]\n\"X\"=\"1\"\n\"Y\"=\"2\"\n"
      "[HKEY_CURRENT_USER\\A\\B c]\n"
      "[HKEY_CURRENT_USER\\A\\B\\C]\n"
      "[HKEY_CURRENT_USER\\A\\B]\n\"Y\"=-\n"
      "[-HKEY_CURRENT_USER\\A\\B\\C]\n");
  EXPECT_NE(file.Find("A\\B", "X"), nullptr);
  EXPECT_EQ(file.Find("A\\B", "Y"), nullptr);
  EXPECT_FALSE(file.HasKey("A\\B\\C"));
  EXPECT_TRUE(file.HasKey("A\\B c"));
  // A\B has no line of its own here. "A\B c" comes first after it in sorted order, as a blank is
  // less than a backslash, so HasKey has to look past it to find A\B\C.
  file = Parse("REGEDIT4\n[HKEY_CURRENT_USER\\A\\B c]\n[HKEY_CURRENT_USER\\A\\B\\C]\n");
  EXPECT_TRUE(file.HasKey("A\\B")) << "a key exists when a key below it does";
}

TEST(RegistryFileTest, RefusesFaultsNamingTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "line 1: an empty file is not a registry export (the first line must be \"REGEDIT4\")"},
      {"\n\nREGEDIT5\n",
       "line 3: not a registry export: the first line must be \"REGEDIT4\" or "
       "\"Windows Registry Editor Version 5.00\""},
      {"REGEDIT4\n\"Name\"=\"x\"\n",
       "line 2: a value before the first [key] line (or in a "
       "removed key)"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A\n", "line 2: a key line must end with ]"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\nName=x\n",
       "line 3: neither a [key] nor a \"name\"=value line: Name=x"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"Name\" \"x\"\n",
       "line 3: expected = after the value name"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"Name\"=\"x\n",
       "line 3: the text of value \"Name\" has no closing double quote"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"N\"=dword:123456789\n",
       "line 3: a dword value needs 1 to 8 hexadecimal digits"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"N\"=dword:12x\n",
       "line 3: a dword value needs hexadecimal digits"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\n\"N\"=hex:0,1\n",
       "line 4: the bytes of value \"N\" must be two-digit hexadecimal numbers separated by "
       "commas"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"N\"=hex:00,\\\n",
       "line 3: the bytes of value \"N\" end with \\ at the end of the file"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"N\"=string\n",
       "line 3: value \"N\" has data of no known form (\"text\", dword:, hex:, hex(N): or -)"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"N\"=\"x\" y\n",
       "line 3: unexpected text after the value of \"N\""},
  };
  for (const Case& c : cases) {
    RegistryFile file;
    std::string error;
    EXPECT_FALSE(RegistryFile::Parse(c.text, &file, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(RegistryFileTest, FindsTheConduitEntryAsTheConduitDoes) {
  const std::string palm = "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\";
  const std::string robotics = "[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\";
  // The key is empty in the cases that expect no entry, because a ConduitEntry that was not found
  // keeps its default values.
  struct Case {
    std::string text;
    bool found;
    std::string key;
  };
  const Case cases[] = {
      {palm + "Application0]\n\"Name\"=\"Other\"\n" + palm +
           "Application1]\n\"Name\"=\"VORNSYNC\"\n\"Creator\"=\"Vldg\"\n",
       true, "Software\\Palm Computing\\Pilot Desktop\\Application1"},
      // Application1 is missing, so the search ends before Application2.
      {palm + "Application0]\n\"Name\"=\"Other\"\n" + palm +
           "Application2]\n\"Name\"=\"VornSync\"\n",
       false, ""},
      // The U.S. Robotics key, when it exists, is the only one searched.
      {robotics + "Application0]\n\"Name\"=\"Other\"\n" + palm +
           "Application0]\n\"Name\"=\"VornSync\"\n",
       false, ""},
      {robotics + "Application0]\n\"Name\"=\"VornSync\"\n", true,
       "Software\\U.S. Robotics\\Pilot Desktop\\Application0"},
      // A name of another type does not match.
      {palm + "Application0]\n\"Name\"=hex:56,00\n", false, ""},
  };
  for (const Case& c : cases) {
    ConduitEntry entry = FindConduitEntry(Parse("REGEDIT4\n" + c.text));
    EXPECT_EQ(entry.found, c.found) << c.text;
    EXPECT_EQ(entry.key, c.key);
  }
}

TEST(RegistryFileTest, InitialRegistryRegistersTheConduit) {
  // The path holds quotes and a backslash, the two characters that need escaping. In the file it
  // reads /odd \"dir\"\\lib/libvornsync.so, and parsing must give back the path as it was.
  std::string path = "/odd \"dir\"\\lib/libvornsync.so";
  RegistryFile file = Parse(InitialRegistryText(path));
  ConduitEntry entry = FindConduitEntry(file);
  ASSERT_TRUE(entry.found);
  EXPECT_EQ(entry.conduit, path);
  EXPECT_EQ(entry.creator, "Vldg");
}

}  // namespace
}  // namespace hotsync::program
