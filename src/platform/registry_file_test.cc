#include "platform/registry_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vornsync::platform {
namespace {

// A short text form of one value: sz:<text> for a REG_SZ value ending in its zero, dword:<n>
// for a four-byte REG_DWORD, hex(<type>):<bytes> otherwise; "no key" / "no value" when absent.
std::string Dump(const RegistryFile& file, const std::string& key, const std::string& name) {
  // The key is looked up first because FindValue returns null both for a missing key and for a
  // missing value; only this check lets a test tell the two apart.
  if (file.FindKey(key) == nullptr) return "no key";
  const RegistryFileValue* found = file.FindValue(key, name);
  if (found == nullptr) return "no value";
  const RegistryFileValue& value = *found;
  // A type 1 value that is empty or lacks its closing zero falls through to the hex form, so an
  // expected "sz:" also proves that the terminator was stored. The emptiness test must come first,
  // since back() needs at least one byte.
  if (value.type == 1 && !value.data.empty() && value.data.back() == 0) {
    // Drops only the final zero; a value holding nothing but that zero gives "sz:".
    return "sz:" + std::string(value.data.begin(), value.data.end() - 1);
  }
  if (value.type == 4 && value.data.size() == 4) {
    // The lowest byte comes first: 1f,00,00,00 gives 31. The first three bytes fit in an int after
    // shifting, but the top one is widened to unsigned first, as a byte of 0x80 or more shifted by
    // 24 would not fit in a signed int.
    uint32_t n = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                 static_cast<uint32_t>(value.data[3]) << 24;
    return "dword:" + std::to_string(n);
  }
  // The type is printed in decimal here, unlike in the file itself: hex(b) in a file is expected
  // back as hex(11).
  std::string out = "hex(" + std::to_string(value.type) + "):";
  for (size_t i = 0; i < value.data.size(); ++i) {
    // Room for two hex digits and the closing zero, which is all that "%02x" writes for a single
    // byte.
    char byte[4];
    std::snprintf(byte, sizeof(byte), "%02x", value.data[i]);
    out += (i == 0 ? "" : ",") + std::string(byte);
  }
  return out;
}

// A version 5 export: the text as UTF-16LE after a byte-order mark.
std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  // Works on code units, not characters, so a surrogate pair is written as its two units and a
  // lone surrogate can be put into a file too. The low byte goes first: U+20AC becomes AC 20.
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// One question to a parsed file: key is a path without the hive, name is "" for the default value,
// and expected is the exact text Dump must return.
struct Lookup {
  const char* key;
  const char* name;
  const char* expected;
};

constexpr RegistryTextEncoding kLatin1 = RegistryTextEncoding::kLatin1;
constexpr RegistryTextEncoding kUtf8 = RegistryTextEncoding::kUtf8;

// An accepted file with the lookups to make in it. The encoding stands last and has a default, so
// entries read as Latin-1 can leave it out.
struct FileCase {
  const char* what;
  std::string file;
  std::vector<Lookup> lookups;
  RegistryTextEncoding encoding = kLatin1;
};

const std::vector<FileCase>& FileCases() {
  static const std::vector<FileCase> cases = {
      {"REGEDIT4 with CR LF, escapes and every data form",
       "REGEDIT4\r\n\r\n"
       "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\r\n"
       "\"Name\"=\"VornSync\"\r\n"
       "\"InputPath\"=\"C:\\\\data\\\\\"\r\n"
       "\"Quoted\"=\"say \\\"hi\\\"\"\r\n"
       "\"Loose\"=\"a\\b\"\r\n"
       "\"ReplaceLists\"=dword:00000002\r\n"
       "\"Short\"=dword:1f\r\n"
       "\"Binary\"=hex:01,ff,0A\r\n"
       "\"Expand\"=hex(2):25,41,25,00\r\n"
       "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n"
       "\"Empty\"=\"\"\r\n"
       "\"name = with \\\"=\\\"\"=\"odd name\"\r\n"
       "@=\"default\"\r\n",
       {{"Software\\Palm Computing\\Pilot Desktop\\Application0", "Name", "sz:VornSync"},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "InputPath", "sz:C:\\data\\"},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "Quoted", "sz:say \"hi\""},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "Loose", "sz:a\\b"},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "ReplaceLists", "dword:2"},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "Short", "dword:31"},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "Binary", "hex(3):01,ff,0a"},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "Expand", "hex(2):25,41,25,00"},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "Quad",
         "hex(11):01,00,00,00,00,00,00,00"},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "Empty", "sz:"},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "name = with \"=\"",
         "sz:odd name"},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "", "sz:default"},
        {"Software\\Palm Computing\\Pilot Desktop\\Application0", "Missing", "no value"}}},
      {"hex lists: one-digit bytes, continued without a comma, empty; escapes in names",
       "REGEDIT4\n[HKCU\\K]\n\"One\"=hex:0,1,a\n\"Joined\"=hex:01\\\n  02\n"
       "\"Trailing\"=hex:01,\n\"Blob\"=hex:\n\"Path\"=hex(2):43,3a,5c,\\\r\n  00\n"
       "\"Vorn\\\"Sync\\\\\"=dword: 1\n",
       {{"K", "One", "hex(3):00,01,0a"},
        {"K", "Joined", "hex(3):01,02"},
        {"K", "Trailing", "hex(3):01"},
        {"K", "Blob", "hex(3):"},
        {"K", "Path", "hex(2):43,3a,5c,00"},
        {"K", "vorn\"sync\\", "dword:1"}}},
      {"keys and names compare without case; parents exist; trailing backslashes ignored",
       "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Application3]\n"
       "\"NAME\"=\"vornsync\"\n",
       {{"SOFTWARE\\u.s. robotics\\PILOT DESKTOP\\application3", "name", "sz:vornsync"},
        {"Software\\U.S. Robotics\\Pilot Desktop\\", "Name", "no value"},
        {"Software\\U.S. Robotics\\Pilot Desktop\\Application3\\", "Name", "sz:vornsync"},
        {"Software", "Name", "no value"},
        {"Software\\U.S. Robotics\\Pilot Desktop\\Application2", "Name", "no key"},
        {"Software\\U.S. Robotics\\Pilot", "Name", "no key"}}},
      {"LF lines, comments, HKCU, continued hex lists, a key listed twice",
       "REGEDIT4\n; a comment\n[HKCU\\Software\\A]\n\"One\"=\"1\"\n"
       "\"Long\"=hex:01,02,\\\n  03,04,\\\n  05\n"
       "  ; indented comment\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"One\"=\"2\"\n\"Two\"=\"x\"\n",
       {{"Software\\A", "One", "sz:2"},
        {"Software\\A", "Two", "sz:x"},
        {"Software\\A", "Long", "hex(3):01,02,03,04,05"}}},
      {"removed values and keys; other hives skipped",
       "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"X\"=\"1\"\r\n\"Y\"=\"2\"\r\n"
       "\"X\"=-\r\n[HKEY_CURRENT_USER\\Software\\Gone\\Sub]\r\n\"Z\"=\"3\"\r\n"
       "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n\"Ignored\"=\"4\"\r\n"
       "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"Y\"=\"machine\"\r\n",
       {{"Software\\A", "X", "no value"},
        {"Software\\A", "Y", "sz:2"},
        {"Software\\Gone\\Sub", "Z", "no key"},
        {"Software\\Gone", "Ignored", "no key"}}},
      {"a removed key takes its subkeys, not its siblings or its parent",
       "REGEDIT4\n[HKCU\\A\\B]\n\"X\"=\"1\"\n[HKCU\\A\\B c]\n[HKCU\\A\\B\\C]\n"
       "[-HKCU\\A\\B\\C]\n[HKCU\\P\\Q]\n[-HKCU\\P\\Q]\n",
       {{"A\\B", "X", "sz:1"},
        {"A\\B\\C", "X", "no key"},
        {"A\\B c", "X", "no value"},
        {"P", "X", "no value"},
        {"P\\Q", "X", "no key"}}},
      {"version 5 in UTF-16LE: Latin-1 kept, others become '?', hex(2) narrowed",
       Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                 u"[HKEY_CURRENT_USER\\Software\\Caf\u00e9]\r\n"
                 u"\"Name\"=\"VornSync\"\r\n"
                 u"\"Text\"=\"\u00e9t\u00e9 \u20ac5 \U0001F600!\"\r\n"
                 u"\"Expand\"=hex(2):25,00,41,00,ac,20,00,00\r\n"
                 u"\"Binary\"=hex:41,00\r\n"
                 u"\"Flag\"=dword:00000001\r\n"),
       {{"Software\\CAF\xC9", "Name", "sz:VornSync"},
        {"Software\\Caf\xE9", "Text", "sz:\xE9t\xE9 ?5 ?!"},
        {"Software\\Caf\xE9", "Expand", "hex(2):25,41,3f,00"},
        {"Software\\Caf\xE9", "Binary", "hex(3):41,00"},
        {"Software\\Caf\xE9", "Flag", "dword:1"}}},
      {"version 5 in UTF-16LE read as UTF-8: names fold as UTF-8, hex(2) as UTF-8 too",
       Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                 u"[HKEY_CURRENT_USER\\Software\\Caf\u00e9]\r\n"
                 u"\"\u00c9t\u00e9\"=\"\u00e9t\u00e9 \u20ac5 \U0001F600!\"\r\n"
                 u"\"Lone\"=\"a\xD800"
                 u"b\"\r\n"
                 u"\"Expand\"=hex(2):25,00,41,00,ac,20,00,00\r\n"
                 u"\"Binary\"=hex:41,00\r\n"),
       {{"Software\\CAF\xC3\x89", "\xC3\xA9T\xC3\x89",
         "sz:\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"
         "5 \xF0\x9F\x98\x80!"},
        {"Software\\Caf\xC3\xA9", "Lone",
         "sz:a\xEF\xBF\xBD"
         "b"},
        {"Software\\Caf\xC3\xA9", "Expand", "hex(2):25,41,e2,82,ac,00"},
        {"Software\\Caf\xC3\xA9", "Binary", "hex(3):41,00"},
        {"Software\\Caf\xE9", "Binary", "no key"}},
       kUtf8},
      {"version 5 header in a single-byte file, UTF-8 byte-order mark",
       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n"
       "\"Expand\"=hex(2):43,00,00,00\n",
       {{"K", "Expand", "hex(2):43,00"}}},
  };
  return cases;
}

