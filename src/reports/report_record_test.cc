#include "reports/report_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/handheld_records.h"

namespace vornsync {
namespace {

using testing::ReportDate;

// The longest name of the file systems of Linux.
constexpr size_t kNameLimit = 255;

// The bytes of a report record, its 21 unread bytes 0xEE so that a field read from them shows.
std::vector<uint8_t> RecordBytes(uint16_t date, uint8_t kind, const std::string& name,
                                 const std::string& body) {
  return testing::ReportRecordBytes(date, kind, name, body, /*unread=*/0xEE);
}

TEST(ReportRecordTest, UnpacksEveryField) {
  std::vector<uint8_t> bytes = RecordBytes(ReportDate(25, 3, 7), 1, "Week 12", "a,b\n1,2\n");
  bytes.push_back('X');  // after the body's terminator: not read
  ReportRecord report = UnpackReportRecord(bytes.data(), bytes.size());
  EXPECT_EQ(report.year(), 25);
  EXPECT_EQ(report.month(), 3);
  EXPECT_EQ(report.day(), 7);
  EXPECT_EQ(report.kind, 1);
  EXPECT_EQ(report.name, "Week 12");
  EXPECT_EQ(report.body, "a,b\n1,2\n");
}

TEST(ReportRecordTest, TextsWithoutTerminatorEndWithTheRecord) {
  struct Case {
    std::string label;
    // The sizes shorten one 34-byte record from its end. With 27 bytes the data stops after offset
    // 26, so the name is "Nam" and no body is left; with 29 the name's zero is the last byte and
    // the body is empty.
    size_t size;  // bytes of RecordBytes(date, 2, "Name", "Body") given to the unpacker
    std::string name;
    std::string body;
  };
  // 24 header bytes, "Name" 24-27, zero 28, "Body" 29-32, zero 33.
  const Case cases[] = {
      {"whole record", 34, "Name", "Body"},
      {"body without terminator", 33, "Name", "Body"},
      {"body cut", 31, "Name", "Bo"},
      {"no body", 29, "Name", ""},
      {"name without terminator", 27, "Nam", ""},
      {"only the header", 24, "", ""},
  };
  std::vector<uint8_t> bytes = RecordBytes(ReportDate(1, 2, 3), 2, "Name", "Body");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A copy of exactly size bytes, so that a read past it is caught by the sanitizers.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + c.size);
    ReportRecord report = UnpackReportRecord(cut.data(), cut.size());
    EXPECT_EQ(report.name, c.name);
    EXPECT_EQ(report.body, c.body);
    // The date lies in the 24-byte header, which even the shortest case holds whole, so cutting
    // the texts must not disturb it.
    EXPECT_EQ(report.month(), 2);
  }
}

TEST(ReportRecordTest, ShortRecordsGiveZeroFields) {
  const uint8_t bytes[] = {0x12, 0x34, 7};
  EXPECT_EQ(UnpackReportRecord(bytes, 0).date, 0);
  EXPECT_EQ(UnpackReportRecord(nullptr, 0).name, "");
  // One byte is only half of the date. The field must stay 0 and not become 0x1200 from the byte
  // that is there.
  EXPECT_EQ(UnpackReportRecord(bytes, 1).date, 0);
  ReportRecord two = UnpackReportRecord(bytes, 2);
  // The date is stored high byte first: 0x12 then 0x34 gives 0x1234 on any desktop. The kind is
  // the byte after it, so it needs a size of 3.
  EXPECT_EQ(two.date, 0x1234);
  EXPECT_EQ(two.kind, 0);
  EXPECT_EQ(UnpackReportRecord(bytes, 3).kind, 7);
}

