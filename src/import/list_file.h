// The bottom layer of the list import: a list file read line by line, and the fields of a line.
//
// A list file is a text of lines; a line is the bytes up to, not including, the next line feed
// (or the end of the file), of any length. A carriage return directly before a line feed is
// dropped, so CR LF reads exactly like LF; any other carriage return stays in the line. The
// text is Windows-1252 bytes, passed on as they are. A file saved in another form (UTF-16,
// UTF-8 with a byte-order mark, lines that end with a carriage return alone) is found so by its
// first bytes (util/text_decoding.h) and read as the same text in Windows-1252 with LF line ends
// would be, converted once as it is read; a plain file is read as it is, with no copy.
//
// The fields of a line are separated by tab, line feed, form feed and carriage return; a line
// with n separators has n + 1 fields, empty ones included. Field 0 is the record type.
#ifndef VORNSYNC_IMPORT_LIST_FILE_H_
#define VORNSYNC_IMPORT_LIST_FILE_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace vornsync {

class DecodedFile;
class LineFields;

class ListFile {
 public:
  // The offset of a line's first byte from the start of the file.
  // Where a line begins: its byte offset in the text, and the number of lines before it (so
  // that going back to a position also gives the lines read again their numbers).
  struct Position {
    uint64_t offset = 0;
    uint64_t linesBefore = 0;
    bool operator==(const Position&) const = default;
  };

  // Reads from file, which stays owned by the caller and must outlive this object. REQUIRES:
  // file is positioned at its start. Positions count bytes of the text as it is read: those of
  // the file for a plain file, those of the converted text for another.
  explicit ListFile(platform::ReadableFile* file);
  // Reads the lines of text (tests and in-memory sources), in any form a file may have.
  explicit ListFile(std::string_view text);
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  ~ListFile();

  // Reads the next line into *line. False, with *line empty, when no byte is left in the file
  // or when reading failed (then failed() is true). A line longer than the read buffer is
  // measured first and read again (a seek back) into storage of its exact size, so that a line
  // of any length is held once; *line's storage is reused when it is large enough.
  bool ReadLine(std::string* line);
  // ReadLine without a copy: *line views the line in the read buffer, valid until the next
  // ReadLine or SetPosition. A line longer than the buffer is read into *storage (as ReadLine
  // does) and *line views that. False, with *line empty, as ReadLine.
  bool ReadLine(std::string_view* line, std::string* storage);
  // ReadLine(line, storage) that also splits the line into *fields, as
  // fields->Split(*line, maxFields) does. A line that lies whole in the read buffer is split in
  // the same pass that looks for its end.
  bool ReadLine(std::string_view* line, std::string* storage, LineFields* fields, size_t maxFields);

  // The position of the next line to be read.
  Position GetPosition() const { return Position{bufferStart_ + cursor_, linesRead_}; }

  // Returns to a position that GetPosition gave earlier, so that the next ReadLine reads the
  // line that starts there once more.
  void SetPosition(Position position);

  // The number of the line that the last ReadLine gave, from 1 for the first line of the text;
  // 0 before the first.
  uint64_t lineNumber() const { return linesRead_; }
  // The name that complaints about this file's lines give it (its path); empty for a text.
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  // True once a read (or a seek) failed for a reason other than the end of the file; every
  // ReadLine after that returns false. A file that failed was not read to its end.
  bool failed() const { return failed_; }

 private:
  // Moves the unread bytes to the front of the buffer and reads more behind them. False when
  // nothing was added: at the end of the file, on an error, or with the buffer full.
  bool FillBuffer();
  // FillBuffer for the first bytes of the file: finds the text's form from them and, for a text
  // that is not plain, reads on through a DecodedFile.
  bool StartReading();
  // Drops the whole buffer and reads the next bytes of the file into it. False at the end or
  // on an error.
  bool ReadNextBuffer();
  // ReadLine without counting the line.
  bool ReadNextLine(std::string_view* line, std::string* storage);
  // SetPosition of the bytes alone; the count of lines stays.
  void SetOffset(uint64_t offset);
  // ReadLine for a line that fills the whole buffer.
  bool ReadLongLine(std::string* line);
  // ReadLine with fields for a line that does not lie whole in the read buffer.
  bool ReadAndSplitLine(std::string_view* line, std::string* storage, LineFields* fields,
                        size_t maxFields);