TEST(RegistryFileTest, ReadsValuesOfEveryForm) {
  for (const FileCase& c : FileCases()) {
    SCOPED_TRACE(c.what);
    RegistryFile file;
    std::string fault;
    // A refused file ends the whole test here, since its lookups would mean nothing; a wrong
    // lookup below is reported and the loop goes on.
    ASSERT_TRUE(file.Parse(c.file, c.encoding, &fault)) << fault;
    for (const Lookup& lookup : c.lookups) {
      EXPECT_EQ(Dump(file, lookup.key, lookup.name), lookup.expected)
          << lookup.key << " / " << lookup.name;
    }
  }
}

// A file that must be refused, with the complete fault text, line number included.
struct MalformedCase {
  std::string file;
  const char* fault;
};

TEST(RegistryFileTest, NamesTheLineAndTheFaultOfAMalformedFile) {
  const std::string k = "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n";  // lines 1-2
  const std::vector<MalformedCase> cases = {
      {"", "line 1: the file is empty"},
      {"REGEDIT5\r\n[HKEY_CURRENT_USER\\A]\r\n",
       "line 1: the first line is not a registry export header"},
      {"\r\nREGEDIT4\r\n", "line 1: the first line is not a registry export header"},
      {"; exported\r\nREGEDIT4\r\n", "line 1: the first line is not a registry export header"},
      {"\xFE\xFFREGEDIT4", "line 1: the first line is not a registry export header"},
      {"REGEDIT4\r\n\r\n\"Name\"=\"x\"\r\n", "line 3: a value outside a key"},
      {k + "Name=x\r\n", "line 3: a line that is neither a key, a value nor a comment"},
      {k + "\"Name\"=\"abc\r\n", "line 3: text without its closing quote"},
      {k + "\"Path\"=\"C:\\\"\r\n", "line 3: text without its closing quote"},
      {k + "\"Name\"=\"x\" junk\r\n", "line 3: text after the closing quote"},
      {k + "\"Name\" \"x\"\r\n", "line 3: a value name without '=' after it"},
      {k + "\"Name=\"x\"\r\n", "line 3: a value name without '=' after it"},
      {k + "\"Name\r\n", "line 3: a value name without its closing quote"},
      {k + "\"Name\"=text\r\n", "line 3: a value of unknown form"},
      {k + "\"Flag\"=dword:xyz\r\n", "line 3: a bad dword value"},
      {k + "\"Flag\"=dword:123456789\r\n", "line 3: a bad dword value"},
      {k + "\"Flag\"=dword:\r\n", "line 3: a bad dword value"},
      {k + "\"Bin\"=hex:01,zz\r\n", "line 3: bad hex data"},
      {k + "\"Bin\"=hex:01,,02\r\n", "line 3: bad hex data"},
      {k + "\"Bin\"=hex:01 02\r\n", "line 3: bad hex data"},
      {k + "\"Bin\"=hex:123\r\n", "line 3: bad hex data"},
      {k + "\"Bin\"=hex(q):01\r\n", "line 3: a bad hex type"},
      {k + "\"Bin\"=hex(2:01\r\n", "line 3: a bad hex type"},
      {k + "\"Bin\"=hex 01\r\n", "line 3: a bad hex type"},
      {k + "\"Ok\"=\"1\"\r\n\"Bin\"=hex:01,\\\r\n  02,\\\r\n  0g\r\n", "line 6: bad hex data"},
      {k + "\"Bin\"=hex:01,\\\r\n", "line 3: hex data continued past the end of the file"},
      {k + "[HKEY_CURRENT_USER\\Software\r\n", "line 3: a key line without its closing bracket"},
      {k + "[HKEY_CURRENT_USER\\Software] x\r\n", "line 3: text after a key's closing bracket"},
      {k + "[]\r\n", "line 3: a key line without a key name"},
      {k + "[-]\r\n", "line 3: a key line without a key name"},
      {k + "[\\Software]\r\n", "line 3: a key line without a key name"},
      {Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKCU\\A]\r\n\"A\"=hex:0x\r\n"),
       "line 4: bad hex data"},
  };
  // The encoding changes what text becomes, never whether or where a file is refused.
  for (const MalformedCase& c : cases) {
    for (RegistryTextEncoding encoding : {kLatin1, kUtf8}) {
      SCOPED_TRACE(c.file);
      RegistryFile file;
      std::string fault;
      // Expectations rather than assertions, so one wrong case does not hide the ones after it.
      EXPECT_FALSE(file.Parse(c.file, encoding, &fault));
      EXPECT_EQ(fault, c.fault);
    }
  }
}

