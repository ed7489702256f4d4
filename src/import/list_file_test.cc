#include "import/list_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vornsync {
namespace {

// A file in memory that hands out at most chunk bytes a read, so that lines and CR LF pairs
// straddle reads; it can fail every read from an offset on, or every seek.
class ChunkedFile : public platform::ReadableFile {
 public:
  ChunkedFile(std::string bytes, size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}

  Status Read(char* buffer, size_t size, size_t* got) override {
    if (offset_ >= failFrom_) {
      *got = 0;
      return Status::IoError("Input/output error").WithCause(platform::kCauseHardIO);
    }
    size_t n = std::min({size, chunk_, bytes_.size() - offset_});
    bytes_.copy(buffer, n, offset_);
    offset_ += n;
    *got = n;
    return Status::Ok();
  }
  Status Seek(uint64_t offset) override {
    ++seeks;
    if (seekFails || offset > bytes_.size()) {
      return Status::IoError("Invalid seek").WithCause(platform::kCauseBadSeek);
    }
    offset_ = static_cast<size_t>(offset);
    return Status::Ok();
  }

  // The default is an offset that offset_ cannot reach, so no read fails unless a test lowers it.
  size_t failFrom_ = std::string::npos;
  bool seekFails = false;
  int seeks = 0;

 private:
  std::string bytes_;
  size_t chunk_;
  size_t offset_ = 0;
};

// Collects lines until ReadLine returns false, and checks that this last call emptied the string.
// An error ends the loop just as the end of the file does, so failed() is needed to tell the two
// apart.
std::vector<std::string> ReadAll(ListFile* file) {
  std::vector<std::string> lines;
  std::string line;
  while (file->ReadLine(&line)) lines.push_back(line);
  EXPECT_TRUE(line.empty());
  return lines;
}

struct LinesCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

const LinesCase kLinesCases[] = {
    {"lf", "a\nb\n", {"a", "b"}},
    {"crlf", "a\r\nb\r\n", {"a", "b"}},
    {"mixed", "a\r\nb\nc\r\n", {"a", "b", "c"}},
    {"lone cr stays", "a\rb\n", {"a\rb"}},
    {"only the cr before lf goes", "a\r\r\n", {"a\r"}},
    {"cr at the end without lf stays", "a\r", {"a\r"}},
    {"blank lines", "a\n\n\r\nb", {"a", "", "", "b"}},
    {"empty file", "", {}},
    {"one line feed", "\n", {""}},
    {"last line without lf", "x\ny", {"x", "y"}},
    {"bytes pass unchanged",
     std::string("\x91q\x93\t\xe9\x00z\n", 8),
     {std::string("\x91q\x93\t\xe9\x00z", 7)}},
    {"carriage returns alone end lines", "a\rb\rc", {"a", "b", "c"}},
    {"carriage returns alone, one cr lf among them", "a\r\tb\rc\r\n", {"a", "\tb", "c"}},
};

TEST(ListFileTest, SplitsLinesInMemoryAndThroughReadsOfAnySize) {
  for (const LinesCase& c : kLinesCases) {
    SCOPED_TRACE(c.name);
    ListFile text(c.text);
    EXPECT_EQ(ReadAll(&text), c.lines);
    EXPECT_FALSE(text.failed());
    // Reads of 1 byte part each CR from its LF, so the reader must decide about the CR across two
    // reads. 4096 exceeds all the texts, so there a single read brings everything.
    for (size_t chunk : {1, 2, 3, 7, 4096}) {
      SCOPED_TRACE(chunk);
      ChunkedFile bytes(c.text, chunk);
      ListFile file(&bytes);
      EXPECT_EQ(ReadAll(&file), c.lines);
      EXPECT_FALSE(file.failed());
    }
  }
}

// text as UTF-16 code units, little- or big-endian, with or without a byte-order mark.
std::string Utf16(std::u16string_view text, bool bigEndian, bool mark) {
  std::string bytes;
  auto put = [&](char16_t unit) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  };
  if (mark) put(0xFEFF);
  for (char16_t unit : text) put(unit);
  return bytes;
}

