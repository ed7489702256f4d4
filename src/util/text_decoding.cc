#include "util/text_decoding.h"

namespace vornsync {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The code unit at index i of text (units of unitSize bytes, the first byte the low one unless
// bigEndian).
char16_t UnitAt(std::string_view text, size_t i, size_t unitSize, bool bigEndian) {
  if (unitSize == 1) return static_cast<unsigned char>(text[i]);
  const auto first = static_cast<unsigned char>(text[2 * i]);
  const auto second = static_cast<unsigned char>(text[2 * i + 1]);
  return static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
}

// Whether the lines of text (after its mark) end with a carriage return alone: no line feed
// but in CR LF, and more carriage returns alone than CR LF pairs.
bool EndsLinesWithCarriageReturns(std::string_view text, size_t unitSize, bool bigEndian) {
  const size_t units = text.size() / unitSize;
  size_t alone = 0;
  size_t pairs = 0;
  for (size_t i = 0; i < units; ++i) {
    const char16_t unit = UnitAt(text, i, unitSize, bigEndian);
    if (unit == '\n') {
      if (i == 0 || UnitAt(text, i - 1, unitSize, bigEndian) != '\r') return false;
      ++pairs;
    } else if (unit == '\r' && i + 1 < units && UnitAt(text, i + 1, unitSize, bigEndian) != '\n') {
      ++alone;
    }
  }
  return alone > pairs;
}

}  // namespace

TextForm DetectTextForm(std::string_view start) {
  start = start.substr(0, kTextFormSample);
  TextForm form;
  if (StartsWith(start, "\xEF\xBB\xBF")) {
    form.encoding = TextEncoding::kUtf8;
    form.markSize = 3;
  } else if (StartsWith(start, "\xFF\xFE")) {
    form.encoding = TextEncoding::kUtf16Le;
    form.markSize = 2;
  } else if (StartsWith(start, "\xFE\xFF")) {
    form.encoding = TextEncoding::kUtf16Be;
    form.markSize = 2;
  } else {
    const size_t pairs = start.size() / 2;
    size_t zeroFirst = 0;   // pairs whose first byte is zero (the high byte of big-endian units)
    size_t zeroSecond = 0;  // pairs whose second byte is zero (little-endian)
    for (size_t i = 0; i < pairs; ++i) {
      zeroFirst += start[2 * i] == '\0' ? 1 : 0;
      zeroSecond += start[2 * i + 1] == '\0' ? 1 : 0;
    }
    if (2 * zeroSecond > pairs && 8 * zeroFirst < zeroSecond) {
      form.encoding = TextEncoding::kUtf16Le;
    } else if (2 * zeroFirst > pairs && 8 * zeroSecond < zeroFirst) {
      form.encoding = TextEncoding::kUtf16Be;
    }
  }
  const bool utf16 =
      form.encoding == TextEncoding::kUtf16Le || form.encoding == TextEncoding::kUtf16Be;
  form.crLineEnds = EndsLinesWithCarriageReturns(start.substr(form.markSize), utf16 ? 2 : 1,
                                                 form.encoding == TextEncoding::kUtf16Be);
  return form;
}

void TextDecoder::Decode(std::string_view bytes, std::string* out) {
  if (markLeft_ > 0) {
    const size_t skipped = std::min<size_t>(markLeft_, bytes.size());
    bytes.remove_prefix(skipped);
    markLeft_ = static_cast<uint8_t>(markLeft_ - skipped);
  }
  if (bytes.empty()) return;
  switch (form_.encoding) {
    case TextEncoding::kWindows1252:
      DecodeWindows1252(bytes, out);
      break;
    case TextEncoding::kUtf8:
      DecodeUtf8(bytes, out);
      break;
    case TextEncoding::kUtf16Le:
    case TextEncoding::kUtf16Be:
      DecodeUtf16(bytes, out);
      break;
  }
}

void TextDecoder::Finish(std::string* out) {
  // An odd last byte, a high surrogate without its low one, a UTF-8 sequence cut short.
  if (haveByte_ || highSurrogate_ != 0 || utf8Needed_ != 0) PutReplacement(out);
  haveByte_ = false;
  highSurrogate_ = 0;
  utf8Needed_ = 0;
}

void TextDecoder::DecodeWindows1252(std::string_view bytes, std::string* out) {
  // Only the line ends change, if any.
  if (!form_.crLineEnds) {
    out->append(bytes);
    return;
  }
  out->reserve(out->size() + bytes.size());
  for (char c : bytes) {
    if (c == '\n' && afterCr_) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = c == '\r';
    out->push_back(afterCr_ ? '\n' : c);
  }
}

void TextDecoder::DecodeUtf8(std::string_view bytes, std::string* out) {
  out->reserve(out->size() + bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (utf8Needed_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        utf8Value_ = utf8Value_ << 6 | (byte & 0x3F);
        if (--utf8Needed_ == 0) {
          // Overlong forms, surrogates and values beyond U+10FFFF are no characters.
          const bool valid = utf8Value_ >= utf8Smallest_ && utf8Value_ <= 0x10FFFF &&
                             (utf8Value_ < 0xD800 || utf8Value_ > 0xDFFF);
          if (valid) {
            Put(utf8Value_, out);
          } else {
            PutReplacement(out);
          }
        }
        continue;
      }
      // The sequence ends early: it is one '?', and this byte starts afresh.
      utf8Needed_ = 0;
      PutReplacement(out);
    }
    if (byte < 0x80) {
      Put(byte, out);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      utf8Needed_ = 1, utf8Value_ = byte & 0x1F, utf8Smallest_ = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      utf8Needed_ = 2, utf8Value_ = byte & 0x0F, utf8Smallest_ = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      utf8Needed_ = 3, utf8Value_ = byte & 0x07, utf8Smallest_ = 0x10000;
    } else {
      PutReplacement(out);  // a continuation byte alone, or a byte that starts nothing
    }
  }
}

