// Texts that users and other programs save in another form than the desktop's own: UTF-16 (as
// Windows saves "Unicode" text), UTF-8 with a byte-order mark, and lines that end with a carriage
// return alone (old Mac exports). The desktop's texts are Windows-1252 bytes whose lines end in
// LF or CR LF; this finds a text's form from its first bytes and converts it to that, so that a
// text reads the same whatever form it was saved in.
//
// A character that Windows-1252 lacks, and a malformed sequence (an unpaired UTF-16 surrogate,
// bytes that are not UTF-8, an odd last byte of UTF-16), becomes '?'; the decoder counts them.
// The five bytes that Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) are the
// characters U+0081, U+008D, U+008F, U+0090 and U+009D, as the desktop's tools show them, so
// those characters convert back to their bytes.
#ifndef VORNSYNC_UTIL_TEXT_DECODING_H_
#define VORNSYNC_UTIL_TEXT_DECODING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/windows_1252.h"

namespace vornsync {

enum class TextEncoding : uint8_t { kWindows1252, kUtf8, kUtf16Le, kUtf16Be };

// How a text is saved, as far as its reader must know.
struct TextForm {
  TextEncoding encoding = TextEncoding::kWindows1252;
  uint8_t markSize = 0;     // bytes of the byte-order mark that begins it (not part of the text)
  bool crLineEnds = false;  // its lines end with a carriage return alone

  // Windows-1252 bytes whose lines end in LF or CR LF: read as they are, with no conversion.
  bool plain() const {
    return encoding == TextEncoding::kWindows1252 && markSize == 0 && !crLineEnds;
  }
  bool operator==(const TextForm&) const = default;
};

// How many bytes of a text's start DetectTextForm needs to see; readers give it that many, or
// the whole text when it is shorter, so that every reader of a file finds the same form.
inline constexpr size_t kTextFormSample = 64 * 1024;

// The form of the text that begins with start (up to kTextFormSample bytes of it):
// - a byte-order mark gives UTF-16LE (FF FE), UTF-16BE (FE FF) or UTF-8 (EF BB BF);
// - without one, UTF-16 shows in its zero bytes: a list file is mostly ASCII, whose characters
//   have a zero high byte, so more than half of the byte pairs have a zero in one place and
//   hardly any in the other (a text of single bytes has no zero bytes at all);
// - anything else is Windows-1252, also UTF-8 without a mark, whose bytes are taken as they
//   are (what users of such files have always had);
// - its lines end with a carriage return alone when start holds no line feed but as part of
//   CR LF and more carriage returns alone than CR LF pairs (a carriage return at the very end
//   of start, whose next byte is not known, is not counted).
TextForm DetectTextForm(std::string_view start);

// Converts a text of a form to Windows-1252 bytes, as it comes, in pieces of any size. Lines keep
// their ends (LF, or CR LF); with crLineEnds every carriage return becomes a line feed and a line
// feed directly after it goes, so that CR LF stays one line end. A plain value: a copy holds the
// whole state, and carries on from where the original was.
class TextDecoder {
 public:
  explicit TextDecoder(TextForm form) : form_(form), markLeft_(form.markSize) {}

  // Appends the Windows-1252 text of the next bytes to *out. The first bytes given are the
  // text's first: its byte-order mark is skipped.
  void Decode(std::string_view bytes, std::string* out);
  // The text ends: a character left incomplete becomes '?'.
  void Finish(std::string* out);

  // How many characters and malformed sequences became '?' so far.
  uint64_t replaced() const { return replaced_; }
  const TextForm& form() const { return form_; }

 private:
  void DecodeWindows1252(std::string_view bytes, std::string* out);
  void DecodeUtf8(std::string_view bytes, std::string* out);
  void DecodeUtf16(std::string_view bytes, std::string* out);
  void TakeUtf16Unit(char16_t unit, std::string* out);
  // Appends the character, '?' when Windows-1252 lacks it, with the line end rule.
  void Put(char32_t character, std::string* out);
  void PutReplacement(std::string* out);

  TextForm form_;
  uint8_t markLeft_;       // bytes of the byte-order mark still to skip
  bool afterCr_ = false;   // crLineEnds: the last character put was a carriage return
  bool haveByte_ = false;  // UTF-16: the first byte of a code unit is held in byte_
  uint8_t byte_ = 0;
  char16_t highSurrogate_ = 0;  // UTF-16: a high surrogate waits for its low one (0: none)
  uint8_t utf8Needed_ = 0;      // UTF-8: continuation bytes still to come
  char32_t utf8Value_ = 0;      // UTF-8: the bits of the character so far
  char32_t utf8Smallest_ = 0;   // UTF-8: the smallest value its sequence may give
  uint64_t replaced_ = 0;
};

// The whole text of bytes in form, as one string; *replaced (when given) receives how many
// characters became '?'.
std::string DecodeText(std::string_view bytes, TextForm form, uint64_t* replaced = nullptr);

}  // namespace vornsync

#endif  // VORNSYNC_UTIL_TEXT_DECODING_H_