// The same lines in every form a list file is saved in: each reads as its Windows-1252 text,
// whatever the reads' sizes.
TEST(ListFileTest, ReadsEveryFormOfTextAsWindows1252Lines) {
  const std::vector<std::string> lines = {"!VEND\tNAME", "VEND\tCaf\xe9 \x93Nord\x94", "",
                                          "VEND\t?mega"};
  const std::u16string text =
      u"!VEND\tNAME\r\nVEND\tCaf\u00e9 \u201cNord\u201d\r\n\r\nVEND\t\u03a9mega";
  const std::u16string crText =
      u"!VEND\tNAME\rVEND\tCaf\u00e9 \u201cNord\u201d\r\rVEND\t\u03a9mega\r";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf-16le with a mark", Utf16(text, false, true)},
      {"utf-16le without a mark", Utf16(text, false, false)},
      {"utf-16be with a mark", Utf16(text, true, true)},
      {"utf-16be without a mark", Utf16(text, true, false)},
      {"utf-16le with carriage returns alone", Utf16(crText, false, true)},
      {"utf-16be without a mark, carriage returns alone", Utf16(crText, true, false)},
      {"utf-8 with a mark",
       "\xef\xbb\xbf!VEND\tNAME\nVEND\tCaf\xc3\xa9 "
       "\xe2\x80\x9cNord\xe2\x80\x9d\n\nVEND\t\xce\xa9mega"},
      {"utf-8 with a mark, carriage returns alone",
       "\xef\xbb\xbf!VEND\tNAME\rVEND\tCaf\xc3\xa9 "
       "\xe2\x80\x9cNord\xe2\x80\x9d\r\rVEND\t\xce\xa9mega"},
      {"windows-1252, carriage returns alone",
       "!VEND\tNAME\rVEND\tCaf\xe9 \x93Nord\x94\r\rVEND\t?mega"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListFile whole(c.bytes);
    EXPECT_EQ(ReadAll(&whole), lines);
    for (size_t chunk : {1, 2, 3, 7, 4096}) {
      SCOPED_TRACE(chunk);
      ChunkedFile bytes(c.bytes, chunk);
      ListFile file(&bytes);
      EXPECT_EQ(ReadAll(&file), lines);
      EXPECT_FALSE(file.failed());
    }
  }
}

// A converted file is read once as it comes; going back to a line, near or far, and lines longer
// than the read buffer read the same as in the original.
TEST(ListFileTest, PositionsAndLongLinesOfAConvertedFile) {
  std::u16string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 30000; ++i) {
    const std::string line = "LINE\t" + std::to_string(i) + (i % 7 == 0 ? "\xe9" : "");
    expected.push_back(line);
    for (char c : line) text.push_back(static_cast<unsigned char>(c));
    text += u"\r\n";
    if (i == 20000) {
      const std::string longLine(200000, 'x');
      expected.push_back(longLine);
      text += std::u16string(200000, u'x') + u"\r\n";
    }
  }
  for (size_t chunk : {size_t{5}, size_t{100000}}) {
    SCOPED_TRACE(chunk);
    ChunkedFile bytes(Utf16(text, false, true), chunk);
    ListFile file(&bytes);
    std::vector<ListFile::Position> starts;
    std::string line;
    for (size_t i = 0; i < expected.size(); ++i) {
      starts.push_back(file.GetPosition());
      ASSERT_TRUE(file.ReadLine(&line));
      ASSERT_EQ(line, expected[i]) << i;
    }
    EXPECT_FALSE(file.ReadLine(&line));
    for (size_t i : {size_t{1}, size_t{20001}, size_t{15000}, expected.size() - 1, size_t{0},
                     size_t{29999}, size_t{20002}}) {
      file.SetPosition(starts[i]);
      ASSERT_TRUE(file.ReadLine(&line));
      EXPECT_EQ(line, expected[i]) << i;
      ASSERT_TRUE(i + 1 == expected.size() || file.ReadLine(&line));
      if (i + 1 < expected.size()) {
        EXPECT_EQ(line, expected[i + 1]) << i;
      }
    }
    EXPECT_FALSE(file.failed());
  }
}

