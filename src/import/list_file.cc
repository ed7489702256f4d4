#include "import/list_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "import/decoded_file.h"
#include "util/text_decoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornsync {
namespace {

// Bytes read from the file at a time; a longer line is put together from several reads.
constexpr size_t kBufferSize = 64 * 1024;
// The first fill of the buffer holds what the text's form is found from.
static_assert(kBufferSize >= kTextFormSample);

constexpr std::array<bool, 256> MakeSeparatorTable() {
  std::array<bool, 256> table{};
  table['\t'] = true;
  table['\n'] = true;
  table['\f'] = true;
  table['\r'] = true;
  return table;
}
constexpr std::array<bool, 256> kIsSeparator = MakeSeparatorTable();

// Bit 7 of each byte of word that is below 0x0E, the highest separator, and no other bit: a
// byte below 0x80 that reaches 0x0E sets its bit 7 when 0x72 is added to it (no carry leaves the
// byte), and a byte from 0x80 up is left out by its own bit 7.
inline uint64_t BytesBelowSeparatorLimit(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  const uint64_t reached = (word & kLowBits) + kOnes * (0x80 - 0x0E);
  return ~(reached | word) & kHighBits;
}

#if defined(__SSE2__)
// Bit n set for each byte n of the 32 bytes at data that is below 0x0E, the highest separator:
// the bytes that the smaller of themselves and 0x0D leaves as they are.
inline uint32_t BytesBelowSeparatorLimit32(const char* data) {
  const __m128i highest = _mm_set1_epi8(0x0D);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16));
  const auto lowBits =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(low, highest), low)));
  const auto highBits =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(high, highest), high)));
  return lowBits | highBits << 16;
}
#endif

// Calls found(offset) for each field separator of [data + from, data + size), in order, until
// it returns false. Eight bytes are looked at a time, and only the bytes below 0x0E are tested
// one by one.
template <typename Found>
void ForEachSeparator(const char* data, size_t size, size_t from, Found found) {
  size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= size; i += 8) {
      uint64_t word;
      std::memcpy(&word, data + i, sizeof(word));
      for (uint64_t below = BytesBelowSeparatorLimit(word); below != 0; below &= below - 1) {
        const size_t at = i + static_cast<size_t>(std::countr_zero(below)) / 8;
        if (kIsSeparator[static_cast<unsigned char>(data[at])] && !found(at)) return;
      }
    }
  }
  for (; i < size; ++i) {
    if (kIsSeparator[static_cast<unsigned char>(data[i])] && !found(i)) return;
  }
}

// The offset of the first field separator at or after from, or npos.
size_t FindSeparator(std::string_view line, size_t from) {
  size_t separator = std::string_view::npos;
  ForEachSeparator(line.data(), line.size(), from, [&separator](size_t at) {
    separator = at;
    return false;
  });
  return separator;
}

}  // namespace

ListFile::ListFile(platform::ReadableFile* file) : file_(file), buffer_(kBufferSize) {}

ListFile::ListFile(std::string_view text) : started_(true), endOfFile_(true) {
  const TextForm form = DetectTextForm(text);
  if (form.plain()) {
    buffer_.assign(text.begin(), text.end());
  } else {
    const std::string decoded = DecodeText(text, form);
    buffer_.assign(decoded.begin(), decoded.end());
  }
  size_ = buffer_.size();
}

ListFile::~ListFile() = default;

bool ListFile::StartReading() {
  started_ = true;
  // The buffer's first fill, as ever, but whole: a short read does not leave the form to be
  // found from fewer bytes than any other reader of the file sees. A read that fails after
  // some bytes came fails the file once those bytes are read, as it would have without the
  // look ahead.
  int failure = platform::kCauseNone;
  while (size_ < kTextFormSample) {
    size_t got = 0;
    if (Status read = file_->Read(buffer_.data() + size_, buffer_.size() - size_, &got);
        !read.ok()) {
      failed_ = size_ == 0;
      failure = read.cause() == platform::kCauseNone ? platform::kCauseGeneric : read.cause();
      break;
    }
    if (got == 0) {
      endOfFile_ = true;
      break;
    }
    size_ += got;
  }
  if (failed_) return false;
  const TextForm form = DetectTextForm(std::string_view(buffer_.data(), size_));
  if (form.plain()) {
    failsAfterBuffer_ = failure != platform::kCauseNone;
    return size_ > 0;
  }
  // The bytes read so far are the converted file's first; the buffer starts again with its text.
  decoded_ =
      std::make_unique<DecodedFile>(file_, form, std::string_view(buffer_.data(), size_), failure);
  file_ = decoded_.get();
  size_ = 0;
  endOfFile_ = false;
  return FillBuffer();
}

