// Every error of the program's own names what failed and the system's reason for it: the
// registry file, the home and its lock, the desktop folder's lock, the image, the state file
// and the JSON log, each failed through the
// fault switch of its layer (the tests run as any user, root included, so permissions alone
// cannot refuse a file) or by a file where a folder must be.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

TEST(ErrorMessagesTest, EachFailureNamesThePathAndTheCause) {
  struct Case {
    const char* what;
    const char* state;              // the home's state.txt before, or null
    bool synced;                    // the home had a first synchronization (registry, image)
    std::vector<std::string> args;  // {home} and {file} stand for the home and a plain file
    std::string faults;             // VORNSYNC_FAULTS
    int status;
    std::string message;  // on stderr, with {home} and {file}
  };
  const Case cases[] = {
      // The program's first two opens of a synchronization lock the home and its desktop
      // folder.
      {"a home whose lock file cannot be opened",
       nullptr,
       true,
       {"sync"},
       "program:open:1:EACCES",
       3,
       "hotsync: cannot lock the home {home}: cannot open the lock file {home}/.hotsync-home.lock:"
       " Permission denied\n"},
      {"a desktop folder whose lock file cannot be opened",
       nullptr,
       true,
       {"sync"},
       "program:open:2:EACCES",
       3,
       "hotsync: cannot lock the desktop folder {home}/desktop: cannot open the lock file "
       "{home}/desktop/.hotsync-desktop.lock: Permission denied\n"},
      {"a registry file that cannot be opened",
       nullptr,
       true,
       {"sync"},
       "program:open:3:EACCES",
       3,
       "hotsync: cannot read the registry file {home}/registry.reg: cannot open: Permission "
       "denied\n"},
      {"a registry file that cannot be read",
       nullptr,
       true,
       {"configure", "--choice", "1", "--once"},
       "program:read:1:EIO",
       3,
       "hotsync: cannot read the registry file {home}/registry.reg: cannot read: Input/output "
       "error\n"},
      {"a home where no registry file can be made",
       nullptr,
       false,
       {"sync"},
       "program:open:3:EACCES",
       3,
       "hotsync: cannot create the registry file {home}/registry.reg: cannot create a temporary "
       "file: Permission denied\n"},
      {"a home below a file",
       nullptr,
       false,
       {"--home", "{file}/home", "sync", "--create"},
       "",
       3,
       "hotsync: cannot create the directory {file}/home: {file} is a file, not a directory\n"},
      {"an image folder that is a file",
       nullptr,
       true,
       {"sync", "--handheld", "{file}"},
       "",
       3,
       "hotsync: cannot open handheld image {file}: it exists and is not a directory\n"},
      {"an image whose lock file cannot be opened",
       nullptr,
       true,
       {"sync"},
       "image:open:1:EACCES",
       3,
       "hotsync: cannot open handheld image {home}/handheld: cannot open the lock file "
       "{home}/handheld/.hotsync.lock: Permission denied\n"},
      {"an image file that cannot be read",
       nullptr,
       true,
       {"sync"},
       "image:read:1:EIO",
       3,
       "hotsync: cannot read the handheld image file {home}/handheld/LedgrioDB.pdb: cannot read: "
       "Input/output error\n"},
      // Reading the image, list lists its folder first and then opens its files.
      {"an image folder that list cannot list",
       nullptr,
       true,
       {"list"},
       "image:open:1:EACCES",
       3,
       "hotsync: cannot read handheld image {home}/handheld: cannot list it: Permission "
       "denied\n"},
      {"an image file that list cannot open",
       nullptr,
       true,
       {"list"},
       "image:open:2:EACCES",
       3,
       "hotsync: cannot read the handheld image file {home}/handheld/LedgrioDB.pdb: cannot open: "
       "Permission denied\n"},
      {"a state file that cannot be opened",
       "default-type slow\n",
       true,
       {"sync"},
       "program:open:4:EACCES",
       3,
       "hotsync: cannot read the state file {home}/state.txt: cannot open: Permission denied\n"},
      {"a state file that cannot be renamed into place after a sync",
       "next-type slow\n",
       true,
       {"sync"},
       "program:rename:1:EACCES",
       1,
       "hotsync: cannot write the state file {home}/state.txt: cannot rename the new file into "
       "place: Permission denied\n"},
      {"a state file that configure cannot write",
       nullptr,
       true,
       {"configure", "--choice", "3", "--default"},
       "program:write:1:ENOSPC",
       1,
       "hotsync: cannot write the state file {home}/state.txt: cannot write: No space left on "
       "device\n"},
      {"a log file in a folder that is not there",
       nullptr,
       true,
       {"sync", "--log", "{home}/none/log.jsonl"},
       "",
       2,
       "hotsync sync: cannot create the log file {home}/none/log.jsonl: No such file or "
       "directory\n"},
      {"a log file that cannot be written",
       nullptr,
       true,
       {"sync", "--log", "{home}/log.jsonl"},
       "program:write:1:ENOSPC",
       1,
       "hotsync: could not write the whole log to {home}/log.jsonl: No space left on device\n"},
      {"a log file that cannot be flushed",
       nullptr,
       true,
       {"sync", "--log", "{home}/log.jsonl"},
       "program:flush:1:EIO",
       1,
       "hotsync: could not write the whole log to {home}/log.jsonl: Input/output error\n"},
      {"an image built where a file is",
       nullptr,
       false,
       {"image", "build", SourceDir() + "/examples/handheld", "{file}"},
       "",
       3,
       "hotsync: cannot open handheld image {file}: it exists and is not a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const std::string home = scratch / "home";
    fs::create_directories(home);
    const std::string file = scratch / "file";
    WriteFile(file, "not a folder\n");
    if (c.synced) {
      ProcessResult first = RunHotsync({"--home", home, "sync"});
      ASSERT_EQ(first.status, 0) << first.Describe();
    }
    if (c.state != nullptr) WriteFile(home + "/state.txt", c.state);
    auto fill = [&](std::string text) {
      for (const auto& [from, to] :
           {std::pair<std::string, std::string>{"{home}", home}, {"{file}", file}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
          text.replace(at, from.size(), to);
        }
      }
      return text;
    };
    std::vector<std::string> args;
    if (c.args.front() != "--home") args = {"--home", home};
    for (const std::string& arg : c.args) args.push_back(fill(arg));
    std::vector<std::string> environment;
    if (!c.faults.empty()) environment.push_back("VORNSYNC_FAULTS=" + c.faults);
    ProcessResult result = RunHotsync(args, "", std::chrono::seconds(60), environment);
    EXPECT_EQ(result.status, c.status) << result.Describe();
    EXPECT_TRUE(Contains(result.err, fill(c.message))) << fill(c.message) << result.Describe();
  }
}

}  // namespace
}  // namespace hotsync::e2e