TEST(RegistryFileTest, AMalformedFileLeavesNoKeysBehind) {
  RegistryFile file;
  std::string fault;
  ASSERT_TRUE(file.Parse("REGEDIT4\n[HKCU\\A]\n\"X\"=\"1\"\n", kLatin1, &fault));
  // Shows that the key was really there, without which the null at the end would prove nothing.
  ASSERT_NE(file.FindKey("A"), nullptr);
  // The same object is used again, and the key is listed before the bad fourth line. Finding no
  // key afterwards rules out both leftovers of the first file and the part of the second read
  // before the fault.
  EXPECT_FALSE(file.Parse("REGEDIT4\n[HKCU\\A]\n\"X\"=\"1\"\nbroken\n", kLatin1, &fault));
  EXPECT_EQ(file.FindKey("A"), nullptr);
}

// Parses bytes in both encodings: each accepts or refuses it alike, a refusal names its line.
void ExpectOneOutcome(const std::string& bytes) {
  RegistryFile latin1;
  RegistryFile utf8;
  std::string latin1Fault;
  std::string utf8Fault;
  bool accepted = latin1.Parse(bytes, kLatin1, &latin1Fault);
  EXPECT_EQ(utf8.Parse(bytes, kUtf8, &utf8Fault), accepted);
  // Compared for accepted input as well, where both strings must also end up equal.
  EXPECT_EQ(utf8Fault, latin1Fault);
  if (!accepted) {
    // rfind with position 0 can match only at the very start, so this is a prefix test; it returns
    // npos when the prefix is absent.
    EXPECT_EQ(latin1Fault.rfind("line ", 0), 0u) << latin1Fault;
  }
}

