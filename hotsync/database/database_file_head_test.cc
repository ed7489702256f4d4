#include "hotsync/database/database_file_head.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "util/byte_order.h"

namespace hotsync::database {
namespace {

using vornsync::platform::ReadableFile;

// A file of size bytes whose first bytes are given and whose others are zeros, kept without
// room for them (as a sparse file on the disk): files of gigabytes cost nothing. Counts the
// bytes read; the read at failAt (when set) fails.
class SparseFile : public ReadableFile {
 public:
  SparseFile(Bytes start, uint64_t size) : start_(std::move(start)), size_(size) {}

  vornsync::Status Read(char* buffer, size_t size, size_t* got) override {
    if (reads_++ == failAt_) {
      return vornsync::Status::IoError("Input/output error")
          .WithCause(vornsync::platform::kCauseHardIO);
    }
    const uint64_t left = position_ < size_ ? size_ - position_ : 0;
    *got = static_cast<size_t>(std::min<uint64_t>(size, left));
    for (size_t i = 0; i < *got; ++i) {
      const uint64_t at = position_ + i;
      buffer[i] = at < start_.size() ? static_cast<char>(start_[at]) : 0;
    }
    position_ += *got;
    bytesRead_ += *got;
    return vornsync::Status::Ok();
  }
  vornsync::Status Seek(uint64_t offset) override {
    position_ = offset;
    return vornsync::Status::Ok();
  }

  Bytes Whole() const {
    Bytes whole(static_cast<size_t>(size_), 0);
    std::copy(
        start_.begin(),
        start_.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(start_.size(), size_)),
        whole.begin());
    return whole;
  }
  uint64_t bytesRead() const { return bytesRead_; }
  void FailRead(int n) { failAt_ = n; }

 private:
  Bytes start_;
  uint64_t size_;
  uint64_t position_ = 0;
  uint64_t bytesRead_ = 0;
  int reads_ = 0;
  int failAt_ = -1;
};

// The header and list of a record database of records records of recordSize bytes each, after
// the list and its two bytes.
Bytes Head(size_t records, uint32_t recordSize) {
  const size_t listEnd = kPdbHeaderSize + records * kPdbRecordEntrySize;
  Bytes head(listEnd + 2, 0);
  std::memcpy(head.data(), "Big", 3);
  vornsync::PutBig16(head.data() + 76, static_cast<uint16_t>(records));
  for (size_t i = 0; i < records; ++i) {
    uint8_t* entry = head.data() + kPdbHeaderSize + i * kPdbRecordEntrySize;
    vornsync::PutBig32(entry, static_cast<uint32_t>(listEnd + 2 + i * recordSize));
    entry[7] = static_cast<uint8_t>(i + 1);
  }
  return head;
}

constexpr size_t kFirstRead = 64 * 1024;

// What the head tells of a file is what the whole file tells, for files of every kind of size,
// read in a few bytes beyond the head however large the file.
TEST(DatabaseFileHeadTest, TheHeadDecidesAsTheWholeFileDoes) {
  struct HeadCase {
    const char* what;
    Bytes start;
    uint64_t size;
    bool whole;
    uint64_t leastSize;
  };
  const Bytes list = Head(3, 40000);  // records at 104, 40104, 80104
  const std::vector<HeadCase> cases = {
      {"a small file, read whole", Head(3, 10), 200, true, 200},
      {"a file larger than the first read", list, 130000, false, 80104},
      {"its last record empty", list, 80104, false, 80104},
      {"as large as a handheld database of 3 records can be", list,
       MaxHandheldDatabaseFileBytes(3, false), false, 80104},
      {"one byte larger", list, MaxHandheldDatabaseFileBytes(3, false) + 1, false,
       MaxHandheldDatabaseFileBytes(3, false) + 1},
      {"2 GiB", list, uint64_t{2} << 30, false, MaxHandheldDatabaseFileBytes(3, false) + 1},
      {"cut short before its last record", list, 70001, false, 70001},
      {"cut short just after its first read", list, kFirstRead + 1, false, kFirstRead + 1},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.what);
    SparseFile file(c.start, c.size);
    Bytes scratch;
    DatabaseFileHead head;
    ASSERT_TRUE(ReadDatabaseFileHead(&file, kFirstRead, &scratch, &head).ok());
    EXPECT_EQ(head.whole, c.whole);
    EXPECT_EQ(head.leastSize, c.leastSize);
    EXPECT_LE(file.bytesRead(), kFirstRead + 64);  // the first read and single bytes
    if (c.size > (size_t{1} << 21)) continue;      // too large to compare with as a whole
    DatabaseFileSummary summary;
    const vornsync::Status whole = SummarizeDatabaseFile(file.Whole(), &summary);
    EXPECT_EQ(head.check.message(), whole.message());
    EXPECT_EQ(head.check.ok(), whole.ok());
    if (!whole.ok()) continue;
    EXPECT_EQ(head.summary.entryCount, summary.entryCount);
    EXPECT_EQ(head.summary.recordIds, summary.recordIds);
    EXPECT_EQ(head.summary.header, summary.header);
    EXPECT_GE(head.mostSize, c.size);
  }
}

TEST(DatabaseFileHeadTest, ALongListIsReadWhole) {
  const Bytes list = Head(20000, 10);  // a list of 160,078 bytes, past the first read
  SparseFile file(list, list.size() + 20000 * 10);
  Bytes scratch;
  DatabaseFileHead head;
  ASSERT_TRUE(ReadDatabaseFileHead(&file, kFirstRead, &scratch, &head).ok());
  ASSERT_TRUE(head.check.ok()) << head.check.message();
  EXPECT_EQ(head.summary.entryCount, 20000u);
  EXPECT_EQ(head.summary.recordIds.size(), 20000u);
  EXPECT_GE(head.bytes.size(), list.size() - 2);
  EXPECT_LE(file.bytesRead(), list.size() + 64);
}

TEST(DatabaseFileHeadTest, AFailedReadOrAFileBeyondFourGigabytesIsAFailure) {
  const Bytes list = Head(3, 40000);
  struct FailureCase {
    const char* what;
    uint64_t size;
    int failAt;
    const char* message;
  };
  const FailureCase cases[] = {
      {"the first read fails", 200000, 0, "cannot read: Input/output error"},
      {"a single byte's read fails", 200000, 2, "cannot read: Input/output error"},
      {"beyond 32-bit offsets", uint64_t{5} << 30, -1, "larger than 4294967295 bytes"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    SparseFile file(list, c.size);
    file.FailRead(c.failAt);
    Bytes scratch;
    DatabaseFileHead head;
    const vornsync::Status read = ReadDatabaseFileHead(&file, kFirstRead, &scratch, &head);
    EXPECT_EQ(read.message(), c.message);
  }
}

}  // namespace
}  // namespace hotsync::database