TEST(ListFileTest, ReadsLinesLongerThanItsBuffer) {
  const std::string longLine(300000, 'x');
  // The first long line ends in CR LF, the second at the end of the file, so both ways of ending a
  // line longer than the buffer are met.
  const std::string text = "a\r\n" + longLine + "\r\n" + longLine + "y";
  ChunkedFile bytes(text, 1 << 20);
  ListFile file(&bytes);
  EXPECT_EQ(ReadAll(&file), (std::vector<std::string>{"a", longLine, longLine + "y"}));

  // Lines about as long as the buffer (64 KiB), their line ends on either side of a read's end,
  // and a carriage return that is not followed by a line feed.
  for (size_t length : {65534, 65535, 65536, 65537, 131072}) {
    // For the first line, which starts at offset 0: with 65534 the line and its CR LF fill 65536
    // bytes exactly; with 65535 the CR is the last byte of those and the LF comes after them; with
    // 65536 both come after.
    const std::string x(length, 'x');
    const std::string crlf = x + "\r\n" + x + "\n" + x + "\r";
    for (size_t chunk : {size_t{7}, size_t{65536}, size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << length << " in reads of " << chunk);
      ChunkedFile chunked(crlf, chunk);
      ListFile lines(&chunked);
      // The third line keeps its CR because the end of the file follows it, not a line feed.
      EXPECT_EQ(ReadAll(&lines), (std::vector<std::string>{x, x, x + "\r"}));
      EXPECT_FALSE(lines.failed());
    }
  }
}

TEST(ListFileTest, ALongLineIsHeldInStorageOfItsSize) {
  // Grown as it came, a 64 MiB line would hold up to twice that (and more while it was copied
  // to grown storage).
  const size_t length = size_t{64} << 20;
  ChunkedFile bytes("a\n" + std::string(length, 'x') + "\r\nb\n", 1 << 20);
  ListFile file(&bytes);
  std::string line;
  ASSERT_TRUE(file.ReadLine(&line));
  ASSERT_TRUE(file.ReadLine(&line));
  EXPECT_EQ(line.size(), length);
  // The 64 bytes leave room for a string that rounds its capacity up a little, while growth by
  // doubling would go far beyond them.
  EXPECT_LE(line.capacity(), length + 64);
  // The long line was read after a seek back, so this also checks that reading goes on directly
  // behind its line feed.
  ASSERT_TRUE(file.ReadLine(&line));
  EXPECT_EQ(line, "b");
}

TEST(ListFileTest, SetPositionReadsTheSameLineAgain) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "LINE\t" + std::to_string(i) + "\r\n";
  for (size_t chunk : {size_t{5}, size_t{100000}}) {
    SCOPED_TRACE(chunk);
    ChunkedFile bytes(text, chunk);
    ListFile file(&bytes);
    std::string line;
    ASSERT_TRUE(file.ReadLine(&line));
    ListFile::Position second = file.GetPosition();
    EXPECT_EQ(second.offset, 8u);
    ASSERT_TRUE(file.ReadLine(&line));
    EXPECT_EQ(line, "LINE\t1");
    file.SetPosition(second);
    ASSERT_TRUE(file.ReadLine(&line));
    EXPECT_EQ(line, "LINE\t1");
    EXPECT_EQ(file.lineNumber(), 2u);
    // Far ahead, then back to the second line: it is read once more from the file, and the
    // lines read again have their numbers again.
    for (int i = 2; i < 15000; ++i) ASSERT_TRUE(file.ReadLine(&line));
    EXPECT_EQ(line, "LINE\t14999");
    EXPECT_EQ(file.lineNumber(), 15000u);
    file.SetPosition(second);
    ASSERT_TRUE(file.ReadLine(&line));
    EXPECT_EQ(line, "LINE\t1");
    ASSERT_TRUE(file.ReadLine(&line));
    EXPECT_EQ(line, "LINE\t2");
    EXPECT_EQ(file.lineNumber(), 3u);
    EXPECT_FALSE(file.failed());
  }
}