  platform::ReadableFile* file_ = nullptr;  // null for an in-memory text
  std::unique_ptr<DecodedFile> decoded_;    // file_ when the file is not plain
  bool started_ = false;                    // the file's form is known
  bool failsAfterBuffer_ = false;           // a read failed after the bytes of the first fill
  std::vector<char> buffer_;
  size_t size_ = 0;           // bytes held in buffer_
  size_t cursor_ = 0;         // next byte of buffer_ to read
  uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  uint64_t linesRead_ = 0;    // lines before the cursor
  std::string name_;
  bool endOfFile_ = false;  // the file has no byte after the buffer
  bool failed_ = false;
};

// Field index: 0 for the first field of a line; kNoColumn for a column that is absent.
inline constexpr int16_t kNoColumn = -1;

// Field index of *line into *field, without one leading and one trailing double quote (each
// dropped on its own). Nothing else is changed: blanks stay, inner quotes stay. False, with
// *field unchanged, when the line has no such field (or index is negative).
bool GetField(std::string_view line, int16_t index, std::string* field);

// Sets *index to the first field of header that equals name (byte for byte, after the quote
// rule of GetField); false with *index kNoColumn when none does. Field 0 takes part.
bool FindColumn(std::string_view header, std::string_view name, int16_t* index);

// The quote rule on one raw field: drops a leading double quote, then a trailing one.
inline std::string_view Unquote(std::string_view field) {
  if (!field.empty() && field.front() == '"') field.remove_prefix(1);
  if (!field.empty() && field.back() == '"') field.remove_suffix(1);
  return field;
}

// The fields of one line, split once so that taking several fields of a long line costs one
// pass over it. Views point into the line given to Split, which must outlive their use.
class LineFields {
 public:
  // Splits line into at most maxFields fields (all of them when maxFields is 0); fields after
  // the last one wanted are not looked at.
  void Split(std::string_view line, size_t maxFields = 0);

  // Number of fields found (at most maxFields).
  size_t count() const { return count_; }
  // Field index with the quote rule applied; false when the line has no such field.
  bool Get(int16_t index, std::string_view* field) const {
    if (index < 0 || static_cast<size_t>(index) >= count_) return false;
    const size_t i = static_cast<size_t>(index);
    const size_t start = i == 0 ? 0 : ends_[i - 1] + 1;
    *field = Unquote(std::string_view(line_.data() + start, ends_[i] - start));
    return true;
  }
  bool Get(int16_t index, std::string* field) const;

  // False when no field found holds a zero byte; true when one may (the bytes looked at are
  // those of the fields found, and a few after them).
  bool mayHoldZero() const { return mayHoldZero_; }
  // True when the line has fields after those found (the split stopped at maxFields).
  bool hasMoreFields() const { return count_ > 0 && ends_[count_ - 1] < line_.size(); }

 private:
  friend class ListFile;

  // Split for the line that starts at data and ends at the first line feed of the size bytes
  // there, without a carriage return directly before that line feed. Returns the offset of the
  // line feed; size when there is none, and then the fields are not set.
  size_t SplitToLineFeed(const char* data, size_t size, size_t maxFields);
  // The one scan of the splits, into at most wanted fields. With toLineFeed, a line feed ends
  // the line instead of separating two fields, and the offset of the line feed is returned
  // (size when there is none).
  template <bool toLineFeed>
  size_t Scan(const char* data, size_t size, size_t wanted);
  // Makes room in ends_ for the separators of a word after the first count; returns its data.
  size_t* GrowEnds(size_t count);

  std::string_view line_;
  // Field i runs from ends_[i - 1] + 1 (0 for field 0) to ends_[i], the offset of its
  // separator or the end of the line; the storage beyond count_ is room to write ahead into.
  std::vector<size_t> ends_;
  size_t count_ = 0;
  bool mayHoldZero_ = true;
};

inline size_t LineFields::SplitToLineFeed(const char* data, size_t size, size_t maxFields) {
  return Scan<true>(data, size, maxFields == 0 ? std::numeric_limits<size_t>::max() : maxFields);
}

inline bool ListFile::ReadLine(std::string_view* line, std::string* storage, LineFields* fields,
                               size_t maxFields) {
  if (cursor_ < size_ && !failed_) {
    const size_t available = size_ - cursor_;
    const size_t lineFeed = fields->SplitToLineFeed(buffer_.data() + cursor_, available, maxFields);
    if (lineFeed < available) {
      cursor_ += lineFeed + 1;
      ++linesRead_;
      *line = fields->line_;
      return true;
    }
  }
  return ReadAndSplitLine(line, storage, fields, maxFields);
}

}  // namespace vornsync

#endif  // VORNSYNC_IMPORT_LIST_FILE_H_
