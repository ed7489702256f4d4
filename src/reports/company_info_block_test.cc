#include "reports/company_info_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sync_manager.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "reports/report_record.h"
#include "tests/support/handheld_records.h"

namespace vornsync {
namespace {

using hotsync::database::Bytes;
using hotsync::session::LogLine;

// A block whose every byte differs from its neighbours, so that a moved or lost byte shows.
Bytes PatternBlock(size_t size) {
  // The cast wraps at 256: byte 36 is 255 and byte 37 is 6. Neighbours differ by 7 modulo 256, and
  // a value comes back only after 256 bytes.
  Bytes block(size);
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
  return block;
}

// The last byte of the name field is not written here. StoreCompanyInfo does not look at it
// either, as its scan for the end stops one byte before the end of the field.
CompanyInfo Company(const std::string& name, int32_t createTime) {
  CompanyInfo info;
  info.createTime = createTime;
  std::strncpy(info.companyName, name.c_str(), sizeof info.companyName - 1);
  return info;
}

// A handheld with the report database (holding block, if any), open while StoreCompanyInfo
// runs, the report database being the synchronization's first database.
class CompanyInfoBlockTest : public ::testing::Test {
 protected:
  int32_t Store(std::optional<Bytes> block, const CompanyInfo& info,
                const std::function<void(hotsync::session::HostSession&)>& faults = nullptr) {
    store_ = std::make_unique<hotsync::store::MemoryStore>(
        std::vector<hotsync::database::Database>{testing::ReportDatabase({}, std::move(block))});
    hotsync::session::HostSession session(store_.get());
    uint8_t handle = 0;
    EXPECT_EQ(SmOpenDatabase(kReportDatabaseName, 0, &handle,
                             kSmOpenRead | kSmOpenWrite | kSmOpenExclusive),
              0);
    if (faults) faults(session);
    int32_t result = StoreCompanyInfo(handle, kReportDatabaseName, info);
    EXPECT_EQ(SmCloseDatabase(handle), 0);
    log_ = session.log();
    return result;
  }

  const std::optional<Bytes>& block() { return store_->Find(kReportDatabaseName)->appInfo; }