TEST(ReportRecordTest, FileNames) {
  struct Case {
    uint16_t date;
    uint8_t kind;
    std::string name;
    std::string fileName;
  };
  const Case cases[] = {
      {ReportDate(25, 3, 7), 1, "Week 12", "Week 12 3-7.csv"},
      {ReportDate(25, 3, 7), 0, "Import", "Import 3-7.iif"},
      {ReportDate(25, 3, 7), 2, "Notes", "Notes 3-7.txt"},
      {ReportDate(25, 3, 7), 255, "Notes", "Notes 3-7.txt"},
      {ReportDate(25, 3, 7), 17, "Notes", "Notes 3-7.txt"},
      {0, 2, "Zero", "Zero 0-0.txt"},
      {ReportDate(127, 12, 31), 2, "Year end", "Year end 12-31.txt"},
      {ReportDate(0, 15, 0), 2, "Month bits", "Month bits 15-0.txt"},
      {ReportDate(25, 3, 7), 2, "", " 3-7.txt"},
      {ReportDate(25, 3, 7), 1, "a.b", "a.b 3-7.csv"},
      // Names that would leave the output folder or that the desktop refuses.
      {ReportDate(25, 3, 7), 2, "../x", ".._x 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "a/b", "a_b 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "a\\b", "a_b 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "C:x", "C_x 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "C:\\Windows\\x", "C__Windows_x 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "\\\\server\\share", "__server_share 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "..", "__ 3-7.txt"},
      {ReportDate(25, 3, 7), 2, ".", "_ 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "...", "___ 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "con<>|", "con___ 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "q\"?*", "q___ 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "tab\there\r\nx\x1f", "tab_here__x_ 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "del\x7f", "del_ 3-7.txt"},
      // A device name before the first dot would reach the device, not a file.
      {ReportDate(25, 3, 7), 2, "con", "con 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "nul.x", "_nul.x 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "CON .x", "_CON .x 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "Lpt1.a", "_Lpt1.a 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "console.x", "console.x 3-7.txt"},
      // The superscript digits one to three (0xB9, 0xB2, 0xB3) make device names too.
      {ReportDate(25, 3, 7), 2, "COM\xb9.x", "_COM\xb9.x 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "com\xb2.x", "_com\xb2.x 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "Com\xb3 .x", "_Com\xb3 .x 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "LPT\xb9.x", "_LPT\xb9.x 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "lpt\xb2.x", "_lpt\xb2.x 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "LPT\xb3.x", "_LPT\xb3.x 3-7.txt"},
      {ReportDate(25, 3, 7), 2, "COM\xbc.x", "COM\xbc.x 3-7.txt"},  // the fraction one quarter
      {ReportDate(25, 3, 7), 2, "COM\xb9", "COM\xb9 3-7.txt"},      // no dot: " 3-7" follows
      {ReportDate(25, 3, 7), 2, "COM\xb9\xb2.x", "COM\xb9\xb2.x 3-7.txt"},
      // Bytes above 127 are kept as they are: the name is desktop text (the file system's
      // spelling of it is ReportFilePath's).
      {ReportDate(25, 3, 7), 2, "Caf\xe9", "Caf\xe9 3-7.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = RecordBytes(c.date, c.kind, c.name, "body");
    ReportRecord report = UnpackReportRecord(bytes.data(), bytes.size());
    EXPECT_EQ(ReportFileName(report, kNameLimit), c.fileName);
  }
}

// A name too long for the file system is cut, whole characters from its end, so that the name
// with its date, its extension and the longest number a numbered name adds (" 999") fits.
TEST(ReportRecordTest, LongNamesAreCutToFitWithTheirNumber) {
  // On POSIX a name is UTF-8: e acute takes two bytes, the euro sign three; on Windows one.
#ifdef _WIN32
  const size_t acutes = 243, euros = 243;
#else
  const size_t acutes = 121, euros = 81;
#endif
  auto repeated = [](size_t count, const std::string& character) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += character;
    return text;
  };
  const struct {
    std::string name;
    size_t limit;
    std::string fileName;
  } cases[] = {
      // 255 - 4 (" 999") - 8 (" 3-7.csv") leaves 243 bytes for the name.
      {std::string(243, 'n'), 255, std::string(243, 'n') + " 3-7.csv"},
      {std::string(244, 'n'), 255, std::string(243, 'n') + " 3-7.csv"},
      {std::string(300, 'n'), 255, std::string(243, 'n') + " 3-7.csv"},
      {repeated(300, "\xe9"), 255, repeated(acutes, "\xe9") + " 3-7.csv"},
      {repeated(300, "\x80"), 255, repeated(euros, "\x80") + " 3-7.csv"},
      {"a.b" + std::string(300, 'c'), 255, "a.b" + std::string(240, 'c') + " 3-7.csv"},
      {std::string(300, '/'), 255, std::string(243, '_') + " 3-7.csv"},
      {"con." + std::string(300, 'x'), 255, "_con." + std::string(238, 'x') + " 3-7.csv"},
      {"Week 12 report", 20, "Week 12  3-7.csv"},
      {"Week 12 report", 11, " 3-7.csv"},  // no room left for the name at all
      {"Week 12 report", 5, " 3-7.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + " in " + std::to_string(c.limit));
    ReportRecord report{ReportDate(25, 3, 7), 1, c.name, ""};
    EXPECT_EQ(ReportFileName(report, c.limit), c.fileName);
  }
}

// The file system's spelling of the name goes into the path; the log shows the name as the
// desktop text it is.
TEST(ReportRecordTest, PathSpellsTheNameForTheFileSystem) {
  const std::string folder = std::string("out") + platform::CurrentEnv()->PathSeparator();
  const struct {
    std::string name;
    std::string posixFile;  // on Windows the file is the shown name
    std::string shown;
  } cases[] = {
      {"Caf\xe9", "Caf\xc3\xa9 3-7.txt", "Caf\xe9 3-7.txt"},
      {"\x80 due", "\xe2\x82\xac due 3-7.txt", "\x80 due 3-7.txt"},
      {"COM\xb9.x", "_COM\xc2\xb9.x 3-7.txt", "_COM\xb9.x 3-7.txt"},
      {"a\x7f", "a_ 3-7.txt", "a_ 3-7.txt"},
      {"plain", "plain 3-7.txt", "plain 3-7.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportRecord report{ReportDate(25, 3, 7), 2, c.name, ""};
    ReportFilePaths paths = ReportFilePath(folder, report);
#ifdef _WIN32
    EXPECT_EQ(paths.path, folder + c.shown);
#else
    EXPECT_EQ(paths.path, folder + c.posixFile);
#endif
    EXPECT_EQ(paths.shown, folder + c.shown);
  }
}

TEST(ReportRecordTest, YearDoesNotChangeTheFileName) {
  ReportRecord a{ReportDate(1, 4, 9), 1, "Same", ""};
  ReportRecord b{ReportDate(99, 4, 9), 1, "Same", ""};
  EXPECT_EQ(ReportFileName(a, kNameLimit), ReportFileName(b, kNameLimit));
}

TEST(ReportRecordTest, PathStaysInTheOutputFolder) {
  const std::string folder = std::string("out") + platform::CurrentEnv()->PathSeparator();
  const char* hostile[] = {"../x", "..", "/etc/passwd", "a\\..\\..\\b", "C:x", "", "."};
  for (const char* name : hostile) {
    SCOPED_TRACE(name);
    ReportRecord report{ReportDate(25, 3, 7), 2, name, ""};
    std::string path = ReportFilePath(folder, report).path;
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0);
    std::string file = path.substr(folder.size());
    EXPECT_EQ(file.find_first_of("/\\:"), std::string::npos) << file;
    EXPECT_NE(file.substr(0, 3), "../");
  }
}

TEST(ReportRecordTest, PathJoinsFolderWithoutSeparator) {
  char sep = platform::CurrentEnv()->PathSeparator();
  ReportRecord report{ReportDate(25, 3, 7), 1, "Week 12", ""};
  EXPECT_EQ(ReportFilePath(std::string("out") + sep, report).path,
            std::string("out") + sep + "Week 12 3-7.csv");
  EXPECT_EQ(ReportFilePath("out", report).path, std::string("out") + sep + "Week 12 3-7.csv");
}

TEST(ReportRecordTest, FileContent) {
  struct Case {
    std::string body;
    std::string content;
  };
  const Case cases[] = {
      {"", ""},
      {"A\nB\n", "A\r\nB\r\n"},
      {"\n", "\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"no line feed", "no line feed"},
      {"cr\r\nlf", "cr\r\r\nlf"},  // a CR already there is a byte like any other
      {"\r", "\r"},
      {"\xff\x80\n", "\xff\x80\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(ReportFileContent(c.body), c.content);
  }
  // The expected bytes are spelled as numbers, so the check does not rest on how '\r' and '\n' are
  // written. Four bytes with two line feeds become 4 + 2 = 6.
  EXPECT_EQ(ReportFileContent("A\nB\n"), std::string("\x41\x0d\x0a\x42\x0d\x0a", 6));
}

}  // namespace
}  // namespace vornsync