bool ListFile::FillBuffer() {
  if (file_ == nullptr || endOfFile_ || failed_) return false;
  if (!started_) return StartReading();
  if (failsAfterBuffer_) {
    failed_ = true;
    return false;
  }
  if (cursor_ > 0) {
    // The bytes before the cursor are read; the line in progress moves to the front.
    std::memmove(buffer_.data(), buffer_.data() + cursor_, size_ - cursor_);
    bufferStart_ += cursor_;
    size_ -= cursor_;
    cursor_ = 0;
  }
  if (size_ == buffer_.size()) return false;
  size_t got = 0;
  if (!file_->Read(buffer_.data() + size_, buffer_.size() - size_, &got).ok()) {
    failed_ = true;
    return false;
  }
  if (got == 0) {
    // Keep the last bytes: a line handed back near the end is then found without a seek.
    endOfFile_ = true;
    return false;
  }
  size_ += got;
  return true;
}

bool ListFile::ReadNextBuffer() {
  if (file_ == nullptr || endOfFile_ || failed_) return false;
  bufferStart_ += size_;
  size_ = 0;
  cursor_ = 0;
  return FillBuffer();
}

bool ListFile::ReadLine(std::string* line) {
  std::string_view view;
  if (!ReadLine(&view, line)) {
    line->clear();
    return false;
  }
  if (view.data() != line->data()) line->assign(view.data(), view.size());
  return true;
}

bool ListFile::ReadLine(std::string_view* line, std::string* storage) {
  if (!ReadNextLine(line, storage)) return false;
  ++linesRead_;
  return true;
}

bool ListFile::ReadNextLine(std::string_view* line, std::string* storage) {
  *line = std::string_view();
  size_t searched = 0;  // bytes after the cursor known to hold no line feed
  for (;;) {
    if (failed_) return false;
    const char* start = buffer_.data() + cursor_;
    const size_t available = size_ - cursor_;
    const void* lineFeed =
        available > searched ? std::memchr(start + searched, '\n', available - searched) : nullptr;
    if (lineFeed != nullptr) {
      size_t length = static_cast<size_t>(static_cast<const char*>(lineFeed) - start);
      cursor_ += length + 1;
      if (length > 0 && start[length - 1] == '\r') --length;
      *line = std::string_view(start, length);
      return true;
    }
    searched = available;
    if (cursor_ == 0 && size_ == buffer_.size() && file_ != nullptr && !endOfFile_) {
      storage->clear();
      if (!ReadLongLine(storage)) return false;
      *line = *storage;
      return true;
    }
    if (!FillBuffer()) {
      if (failed_) return false;
      // The end of the file: what is left is the last line, without a line feed.
      if (available == 0) return false;
      *line = std::string_view(buffer_.data() + cursor_, available);
      cursor_ = size_;
      return true;
    }
  }
}

bool ListFile::ReadAndSplitLine(std::string_view* line, std::string* storage, LineFields* fields,
                                size_t maxFields) {
  if (!ReadLine(line, storage)) return false;
  fields->Split(*line, maxFields);
  return true;
}