  std::unique_ptr<hotsync::store::MemoryStore> store_;
  std::vector<LogLine> log_;
};

TEST_F(CompanyInfoBlockTest, SetsTimeAndNameAndKeepsEveryOtherByte) {
  // The 32 bytes past the 368 that are read and written must stay in the store untouched.
  const Bytes before = PatternBlock(400);  // longer than what the conduit reads
  ASSERT_EQ(Store(before, Company("Acme Plumbing", 258)), 0);
  EXPECT_TRUE(log_.empty());
  ASSERT_TRUE(block().has_value());
  Bytes expected = before;
  // The time is stored with its high byte first: 258 is 1 * 256 + 2.
  const uint8_t time[] = {0, 0, 1, 2};
  std::memcpy(expected.data() + kCreateTimeOffset, time, 4);
  std::memcpy(expected.data() + kCompanyNameOffset, "Acme Plumbing", 14);  // with its zero
  EXPECT_EQ(*block(), expected);
}

TEST_F(CompanyInfoBlockTest, Fields) {
  struct Case {
    std::string label;
    CompanyInfo info;
    std::vector<uint8_t> time;
    std::string nameBytes;  // from 286 on, terminator included
  };
  const std::string longest(CompanyInfo::kNameSize - 1, 'N');
  // The lengths are given to std::string explicitly, since a text built from the pointer alone
  // would stop before the zero byte. Negative times are expected as two's complement, so -2 ends
  // in 254.
  const Case cases[] = {
      {"creation time -1", Company("X", -1), {255, 255, 255, 255}, std::string("X\0", 2)},
      {"creation time 0x12345678",
       Company("X", 0x12345678),
       {0x12, 0x34, 0x56, 0x78},
       std::string("X\0", 2)},
      {"negative time", Company("X", -2), {255, 255, 255, 254}, std::string("X\0", 2)},
      {"empty name", Company("", 5), {0, 0, 0, 5}, std::string("\0", 1)},
      {"longest name", Company(longest, 1), {0, 0, 0, 1}, longest + std::string("\0", 1)},
      {"bytes above 127", Company("Caf\xe9", 1), {0, 0, 0, 1}, std::string("Caf\xe9\0", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes before = PatternBlock(kCompanyBlockSize);
    ASSERT_EQ(Store(before, c.info), 0);
    ASSERT_TRUE(block().has_value());
    const Bytes& after = *block();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(Bytes(after.begin() + kCreateTimeOffset, after.begin() + kCreateTimeOffset + 4),
              c.time);
    // The first byte after the name's zero. The name field starts right after the four time bytes,
    // so the four comparisons together cover the whole block: time, name, what is before and what
    // is after. With an empty name the pattern must go on from byte 287.
    size_t nameEnd = kCompanyNameOffset + c.nameBytes.size();
    EXPECT_EQ(std::string(after.begin() + kCompanyNameOffset, after.begin() + nameEnd),
              c.nameBytes);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + kCreateTimeOffset),
              Bytes(before.begin(), before.begin() + kCreateTimeOffset));
    EXPECT_EQ(Bytes(after.begin() + nameEnd, after.end()),
              Bytes(before.begin() + nameEnd, before.end()));
  }
}

// With no zero to find, the scan stops at kNameSize - 1 letters and the terminator takes the last
// byte of the field. The byte after it must still hold the pattern, which shows that nothing ran
// past the field.
TEST_F(CompanyInfoBlockTest, UnterminatedNameIsBoundedByItsField) {
  CompanyInfo info;
  info.createTime = 1;
  std::memset(info.companyName, 'Z', sizeof info.companyName);  // no terminator at all
  ASSERT_EQ(Store(PatternBlock(kCompanyBlockSize), info), 0);
  const Bytes& after = *block();
  size_t length = CompanyInfo::kNameSize - 1;
  EXPECT_EQ(
      std::string(after.begin() + kCompanyNameOffset, after.begin() + kCompanyNameOffset + length),
      std::string(length, 'Z'));
  EXPECT_EQ(after[kCompanyNameOffset + length], 0);
  EXPECT_EQ(after[kCompanyNameOffset + length + 1],
            PatternBlock(kCompanyBlockSize)[kCompanyNameOffset + length + 1]);
}

// Only 10 bytes can be read, and the rest of the buffer stays zero from its clearing. The write
// still sends the whole buffer, so the block grows to kCompanyBlockSize.
TEST_F(CompanyInfoBlockTest, ShortBlockIsWrittenBackWithTheCompany) {
  const Bytes before = PatternBlock(10);
  ASSERT_EQ(Store(before, Company("Acme", 258)), 0);
  const Bytes& after = *block();
  ASSERT_EQ(after.size(), kCompanyBlockSize);
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 10), before);
  // The time takes bytes 282 to 285, here 0, 0, 1, 2.
  EXPECT_EQ(after[283], 0);
  EXPECT_EQ(after[285], 2);
  EXPECT_EQ(std::string(after.begin() + 286, after.begin() + 291), std::string("Acme\0", 5));
}

// The failed read ends the function before its write, so no block comes into being. The log shows
// the returned code in decimal.
TEST_F(CompanyInfoBlockTest, MissingBlockIsLoggedAndNotCreated) {
  EXPECT_EQ(Store(std::nullopt, Company("Acme", 1)), kSmErrNotFound);
  EXPECT_EQ(log_, (std::vector<LogLine>{{"  Error reading QBPro Info (16387)", -1}}));
  EXPECT_FALSE(block().has_value());
}

TEST_F(CompanyInfoBlockTest, FailedReadLeavesTheBlock) {
  const Bytes before = PatternBlock(kCompanyBlockSize);
  EXPECT_EQ(Store(before, Company("Acme", 1),
                  [](hotsync::session::HostSession& s) {
                    s.FailCall("SmReadAppInfoBlock", 1, kSmErrStorage);
                  }),
            kSmErrStorage);
  EXPECT_EQ(log_, (std::vector<LogLine>{{"  Error reading QBPro Info (16394)", -1}}));
  EXPECT_EQ(*block(), before);
}

TEST_F(CompanyInfoBlockTest, FailedWriteIsLogged) {
  const Bytes before = PatternBlock(kCompanyBlockSize);
  EXPECT_EQ(Store(before, Company("Acme", 1),
                  [](hotsync::session::HostSession& s) {
                    s.FailCall("SmWriteAppInfoBlock", 1, kSmErrGeneric);
                  }),
            kSmErrGeneric);
  EXPECT_EQ(log_, (std::vector<LogLine>{{"  Error writing QBPro Info (16385)", -1}}));
  EXPECT_EQ(*block(), before);
}

}  // namespace
}  // namespace vornsync