// Each line read, by any of the three readings, has the number of its place in the text, from 1:
// also a line longer than the read buffer, the last line without a line feed, and the lines of
// a converted text.
TEST(ListFileTest, LinesAreNumberedAsTheyAreRead) {
  const std::string longLine(70000, 'x');
  const std::string plain = "one\r\n\n" + longLine + "\nfour\nfive";
  std::string utf16 = "\xFF\xFE";
  for (char c : plain) utf16 += std::string{c, '\0'};
  for (const std::string& text : {plain, utf16}) {
    ChunkedFile bytes(text, 4096);
    ListFile file(&bytes);
    EXPECT_EQ(file.lineNumber(), 0u);
    std::string copy;
    std::string_view view;
    std::string storage;
    LineFields fields;
    ASSERT_TRUE(file.ReadLine(&copy));
    EXPECT_EQ(file.lineNumber(), 1u);
    ASSERT_TRUE(file.ReadLine(&view, &storage));
    EXPECT_EQ(view, "");
    EXPECT_EQ(file.lineNumber(), 2u);
    ASSERT_TRUE(file.ReadLine(&view, &storage, &fields, 1));
    EXPECT_EQ(view.size(), longLine.size());
    EXPECT_EQ(file.lineNumber(), 3u);
    ASSERT_TRUE(file.ReadLine(&view, &storage, &fields, 1));
    EXPECT_EQ(file.lineNumber(), 4u);
    ASSERT_TRUE(file.ReadLine(&copy));
    EXPECT_EQ(copy, "five");
    EXPECT_EQ(file.lineNumber(), 5u);
    EXPECT_FALSE(file.ReadLine(&copy));
    EXPECT_EQ(file.lineNumber(), 5u);
  }
}

// The text is 5890 bytes and fits in the buffer whole, so each step back by one line can be served
// by moving the cursor alone.
TEST(ListFileTest, HandingBackTheLineJustReadNeedsNoSeek) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "N\t" + std::to_string(i) + "\n";
  ChunkedFile bytes(text, 1 << 20);
  ListFile file(&bytes);
  std::string line;
  for (;;) {
    ListFile::Position start = file.GetPosition();
    if (!file.ReadLine(&line)) break;
    file.SetPosition(start);
    ASSERT_TRUE(file.ReadLine(&line));
  }
  EXPECT_EQ(bytes.seeks, 0);
}

TEST(ListFileTest, InMemoryPositionAtTheEndGivesNoLine) {
  ListFile file(std::string_view("a\nb"));
  std::string line;
  ASSERT_TRUE(file.ReadLine(&line));
  ASSERT_TRUE(file.ReadLine(&line));
  ListFile::Position end = file.GetPosition();
  EXPECT_EQ(end.offset, 3u);
  EXPECT_FALSE(file.ReadLine(&line));
  file.SetPosition({});
  ASSERT_TRUE(file.ReadLine(&line));
  EXPECT_EQ(line, "a");
  file.SetPosition(end);
  EXPECT_FALSE(file.ReadLine(&line));
}

