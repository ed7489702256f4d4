#include "util/text_decoding.h"

#include <gtest/gtest.h>

#include <string>

namespace vornsync {
namespace {

using E = TextEncoding;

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

std::string Le(std::u16string_view text, bool mark = true) { return Utf16(text, false, mark); }
std::string Be(std::u16string_view text, bool mark = true) { return Utf16(text, true, mark); }

struct Case {
  const char* name;
  std::string bytes;
  TextForm form;
  std::string text;   // the Windows-1252 text
  uint64_t replaced;  // characters that became '?'
};

const TextForm kPlain{};
const TextForm kLe{E::kUtf16Le, 2, false};
const TextForm kBe{E::kUtf16Be, 2, false};
const TextForm kLeBare{E::kUtf16Le, 0, false};
const TextForm kBeBare{E::kUtf16Be, 0, false};
const TextForm kUtf8{E::kUtf8, 3, false};

const Case kCases[] = {
    // Line ends.
    {"lf", "!TRIP\tNAME\nTRIP\tA\n", kPlain, "!TRIP\tNAME\nTRIP\tA\n", 0},
    {"cr lf", "!TRIP\tNAME\r\nTRIP\tA\r\n", kPlain, "!TRIP\tNAME\r\nTRIP\tA\r\n", 0},
    {"cr alone", "!TRIP\tNAME\rTRIP\tA\r", {E::kWindows1252, 0, true}, "!TRIP\tNAME\nTRIP\tA\n", 0},
    {"cr alone with one cr lf", "a\rb\rc\r\n", {E::kWindows1252, 0, true}, "a\nb\nc\n", 0},
    {"a cr inside lf lines separates fields", "a\rb\rc\nd\n", kPlain, "a\rb\rc\nd\n", 0},
    {"as many cr alone as cr lf", "a\rb\r\n", kPlain, "a\rb\r\n", 0},
    {"a cr at the very end is not counted", "ab\r", kPlain, "ab\r", 0},
    {"empty", "", kPlain, "", 0},
    {"windows-1252 bytes pass", "\x80\x93q\x94\xe9\x81\xff", kPlain, "\x80\x93q\x94\xe9\x81\xff",
     0},
    {"utf-8 without a mark stays bytes", "Caf\xc3\xa9\n", kPlain, "Caf\xc3\xa9\n", 0},
    // UTF-16, both byte orders, with and without a mark.
    {"utf-16le with a mark", Le(u"A\tB\r\nC\n"), kLe, "A\tB\r\nC\n", 0},
    {"utf-16be with a mark", Be(u"A\tB\r\nC\n"), kBe, "A\tB\r\nC\n", 0},
    {"utf-16le without a mark", Le(u"!ACCNT\tNAME\r\n", false), kLeBare, "!ACCNT\tNAME\r\n", 0},
    {"utf-16be without a mark", Be(u"!ACCNT\tNAME\r\n", false), kBeBare, "!ACCNT\tNAME\r\n", 0},
    {"one utf-16le character without a mark", Le(u"A", false), kLeBare, "A", 0},
    {"utf-16 with cr alone", Le(u"a\rb\r"), {E::kUtf16Le, 2, true}, "a\nb\n", 0},
    {"utf-16be without a mark, cr alone",
     Be(u"a\rb\rc", false),
     {E::kUtf16Be, 0, true},
     "a\nb\nc",
     0},
    {"windows-1252 characters", Le(u"\u20ac\u201c\u00e9\u0178\u0081\u009d"), kLe,
     "\x80\x93\xe9\x9f\x81\x9d", 0},
    {"a mark alone", Le(u""), kLe, "", 0},
    // What Windows-1252 lacks, and what is malformed.
    {"characters windows-1252 lacks", Le(u"\u03a9\u65e5\u0080x"), kLe, "???x", 3},
    {"a surrogate pair is one character", Le(u"\U0001F69A!"), kLe, "?!", 1},
    {"a high surrogate alone",
     Le(u"a\xd83d"
        u"b"),
     kLe, "a?b", 1},
    {"a low surrogate alone",
     Be(u"a\xde9a"
        u"b"),
     kBe, "a?b", 1},
    {"a high surrogate at the end", Le(u"a\xd83d"), kLe, "a?", 1},
    {"an odd byte at the end", Le(u"ab") + "c", kLe, "ab?", 1},
    {"a mark inside the text", Le(u"a\ufeffb"), kLe, "a?b", 1},
    // UTF-8 with a mark.
    {"utf-8 with a mark", "\xef\xbb\xbf!VEND\tCaf\xc3\xa9 \xe2\x80\x9cN\xe2\x80\x9d\r\n", kUtf8,
     "!VEND\tCaf\xe9 \x93N\x94\r\n", 0},
    {"utf-8 with a mark and cr alone",
     "\xef\xbb\xbf"
     "a\rb\r",
     {E::kUtf8, 3, true},
     "a\nb\n",
     0},
    {"utf-8 characters windows-1252 lacks", "\xef\xbb\xbf\xce\xa9\xf0\x9f\x9a\x9a.", kUtf8, "??.",
     2},
    {"malformed utf-8",
     "\xef\xbb\xbf\x80"
     "a\xc3"
     "b\xc0\xaf"
     "c\xed\xa0\x80"
     "d\xf5"
     "e\xe2\x82",
     kUtf8, "?a?b??c?d?e?", 7},
};

TEST(TextDecodingTest, FormsAndTextsInOnePieceAndByteByByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TextForm form = DetectTextForm(c.bytes);
    EXPECT_EQ(form, c.form) << static_cast<int>(form.encoding) << " mark "
                            << static_cast<int>(form.markSize) << " cr " << form.crLineEnds;
    uint64_t replaced = 99;
    EXPECT_EQ(DecodeText(c.bytes, c.form, &replaced), c.text);
    EXPECT_EQ(replaced, c.replaced);

    // The same text given a byte at a time, and a copy of the decoder taken half way that
    // carries on in its place.
    TextDecoder decoder(c.form);
    std::string text;
    for (size_t i = 0; i < c.bytes.size() / 2; ++i) decoder.Decode(c.bytes.substr(i, 1), &text);
    TextDecoder copy = decoder;
    for (size_t i = c.bytes.size() / 2; i < c.bytes.size(); ++i) {
      copy.Decode(c.bytes.substr(i, 1), &text);
    }
    copy.Finish(&text);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(copy.replaced(), c.replaced);
  }
}

// What the zero bytes tell apart: UTF-16 of a mostly ASCII text, not bytes that hold zeros.
TEST(TextDecodingTest, Utf16WithoutAMarkIsToldByItsZeroBytes) {
  const struct {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
  } cases[] = {
      {"windows-1252 with a zero byte", std::string("a\0b\tcdef\n", 9), E::kWindows1252},
      {"zero bytes only", std::string(64, '\0'), E::kWindows1252},
      {"zeros in both places", std::string("a\0\0ba\0\0b", 8), E::kWindows1252},
      {"utf-16le of accented letters", Le(u"\u00e9\u00e8\u00ea\t\u00e0\r\n", false), E::kUtf16Le},
      {"utf-16be, a few characters beyond latin-1",
       Be(u"!EMP\tNAME\r\nEMP\t\u0141\u00f3d\u017a\r\n", false), E::kUtf16Be},
      {"mostly characters beyond latin-1", Le(u"\u0416\u0416\u0416\u0416ab", false),
       E::kWindows1252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectTextForm(c.bytes).encoding, c.encoding);
  }
}

// Only the first kTextFormSample bytes are looked at, so that every reader of a file finds the
// same form whatever it read.
TEST(TextDecodingTest, TheFormIsFoundInTheFirstBytes) {
  std::string text(kTextFormSample, 'x');
  text += "\ra\rb\rc\r";
  EXPECT_TRUE(DetectTextForm(text).plain());
  text = "a\rb\r" + text;
  EXPECT_TRUE(DetectTextForm(text).crLineEnds);
}

TEST(TextDecodingTest, Windows1252BytesOfCharacters) {
  const struct {
    char32_t character;
    int byte;  // -1: Windows-1252 lacks it
  } cases[] = {{U'A', 'A'},  {0x00, 0x00}, {0x7F, 0x7F},   {0x80, -1},     {0x81, 0x81},
               {0x8D, 0x8D}, {0x8F, 0x8F}, {0x90, 0x90},   {0x9D, 0x9D},   {0x9E, -1},
               {0xA0, 0xA0}, {0xFF, 0xFF}, {0x20AC, 0x80}, {0x0178, 0x9F}, {0x2122, 0x99},
               {0x0100, -1}, {0xFFFD, -1}, {0x10FFFF, -1}};
  for (const auto& c : cases) {
    uint8_t byte = 0;
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint32_t>(c.character));
    EXPECT_EQ(Windows1252ByteOf(c.character, &byte), c.byte >= 0);
    if (c.byte >= 0) {
      EXPECT_EQ(byte, c.byte);
    }
  }
}

}  // namespace
}  // namespace vornsync