bool ListFile::ReadLongLine(std::string* line) {
  // The line fills the buffer and goes on. It is measured first and then read again into one
  // allocation of its size: growing the text as it comes would hold up to twice its length,
  // and three times while a grown copy is made.
  const uint64_t start = bufferStart_ + cursor_;
  uint64_t length = 0;
  bool endsInLineFeed = false;
  for (;;) {
    const char* from = buffer_.data() + cursor_;
    const size_t available = size_ - cursor_;
    const void* lineFeed = std::memchr(from, '\n', available);
    if (lineFeed != nullptr) {
      length += static_cast<size_t>(static_cast<const char*>(lineFeed) - from);
      endsInLineFeed = true;
      break;
    }
    length += available;
    cursor_ = size_;
    if (!ReadNextBuffer()) break;
  }
  if (failed_) return false;
  if (length > line->max_size()) {
    // More than this build can hold in one text: the file cannot be read to its end.
    failed_ = true;
    return false;
  }
  SetOffset(start);
  if (failed_) return false;
  if (line->capacity() < length) {
    // The old storage goes first, and the new one is asked for at the exact size (growing a
    // string that holds storage may allocate more than asked).
    std::string().swap(*line);
    line->reserve(static_cast<size_t>(length));
  }
  while (line->size() < length) {
    if (cursor_ == size_ && !ReadNextBuffer()) break;
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>(size_ - cursor_, length - line->size()));
    line->append(buffer_.data() + cursor_, take);
    cursor_ += take;
  }
  if (line->size() != length) {
    // The file changed between the two readings.
    failed_ = true;
  } else if (endsInLineFeed) {
    if (cursor_ == size_) ReadNextBuffer();
    if (cursor_ < size_ && buffer_[cursor_] == '\n') {
      ++cursor_;
    } else {
      failed_ = true;
    }
  }
  if (failed_) {
    line->clear();
    return false;
  }
  if (endsInLineFeed && !line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

void ListFile::SetPosition(Position position) {
  linesRead_ = position.linesBefore;
  SetOffset(position.offset);
}

void ListFile::SetOffset(uint64_t position) {
  if (position >= bufferStart_ && position - bufferStart_ <= size_) {
    cursor_ = static_cast<size_t>(position - bufferStart_);
    return;
  }
  if (file_ == nullptr) {
    // Not a position of this text; nothing lies beyond its end.
    cursor_ = size_;
    return;
  }
  if (failed_) return;
  if (!file_->Seek(position).ok()) {
    failed_ = true;
    return;
  }
  bufferStart_ = position;
  size_ = 0;
  cursor_ = 0;
  endOfFile_ = false;
}

bool GetField(std::string_view line, int16_t index, std::string* field) {
  if (index < 0) return false;
  size_t start = 0;
  for (int16_t i = 0; i < index; ++i) {
    size_t separator = FindSeparator(line, start);
    if (separator == std::string_view::npos) return false;
    start = separator + 1;
  }
  size_t end = FindSeparator(line, start);
  if (end == std::string_view::npos) end = line.size();
  std::string_view value = Unquote(line.substr(start, end - start));
  field->assign(value.data(), value.size());
  return true;
}

bool FindColumn(std::string_view header, std::string_view name, int16_t* index) {
  *index = kNoColumn;
  // A column past the largest index cannot be named, so the search stops there.
  constexpr size_t kMaxFields = static_cast<size_t>(std::numeric_limits<int16_t>::max()) + 1;
  LineFields fields;
  fields.Split(header, kMaxFields);
  std::string_view field;
  for (size_t i = 0; i < fields.count(); ++i) {
    fields.Get(static_cast<int16_t>(i), &field);
    if (field == name) {
      *index = static_cast<int16_t>(i);
      return true;
    }
  }
  return false;
}

void LineFields::Split(std::string_view line, size_t maxFields) {
  Scan<false>(line.data(), line.size(),
              maxFields == 0 ? std::numeric_limits<size_t>::max() : maxFields);
}

size_t* LineFields::GrowEnds(size_t count) {
  ends_.resize(2 * std::max(ends_.size(), count) + 64);
  return ends_.data();
}

template <bool toLineFeed>
size_t LineFields::Scan(const char* data, size_t size, size_t wanted) {
  // The count and the storage are kept in locals while the line is scanned: a store into ends_
  // could otherwise be taken to change count_, which would then be read again after each one.
  size_t count = 0;
  size_t* ends = ends_.data();
  size_t room = ends_.size();
  // Room for the separators of one more block of bytes (32 at most), so that each one is
  // stored without a check.
  auto reserve = [&] {
    if (room < count + 32) {
      ends = GrowEnds(count);
      room = ends_.size();
    }
  };
  // The separators below 0x0E, as a bit mask by value.
  constexpr uint32_t kSeparatorBits = (1u << '\t') | (1u << '\n') | (1u << '\f') | (1u << '\r');
  bool others = false;     // a byte below 0x0E that is no separator was looked at
  size_t lineFeed = size;  // toLineFeed: the line feed that ends the line
  bool lineFeedFound = false;
  bool full = false;  // wanted fields found
  // The separators that end a field, tested first: one test for the usual byte.
  constexpr uint32_t kFieldEndBits = toLineFeed ? kSeparatorBits & ~(1u << '\n') : kSeparatorBits;
  // What the byte below 0x0E at offset at does; false once the scan is over.
  auto separate = [&](unsigned byte, size_t at) {
    if (((kFieldEndBits >> byte) & 1) != 0) {
      ends[count++] = at;
      if (count != wanted) return true;
      full = true;
      return false;
    }
    if (toLineFeed && byte == '\n') {
      lineFeed = at;
      lineFeedFound = true;
      return false;
    }
    others = true;
    return true;
  };
  size_t i = 0;
  bool over = false;
#if defined(__SSE2__)
  // 32 bytes at a time where the processor compares 16 at once; the words below take the rest.
  for (; i + 32 <= size && !over; i += 32) {
    uint32_t below = BytesBelowSeparatorLimit32(data + i);
    if (below == 0) continue;
    reserve();
    for (; below != 0; below &= below - 1) {
      const size_t offset = i + static_cast<unsigned>(std::countr_zero(below));
      if (!separate(static_cast<unsigned char>(data[offset]), offset)) {
        over = true;
        break;
      }
    }
  }
#endif
  // ForEachSeparator written out: this is the loop that every byte of a list file meets.
  if constexpr (std::endian::native == std::endian::little) {
    // The bytes below 0x0E of the word at offset at, marked in below; false once the scan is
    // over. Each byte is read again from data: that costs less than shifting it out of the word.
    auto take = [&](uint64_t below, size_t at) {
      reserve();
      for (; below != 0; below &= below - 1) {
        const size_t offset = at + static_cast<unsigned>(std::countr_zero(below)) / 8;
        if (!separate(static_cast<unsigned char>(data[offset]), offset)) return false;
      }
      return true;
    };
    // Two words at a time: most pairs of words of a line hold one separator or none.
    for (; !over && i + 16 <= size; i += 16) {
      uint64_t first, second;
      std::memcpy(&first, data + i, sizeof(first));
      std::memcpy(&second, data + i + 8, sizeof(second));
      const uint64_t belowFirst = BytesBelowSeparatorLimit(first);
      const uint64_t belowSecond = BytesBelowSeparatorLimit(second);
      if ((belowFirst | belowSecond) == 0) continue;
      if ((belowFirst != 0 && !take(belowFirst, i)) ||
          (belowSecond != 0 && !take(belowSecond, i + 8))) {
        over = true;
        break;
      }
    }
    if (!over && i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, data + i, sizeof(word));
      const uint64_t below = BytesBelowSeparatorLimit(word);
      if (below != 0 && !take(below, i)) over = true;
      i += 8;
    }
  }
  if (!over) {
    for (; i < size; ++i) {
      const unsigned byte = static_cast<unsigned char>(data[i]);
      if (byte >= 0x0E) continue;
      reserve();
      if (!separate(byte, i)) break;
    }
  }
  mayHoldZero_ = others;
  reserve();
  if constexpr (!toLineFeed) {
    if (!full) ends[count++] = size;
    line_ = std::string_view(data, size);
    count_ = count;
    return size;
  } else {
    if (!lineFeedFound) {
      // The line goes on after the fields wanted, or past the bytes.
      if (!full) return size;
      const size_t from = ends[count - 1] + 1;
      const void* found = from < size ? std::memchr(data + from, '\n', size - from) : nullptr;
      if (found == nullptr) return size;
      lineFeed = static_cast<size_t>(static_cast<const char*>(found) - data);
    }
    size_t length = lineFeed;
    if (length > 0 && data[length - 1] == '\r') --length;
    if (!full) {
      if (length < lineFeed) {
        // The carriage return before the line feed was taken as the last separator: it is the
        // end of the line.
        ends[count - 1] = length;
      } else {
        ends[count++] = length;
      }
    }
    line_ = std::string_view(data, length);
    count_ = count;
    return lineFeed;
  }
}

// SplitToLineFeed, inline in the header, calls this one.
template size_t LineFields::Scan<true>(const char* data, size_t size, size_t wanted);

bool LineFields::Get(int16_t index, std::string* field) const {
  std::string_view view;
  if (!Get(index, &view)) return false;
  field->assign(view.data(), view.size());
  return true;
}

}  // namespace vornsync
