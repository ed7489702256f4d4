// The conduit that the program loads once it is installed: the registry entry's conduit when it
// is there, else the conduit installed beside the program (said once), and `configure
// --conduit` rewriting the entry.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::string InstalledConduit() {
  return fs::weakly_canonical(std::string(VORNSYNC_BINARY_DIR) + "/lib/libvornsync.so").string();
}

constexpr char kEntryKey[] =
    "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]";

// A registry whose entry names a conduit left behind by an earlier build that is gone, with a
// setting and a comment of the user's.
std::string StaleRegistry(const std::string& conduit) {
  return std::string("REGEDIT4\n\n; the user's own note\n") + kEntryKey +
         "\n\"Name\"=\"VornSync\"\n\"Conduit\"=\"" + conduit +
         "\"\n\"Creator\"=\"Vldg\"\n\"ReplaceLists\"=dword:00000001\n";
}

TEST(InstalledConduitTest, AMissingRegisteredConduitGivesWayToTheInstalledOneSaidOnce) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string gone = scratch / "old-build/lib/libvornsync.so";
  WriteFile(home + "/registry.reg", StaleRegistry(gone));
  fs::create_directories(home + "/desktop");
  for (const auto& entry : fs::directory_iterator(SourceDir() + "/examples/desktop")) {
    fs::copy_file(entry.path(), home + "/desktop/" + entry.path().filename().string());
  }
  ProcessResult built =
      RunHotsync({"image", "build", SourceDir() + "/examples/handheld", home + "/handheld"});
  ASSERT_EQ(built.status, 0) << built.Describe();

  ProcessResult result = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "VornSync Conduit End")) << result.Describe();
  const std::string note = "hotsync: the registered conduit " + gone +
                           " is missing; using the installed conduit " + InstalledConduit();
  EXPECT_EQ(Count(result.err, note), 1u) << result.Describe();
  EXPECT_EQ(Count(result.err, "is missing; using the installed conduit"), 1u) << result.Describe();

  // info and the dry run load the same conduit, and say the same.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--home", home, "info"},
        std::vector<std::string>{"--home", home, "sync", "--dry-run"}}) {
    ProcessResult other = RunHotsync(args);
    EXPECT_EQ(other.status, 0) << other.Describe();
    EXPECT_EQ(Count(other.err, note), 1u) << other.Describe();
  }
  // The registry is the user's: the fallback changes nothing in it.
  EXPECT_EQ(ReadFile(home + "/registry.reg"), StaleRegistry(gone));

  // A registered conduit that is there but is no conduit is still refused: only a missing file
  // gives way.
  const std::string notALibrary = scratch / "notes.so";
  WriteFile(notALibrary, "not a library\n");
  WriteFile(home + "/registry.reg", StaleRegistry(notALibrary));
  result = RunHotsync({"--home", home, "sync"});
  EXPECT_EQ(result.status, 3) << result.Describe();
  EXPECT_TRUE(Contains(result.err, "cannot load the conduit " + notALibrary)) << result.Describe();
}

TEST(InstalledConduitTest, ConfigureWithConduitRewritesTheEntry) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string gone = scratch / "old-build/lib/libvornsync.so";
  // The conduit moved: a copy of the built library elsewhere.
  const std::string moved = scratch / "moved/libvornsync.so";
  fs::create_directories(scratch / "moved");
  fs::copy_file(InstalledConduit(), moved);
  const std::string registry = home + "/registry.reg";
  WriteFile(registry, StaleRegistry(gone));

  ProcessResult result =
      RunHotsync({"--home", home, "configure", "--conduit", moved, "--choice", "0", "--once"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "The registry entry's conduit is now " + moved + "."))
      << result.Describe();
  // The entry's "Conduit" line is replaced where it stood; everything else is kept.
  std::string expected = StaleRegistry(gone);
  const std::string oldLine = "\"Conduit\"=\"" + gone + "\"";
  expected.replace(expected.find(oldLine), oldLine.size(), "\"Conduit\"=\"" + moved + "\"");
  EXPECT_EQ(ReadFile(registry), expected);

  // Later runs load it without a word about another conduit.
  result = RunHotsync({"--home", home, "info"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_FALSE(Contains(result.err, "installed conduit")) << result.Describe();

  // A relative path is written as the absolute one; an entry without "Conduit" gets one, in
  // a version 5 file in UTF-16 as well as in a REGEDIT4 file; a path that does not load
  // changes nothing.
  fs::remove(registry);
  const std::string plain = std::string("REGEDIT4\r\n\r\n") + kEntryKey +
                            "\r\n\"Name\"=\"VornSync\"\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n"
                            "\"Conduit\"=\"not ours\"\r\n";
  WriteFile(registry, plain);
  ChildProcess child;
  ASSERT_TRUE(child.Start({"/bin/sh", "-c",
                           "cd '" + scratch.path().string() + "' && exec '" + HotsyncBinary() +
                               "' --home home configure --conduit moved/libvornsync.so "
                               "--choice 0 --once"}));
  result = child.Finish();
  ASSERT_EQ(result.status, 0) << result.Describe();
  std::string withConduit = plain;
  withConduit.insert(withConduit.find("\"Name\"=\"VornSync\"\r\n") + 19,
                     "\"Conduit\"=\"" + moved + "\"\r\n");
  EXPECT_EQ(ReadFile(registry), withConduit);

  const std::string v5 = std::string("Windows Registry Editor Version 5.00\r\n\r\n") + kEntryKey +
                         "\r\n\"Name\"=\"VornSync\"\r\n\"Conduit\"=\"" + gone + "\"\r\n";
  auto utf16 = [](const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) bytes += std::string{c, '\0'};
    return bytes;
  };
  WriteFile(registry, utf16(v5));
  result = RunHotsync({"--home", home, "configure", "--conduit", moved, "--choice", "0", "--once"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  std::string v5Expected = v5;
  v5Expected.replace(v5Expected.find(gone), gone.size(), moved);
  EXPECT_EQ(ReadFile(registry), utf16(v5Expected));

  result = RunHotsync({"--home", home, "configure", "--conduit", scratch / "nothing.so", "--choice",
                       "0", "--once"});
  EXPECT_EQ(result.status, 3) << result.Describe();
  EXPECT_EQ(ReadFile(registry), utf16(v5Expected));
}

}  // namespace
}  // namespace hotsync::e2e