TEST(ListFileTest, ReadErrorIsRememberedAndEndsTheFile) {
  ChunkedFile bytes("first\r\nsecond\r\nthird\r\n", 3);
  // "first" with its CR LF takes offsets 0 to 6. The reads at 0, 3 and 6 succeed and bring "se" of
  // the second line; the one at 9 fails.
  bytes.failFrom_ = 9;  // inside "second"
  ListFile file(&bytes);
  std::string line;
  ASSERT_TRUE(file.ReadLine(&line));
  EXPECT_EQ(line, "first");
  EXPECT_FALSE(file.failed());
  EXPECT_FALSE(file.ReadLine(&line));
  EXPECT_TRUE(line.empty());  // nothing of the half-read line
  EXPECT_TRUE(file.failed());
  // The error sticks: a later call gives no line and does not resume in the middle of the file.
  EXPECT_FALSE(file.ReadLine(&line));
}

TEST(ListFileTest, FailedSeekIsAReadError) {
  std::string text;
  while (text.size() < 70000) text += "aaaa\n";
  text += "b\n";
  ChunkedFile bytes(text, 1 << 20);
  bytes.seekFails = true;
  ListFile file(&bytes);
  std::string line;
  while (line != "b") ASSERT_TRUE(file.ReadLine(&line));
  file.SetPosition({});
  EXPECT_TRUE(file.failed());
  EXPECT_FALSE(file.ReadLine(&line));

  // A line longer than the buffer is read again after it was measured: without the seek back
  // it cannot be read.
  ChunkedFile longLine(std::string(70000, 'a') + "\nb\n", 1 << 20);
  longLine.seekFails = true;
  ListFile longFile(&longLine);
  EXPECT_FALSE(longFile.ReadLine(&line));
  EXPECT_TRUE(longFile.failed());
  EXPECT_TRUE(line.empty());
}

struct FieldCase {
  std::string line;
  int16_t index;
  std::optional<std::string> field;  // nullopt: no such field
};

// An empty line still has field 0, and "A" with one tab has an empty field 1 but no field 2. A
// lone quote is dropped as the leading one, leaving nothing for the trailing rule to remove.
const FieldCase kFieldCases[] = {
    {"A\t\tB", 0, "A"},
    {"A\t\tB", 1, ""},
    {"A\t\tB", 2, "B"},
    {"A\t\tB", 3, std::nullopt},
    {"A\t", 1, ""},
    {"A\t", 2, std::nullopt},
    {"", 0, ""},
    {"", 1, std::nullopt},
    {"A\fB", 1, "B"},
    {"A\rB", 1, "B"},
    {"A\nB", 1, "B"},
    {"A\x0bz", 0, "A\x0bz"},  // a vertical tab separates nothing
    {"X\t\"ABC Co\"", 1, "ABC Co"},
    {"X\t\"ABC", 1, "ABC"},
    {"X\tABC\"", 1, "ABC"},
    {"X\t\"", 1, ""},
    {"X\t\"\"", 1, ""},
    {"X\t\"a\"b\"", 1, "a\"b"},
    {"X\t\"a\"\"b\"", 1, "a\"\"b"},  // doubled quotes stay doubled
    {"X\t AB ", 1, " AB "},
    {"X\t\" AB \"", 1, " AB "},
    {"X\t\"x\ty\"", 1, "x"},  // a tab inside quotes still ends the field
    {"X\t\"x\ty\"", 2, "y"},
    {"X\t''", 1, "''"},
    {"A\tB", -1, std::nullopt},
};

TEST(GetFieldTest, TableOfLines) {
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.line << "\" field " << c.index);
    // A marker no case expects as a field, so that the comparison below also shows that a missing
    // field leaves the string untouched.
    std::string field = "unchanged";
    bool found = GetField(c.line, c.index, &field);
    EXPECT_EQ(found, c.field.has_value());
    EXPECT_EQ(field, c.field.value_or("unchanged"));

    // The split used by the parser gives the same fields.
    LineFields fields;
    fields.Split(c.line);
    std::string split = "unchanged";
    EXPECT_EQ(fields.Get(c.index, &split), c.field.has_value());
    EXPECT_EQ(split, c.field.value_or("unchanged"));
  }
}

