// The conduit library exports the six entry points by their plain names and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

TEST(ExportsTest, LibraryExportsExactlyTheSixEntryPoints) {
  std::string library = std::string(VORNSYNC_BINARY_DIR) + "/lib/libvornsync.so";
  std::string command = "nm -D --defined-only --format=posix '" + library + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> symbols;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    std::string name = text.substr(0, text.find(' '));
    // Version nodes of the dynamic symbol table are not symbols of ours.
    if (!name.empty() && name.find('@') == std::string::npos) symbols.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0) << "nm failed on " << library;
  std::set<std::string> expected{"OpenConduit",    "GetConduitName", "GetConduitVersion",
                                 "GetConduitInfo", "CfgConduit",     "ConfigureConduit"};
  EXPECT_EQ(symbols, expected);
}

}  // namespace