void TextDecoder::DecodeUtf16(std::string_view bytes, std::string* out) {
  out->reserve(out->size() + bytes.size() / 2 + 1);
  const bool bigEndian = form_.encoding == TextEncoding::kUtf16Be;
  size_t i = 0;
  if (haveByte_) {
    const auto second = static_cast<unsigned char>(bytes[0]);
    haveByte_ = false;
    TakeUtf16Unit(static_cast<char16_t>(bigEndian ? byte_ << 8 | second : second << 8 | byte_),
                  out);
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    TakeUtf16Unit(static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first),
                  out);
  }
  if (i < bytes.size()) {
    haveByte_ = true;
    byte_ = static_cast<uint8_t>(bytes[i]);
  }
}

void TextDecoder::TakeUtf16Unit(char16_t unit, std::string* out) {
  const bool high = unit >= 0xD800 && unit <= 0xDBFF;
  const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
  if (highSurrogate_ != 0) {
    const char16_t first = highSurrogate_;
    highSurrogate_ = 0;
    if (low) {
      Put(0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (unit - 0xDC00), out);
      return;
    }
    PutReplacement(out);  // a high surrogate without its low one
  }
  if (high) {
    highSurrogate_ = unit;
  } else if (low) {
    PutReplacement(out);  // a low surrogate alone
  } else {
    Put(unit, out);
  }
}

void TextDecoder::Put(char32_t character, std::string* out) {
  if (form_.crLineEnds) {
    if (character == '\n' && afterCr_) {
      afterCr_ = false;
      return;
    }
    afterCr_ = character == '\r';
    if (afterCr_) character = '\n';
  }
  uint8_t byte;
  if (!Windows1252ByteOf(character, &byte)) {
    ++replaced_;
    byte = '?';
  }
  out->push_back(static_cast<char>(byte));
}

void TextDecoder::PutReplacement(std::string* out) {
  afterCr_ = false;
  ++replaced_;
  out->push_back('?');
}

std::string DecodeText(std::string_view bytes, TextForm form, uint64_t* replaced) {
  TextDecoder decoder(form);
  std::string text;
  decoder.Decode(bytes, &text);
  decoder.Finish(&text);
  if (replaced != nullptr) *replaced = decoder.replaced();
  return text;
}

}  // namespace vornsync