TEST(GetFieldTest, LimitedSplitStopsAfterTheFieldsWanted) {
  LineFields fields;
  // Field 1 must end at its own separator: "B", not the unsplit rest of the line.
  fields.Split("A\tB\tC\tD", 2);
  EXPECT_EQ(fields.count(), 2u);
  std::string field;
  ASSERT_TRUE(fields.Get(1, &field));
  EXPECT_EQ(field, "B");
  // Splits again with the same object: field 1 of the earlier line must no longer be reachable,
  // though fewer fields are found than are wanted.
  fields.Split("A", 3);
  EXPECT_EQ(fields.count(), 1u);
  EXPECT_FALSE(fields.Get(1, &field));
}

// Fields found the slow way: one byte at a time.
std::vector<std::string> NaiveFields(const std::string& line) {
  // Starts with one empty field, so that n separators give n + 1 fields and an empty line gives
  // one.
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

TEST(GetFieldTest, SeparatorsAtEveryOffsetAmongLowAndHighBytes) {
  // Bytes near the separators, and bytes with the high bit set, at every position of lines
  // longer than the 8 and the 32 bytes looked at together.
  const std::string fillers = std::string("a\x00\x0b\x0e\x08\x8d\x89\xff\x0c\x09", 10);
  // Two of the fillers, 0x0c and 0x09, are separators themselves, which gives lines of nothing but
  // separators. 0x89 and 0x8d are tab and carriage return with the high bit set and must not
  // separate.
  for (size_t length = 0; length < 40; ++length) {
    for (char filler : fillers) {
      for (size_t at = 0; at <= length; ++at) {
        std::string line(length, filler);
        // When at equals length no tab is placed, so the line of plain filler is tried too.
        if (at < length) line[at] = '\t';
        line += "x";
        LineFields fields;
        fields.Split(line);
        std::vector<std::string> expected = NaiveFields(line);
        ASSERT_EQ(fields.count(), expected.size()) << length << " " << at;
        for (size_t i = 0; i < expected.size(); ++i) {
          std::string raw;
          ASSERT_TRUE(GetField(line, static_cast<int16_t>(i), &raw));
          EXPECT_EQ(raw, std::string(Unquote(expected[i])));
        }
      }
    }
  }
}

// Lines whose field ends fall at every offset of the eight-byte words the splitting looks at, with
// every separator and line end, bytes just below and above the separators, and zero bytes.
std::string FieldBoundaryText() {
  std::string text;
  const std::string ends[] = {"\n", "\r\n", "\r\r\n", "\t\n", "\t\r\n"};
  const std::string separators[] = {"\t", "\f", "\r", "\t\t"};
  const std::string fillers = std::string("a\x00\x0b\x0e\x08\x8d\"", 7);
  size_t n = 0;
  for (size_t length = 0; length < 20; ++length) {
    for (const std::string& separator : separators) {
      for (char filler : fillers) {
        std::string field(length, 'x');
        if (length > 0) field[n % length] = filler;
        text += "A" + separator + field + separator + std::string(n % 9, 'y') + ends[n % 5];
        ++n;
      }
    }
  }
  return text + "\tlast\twithout\tline feed";
}

TEST(ListFileTest, ReadLineWithFieldsSplitsAsSplitDoes) {
  // Longer than the 64 KiB buffer, so lines with this field cannot be split in place and take the
  // path through storage.
  const std::string longField(70000, 'z');
  const std::string texts[] = {
      FieldBoundaryText(),
      "a\tb\n" + longField + "\t1\t2\r\nc\t" + longField + "\r\n\t\n",
      "",
      "\n\r\n\t",
  };
  for (const std::string& text : texts) {
    for (size_t maxFields : {0, 1, 2, 3, 5}) {
      for (size_t chunk : {size_t{1}, size_t{5}, size_t{4096}, size_t{1} << 20}) {
        SCOPED_TRACE(testing::Message() << "text of " << text.size() << " bytes, " << maxFields
                                        << " fields, reads of " << chunk);
        ChunkedFile bytes(text, chunk);
        // The reference reads the same text from memory with the plain ReadLine, and Split then
        // gives the expected fields; maxFields 0 asks for all of them.
        ListFile expected(text);
        ListFile file(&bytes);
        std::string expectedLine, storage;
        std::string_view line;
        LineFields fields, expectedFields;
        while (expected.ReadLine(&expectedLine)) {
          ASSERT_TRUE(file.ReadLine(&line, &storage, &fields, maxFields));
          ASSERT_EQ(line, expectedLine);
          expectedFields.Split(expectedLine, maxFields);
          ASSERT_EQ(fields.count(), expectedFields.count()) << expectedLine;
          for (size_t i = 0; i < fields.count(); ++i) {
            std::string_view field, expectedField;
            // The views point into the read buffer or storage, so they are compared before the
            // next ReadLine can change either.
            ASSERT_TRUE(fields.Get(static_cast<int16_t>(i), &field));
            ASSERT_TRUE(expectedFields.Get(static_cast<int16_t>(i), &expectedField));
            EXPECT_EQ(field, expectedField) << expectedLine << " field " << i;
            // A field with a zero byte is never taken for one without.
            if (field.find('\0') != std::string_view::npos) {
              EXPECT_TRUE(fields.mayHoldZero());
            }
          }
        }
        // Once the reference has run out, the file must have no line left either, so extra lines
        // are caught as well as missing ones.
        EXPECT_FALSE(file.ReadLine(&line, &storage, &fields, maxFields));
        EXPECT_TRUE(line.empty());
        EXPECT_FALSE(file.failed());
      }
    }
  }
}

// An index of -1, the value of kNoColumn, stands for a name that is not found.
struct ColumnCase {
  std::string header;
  std::string name;
  int16_t index;
};

// With a repeated name the first column wins. An empty name matches an empty column, as in an
// empty header, whose one field is empty, but is not found where no column is empty.
const ColumnCase kColumnCases[] = {
    {"!CUST\tNAME\tHIDDEN\tNAME", "NAME", 1},
    {"!CUST\tNAME\tHIDDEN\tNAME", "name", -1},
    {"!CUST\tNAME\tHIDDEN\tNAME", "!CUST", 0},
    {"!CUST\tNAME\tHIDDEN\tNAME", "HIDDEN", 2},
    {"!CUST\tNAME\tHIDDEN\tNAME", "HIDDEN ", -1},
    {"!CUST\tNAME\tHIDDEN\tNAME", "", -1},
    {"!CUST\t\"NAME\"", "NAME", 1},
    {"!CUST\tREF\t\tNAME", "", 2},
    {"!CUST\tREF\rNAME", "NAME", 2},
    {"", "", 0},
};

TEST(FindColumnTest, TableOfHeaders) {
  for (const ColumnCase& c : kColumnCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.header << "\" column " << c.name);
    // Differs from all the expected values, so the test shows that *index is set both when the
    // name is found and when it is not.
    int16_t index = 99;
    EXPECT_EQ(FindColumn(c.header, c.name, &index), c.index != -1);
    EXPECT_EQ(index, c.index);
  }
}

TEST(FindColumnTest, ColumnsBeyondTheIndexRangeAreNotFound) {
  std::string header = "!HDR";
  // Gives fields 0 to 32766, so one more field lands on 32767, the largest int16_t.
  for (int i = 1; i < 32767; ++i) header += "\tC";
  std::string reachable = header + "\tLAST";  // index 32767
  int16_t index = 0;
  ASSERT_TRUE(FindColumn(reachable, "LAST", &index));
  EXPECT_EQ(index, 32767);
  std::string beyond = header + "\tC\tLAST";  // index 32768
  EXPECT_FALSE(FindColumn(beyond, "LAST", &index));
  // The variable still held 32767 from the search before, so this shows that it is reset and that
  // 32768 is not wrapped to a negative index.
  EXPECT_EQ(index, -1);
}

}  // namespace
}  // namespace vornsync
