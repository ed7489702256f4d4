#include "import/timer_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"

namespace vornsync {
namespace {

// Counting from 0, COMPANYNAME is column 3 and COMPANYCREATETIME column 6; the rows for errors 7
// and 8 depend on these positions.
const char kHeader[] =
    "!TIMERHDR\tVER\tREL\tCOMPANYNAME\tIMPORTEDBEFORE\tFROMTIMER\tCOMPANYCREATETIME";

// companyName, createTime and nextLine are compared only when error is nullopt, so the failing
// rows fill them with blanks.
struct TimerCase {
  const char* name;
  std::string text;
  std::optional<int> error;  // nullopt: valid; 0: false without a message
  std::string companyName;
  int32_t createTime = 0;
  // What ReadLine yields after the header; empty when the text ends there.
  std::string nextLine;
};

// Must match HeaderError's text exactly, leading spaces included, because whole log lines are
// compared.
std::string Error(int number) {
  return "  Error parsing Timer IIF file: Invalid Header (" + std::to_string(number) + ").";
}

// An empty field counts as present, a missing one does not: "TIMERHDR\t8\t0" ends at column 2, so
// the name at column 3 gives error 7, while a value line ending in a tab gives time 0. The long
// name has 60 + 16 = 76 characters, of which 60 + 7 remain.
const TimerCase kTimerCases[] = {
    {"the usual header",
     std::string(kHeader) + "\r\nTIMERHDR\t8\t0\tAcme Builders\tN\tY\t123\r\n!EMP\tNAME\r\n",
     std::nullopt, "Acme Builders", 123, "!EMP\tNAME"},
    {"columns in another order",
     "!TIMERHDR\tCOMPANYCREATETIME\tX\tY\tCOMPANYNAME\nTIMERHDR\t977000000\t\t\tNorth Shore\n",
     std::nullopt, "North Shore", 977000000, ""},
    {"a quoted company name",
     "!TIMERHDR\tCOMPANYNAME\tCOMPANYCREATETIME\nTIMERHDR\t\"Baker & Sons, Inc.\"\t5\n",
     std::nullopt, "Baker & Sons, Inc.", 5, ""},
    {"an empty creation time", "!TIMERHDR\tCOMPANYNAME\tCOMPANYCREATETIME\nTIMERHDR\tA\t\n",
     std::nullopt, "A", 0, ""},
    {"a creation time of letters", "!TIMERHDR\tCOMPANYNAME\tCOMPANYCREATETIME\nTIMERHDR\tA\tsoon\n",
     std::nullopt, "A", 0, ""},
    {"a creation time beyond 32 bits is held at the limit",
     "!TIMERHDR\tCOMPANYNAME\tCOMPANYCREATETIME\nTIMERHDR\tA\t99999999999\n", std::nullopt, "A",
     2147483647, ""},
    {"a long company name is cut to 67 characters",
     "!TIMERHDR\tCOMPANYNAME\tCOMPANYCREATETIME\nTIMERHDR\t" + std::string(60, 'n') +
         "0123456789ABCDEF\t7\n",
     std::nullopt, std::string(60, 'n') + "0123456", 7, ""},
    {"an empty company name", "!TIMERHDR\tCOMPANYNAME\tCOMPANYCREATETIME\nTIMERHDR\t\t7\n",
     std::nullopt, "", 7, ""},
    {"an empty file", "", 0, "", 0, ""},
    {"a blank first line", "\n" + std::string(kHeader) + "\n", 1, "", 0, ""},
    {"another first line", "!HDR\tPROD\tVER\nHDR\tQuickBooks\t8\n", 1, "", 0, ""},
    {"a lower-case record type", "!timerhdr\tCOMPANYNAME\tCOMPANYCREATETIME\n", 1, "", 0, ""},
    {"no company name column", "!TIMERHDR\tVER\tCOMPANYCREATETIME\nTIMERHDR\t8\t1\n", 2, "", 0, ""},
    {"no creation time column", "!TIMERHDR\tVER\tCOMPANYNAME\nTIMERHDR\t8\tA\n", 3, "", 0, ""},
    {"only the first line", std::string(kHeader) + "\r\n", 4, "", 0, ""},
    {"a customer line second", std::string(kHeader) + "\nCUST\tAcme\n", 6, "", 0, ""},
    {"a blank second line", std::string(kHeader) + "\n\nTIMERHDR\n", 6, "", 0, ""},
    {"no field at the name column", std::string(kHeader) + "\nTIMERHDR\t8\t0\n", 7, "", 0, ""},
    {"no field at the creation time column", std::string(kHeader) + "\nTIMERHDR\t8\t0\tA\tN\n", 8,
     "", 0, ""},
};

TEST(TimerHeaderTest, TableOfHeaders) {
  for (const TimerCase& c : kTimerCases) {
    SCOPED_TRACE(c.name);
    hotsync::store::MemoryStore store;
    hotsync::session::HostSession session(&store);
    ListFile file(c.text);
    CompanyInfo info;
    bool valid = ReadTimerHeader(&file, &info);
    EXPECT_EQ(valid, !c.error.has_value());
    std::vector<hotsync::session::LogLine> expected;
    if (c.error.value_or(0) != 0) expected.push_back({Error(*c.error), -1});
    EXPECT_EQ(session.log(), expected);
    if (valid) {
      EXPECT_EQ(std::string(info.companyName), c.companyName);
      EXPECT_EQ(info.createTime, c.createTime);
      std::string line;
      file.ReadLine(&line);
      EXPECT_EQ(line, c.nextLine);
    }
  }
}

// A file whose reads fail from an offset on.
class FailingFile : public platform::ReadableFile {
 public:
  FailingFile(std::string bytes, size_t failFrom) : bytes_(std::move(bytes)), failFrom_(failFrom) {}
  Status Read(char* buffer, size_t size, size_t* got) override {
    if (offset_ >= failFrom_) {
      *got = 0;
      return Status::IoError("Input/output error").WithCause(platform::kCauseHardIO);
    }
    size_t n = std::min({size, failFrom_ - offset_, bytes_.size() - offset_});
    bytes_.copy(buffer, n, offset_);
    offset_ += n;
    *got = n;
    return Status::Ok();
  }
  Status Seek(uint64_t offset) override {
    offset_ = static_cast<size_t>(offset);
    return Status::Ok();
  }

 private:
  std::string bytes_;
  size_t failFrom_;
  size_t offset_ = 0;
};

TEST(TimerHeaderTest, AReadErrorIsNoHeaderError) {
  const std::string text = std::string(kHeader) + "\nTIMERHDR\t8\t0\tA\tN\tY\t1\n";
  for (size_t failFrom : {size_t{0}, size_t{10}, sizeof(kHeader) + 3}) {
    SCOPED_TRACE(failFrom);
    hotsync::store::MemoryStore store;
    hotsync::session::HostSession session(&store);
    FailingFile bytes(text, failFrom);
    ListFile file(&bytes);
    CompanyInfo info;
    EXPECT_FALSE(ReadTimerHeader(&file, &info));
    EXPECT_TRUE(file.failed());
    EXPECT_TRUE(session.log().empty());
  }
}

}  // namespace
}  // namespace vornsync
