#include "platform/posix/posix_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/system_calls.h"
#include "tests/support/registry_fixture.h"

namespace vornsync::platform::posix {
namespace {

using testing::RegistryFixture;
using testing::RegistryValue;

// Sets the modification time of the file at path to now + offset seconds.
bool SetModified(const std::string& path, time_t offset) {
  struct timespec times[2];
  if (clock_gettime(CLOCK_REALTIME, &times[0]) != 0) return false;
  times[0].tv_sec += offset;
  times[1] = times[0];
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// One registry of the current environment's file, opened as the conduit opens it.
class PosixRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFaults({}); }

  // The value of "InputPath" of the settings key ("<no key>" and the problem when it cannot be
  // opened), and in *reads how many times the file was opened for it.
  std::string InputPath(int* reads) {
    SetFaults({});
    std::string problem;
    std::unique_ptr<RegistryKey> key =
        registry_.OpenUserKey(RegistryFixture::kSettingsKey, &problem);
    *reads = CallCount(SystemCall::kOpen);
    if (key == nullptr) return "<no key> " + problem;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (!key->QueryValue("InputPath", &type, &data) || type != kRegSz) return "<no value>";
    return std::string(data.begin(), data.end() - 1);
  }

  RegistryFixture file_{{RegistryValue::Text("InputPath", "/one/")}};
  PosixRegistry registry_;
};

// Within a hold the first reading serves every opening: whatever the file's time (one ahead of
// the clock, or one that the clock's tick cannot tell from the next write, is read again at
// every opening outside a hold), and whatever the file does meanwhile.
TEST_F(PosixRegistryTest, AHeldRegistryIsReadOnceWhateverTheFileDoes) {
  struct HoldCase {
    const char* what;
    time_t modified;               // seconds from now
    std::function<bool()> change;  // what happens to the file within the hold
    std::string during;            // what the openings after the change see
    int readsOutside;              // reads of each opening outside a hold
  };
  const std::vector<HoldCase> cases = {
      {"an hour ahead, unchanged", 3600, [] { return true; }, "/one/", 1},
      {"just now, unchanged", 0, [] { return true; }, "/one/", 1},
      {"an hour ago, unchanged", -3600, [] { return true; }, "/one/", 0},
      {"an hour ahead, rewritten", 3600,
       [&] { return file_.SetValues({RegistryValue::Text("InputPath", "/two/")}); }, "/one/", 1},
      {"an hour ahead, removed", 3600,
       [&] {
         file_.RemoveFile();
         return true;
       },
       "/one/", 1},
      {"an hour ahead, made malformed", 3600,
       [&] { return file_.WriteRaw("REGEDIT4\r\n[HKCU\\Software]\r\n\"Name\"=hex:0q\r\n"); },
       "/one/", 1},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(file_.SetValues({RegistryValue::Text("InputPath", "/one/")}));
    ASSERT_TRUE(SetModified(file_.path(), c.modified));
    int reads = 0;
    registry_.Hold();
    EXPECT_EQ(InputPath(&reads), "/one/");
    EXPECT_EQ(reads, 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(InputPath(&reads), "/one/");
      EXPECT_EQ(reads, 0);
    }
    ASSERT_TRUE(c.change());
    registry_.Hold();  // holds nest: the inner one keeps the outer one's reading
    EXPECT_EQ(InputPath(&reads), c.during);
    EXPECT_EQ(reads, 0);
    registry_.Release();
    EXPECT_EQ(InputPath(&reads), c.during);
    EXPECT_EQ(reads, 0);
    registry_.Release();

    // Outside the hold the file is seen as it is now.
    ASSERT_TRUE(file_.SetValues({RegistryValue::Text("InputPath", "/three/")}));
    ASSERT_TRUE(SetModified(file_.path(), c.modified));
    EXPECT_EQ(InputPath(&reads), "/three/");
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(InputPath(&reads), "/three/");
    EXPECT_EQ(reads, c.readsOutside);
  }
}

// A reading that found no file, or one that cannot be read or parsed, serves the hold as well.
TEST_F(PosixRegistryTest, AHeldRegistryKeepsWhatItsReadingFound) {
  struct OutcomeCase {
    const char* what;
    std::function<bool()> make;
    std::string seen;
  };
  const std::vector<OutcomeCase> cases = {
      {"no file",
       [&] {
         file_.RemoveFile();
         return true;
       },
       "<no key> "},
      {"a malformed file",
       [&] { return file_.WriteRaw("REGEDIT4\r\n[HKCU\\Software]\r\n\"Name\"=hex:0q\r\n"); },
       "<no key> Registry file " + file_.path() + ", line 3: bad hex data."},
      {"a file larger than 16 MiB",
       [&] { return file_.WriteRaw("REGEDIT4\r\n" + std::string(16 << 20, ';')); },
       "<no key> Registry file " + file_.path() + " could not be read: larger than 16 MiB."},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make());
    int reads = 0;
    registry_.Hold();
    EXPECT_EQ(InputPath(&reads), c.seen);
    EXPECT_EQ(reads, 1);
    ASSERT_TRUE(file_.SetValues({RegistryValue::Text("InputPath", "/one/")}));
    EXPECT_EQ(InputPath(&reads), c.seen);
    EXPECT_EQ(reads, 0);
    registry_.Release();
    EXPECT_EQ(InputPath(&reads), "/one/");
    EXPECT_EQ(reads, 1);
  }
}

// An open key keeps the values of the reading it came from, also after the hold.
TEST_F(PosixRegistryTest, AnOpenKeyOutlivesItsHold) {
  ASSERT_TRUE(SetModified(file_.path(), 3600));
  std::string problem;
  registry_.Hold();
  std::unique_ptr<RegistryKey> key = registry_.OpenUserKey(RegistryFixture::kSettingsKey, &problem);
  registry_.Release();
  ASSERT_NE(key, nullptr) << problem;
  ASSERT_TRUE(file_.SetValues({RegistryValue::Text("InputPath", "/two/")}));
  int reads = 0;
  EXPECT_EQ(InputPath(&reads), "/two/");
  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_TRUE(key->QueryValue("inputpath", &type, &data));
  EXPECT_EQ(std::string(data.begin(), data.end()), std::string("/one/\0", 6));
}

}  // namespace
}  // namespace vornsync::platform::posix