TEST(RegistryFileTest, ArbitraryBytesNeverCrashAndAreReadAlikeInEitherEncoding) {
  // Every prefix of a valid file, and the file with each byte replaced, parses or is refused,
  // and alike in either encoding; for a single-byte file and for one in UTF-16LE.
  const FileCase& version5 = FileCases()[6];
  // Guards the index above: if the table is reordered so that a single-byte file lands there, the
  // test stops instead of silently losing its UTF-16 half.
  ASSERT_EQ(version5.file.rfind("\xFF\xFE", 0), 0u) << version5.what;
  // Joins two entries into one file. The 9 skipped characters are "REGEDIT4" and its line feed, as
  // a second header in the middle would be refused as an unknown line.
  const std::string singleByte = FileCases()[0].file + FileCases()[3].file.substr(9);
  // Mostly characters with a meaning in the format, plus bytes that upset the encodings: D8 or DC
  // landing in the high byte of a UTF-16 unit makes a lone surrogate.
  const char kReplacements[] = "\0\\\"[]@=,:(\n\r-\xFF\xD8\xDC";
  // The explicit length keeps the leading zero byte, at which a plain conversion from the array
  // would stop and give an empty string; the 1 taken off is the literal's own terminator.
  const std::string replacements(kReplacements, sizeof(kReplacements) - 1);
  for (const std::string& valid : {singleByte, version5.file}) {
    // Runs from the empty input up to and including the whole file. In the UTF-16 file, odd
    // lengths cut a unit in half.
    for (size_t length = 0; length <= valid.size(); ++length) {
      ExpectOneOutcome(valid.substr(0, length));
    }
    for (size_t i = 0; i < valid.size(); ++i) {
      for (char r : replacements) {
        // A fresh copy for each replacement, so the input differs from the valid file in at most
        // one byte and changes do not pile up.
        std::string mutated = valid;
        mutated[i] = r;
        ExpectOneOutcome(mutated);
      }
    }
  }
}

}  // namespace
}  // namespace vornsync::platform
