// A list file saved in another form (UTF-16, UTF-8 with a byte-order mark, carriage returns alone
// as line ends) read as the Windows-1252 text, with LF or CR LF line ends, that the list reader
// takes: a ReadableFile whose bytes are that text, converted once as they are read.
//
// Going back (Seek) is what the list reader does to read a line again: the file keeps, for each
// piece it has read of the file beneath, where that piece began and the decoder as it was there,
// and goes on from the last such point at or before the place asked for. So a seek converts at
// most one piece again, and what is held is one piece and a few words per piece, whatever the
// size of the file.
#ifndef VORNSYNC_IMPORT_DECODED_FILE_H_
#define VORNSYNC_IMPORT_DECODED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "util/text_decoding.h"

namespace vornsync {

class DecodedFile : public platform::ReadableFile {
 public:
  // Reads source, a text in form whose first bytes (from offset 0) are start and whose read
  // position is just after them. source stays owned by the caller and must outlive this. A
  // failure other than kCauseNone is that of the read after start: the text of start is read,
  // and then the file fails with that cause.
  DecodedFile(platform::ReadableFile* source, TextForm form, std::string_view start,
              int failure = platform::kCauseNone);

  // The next bytes of the converted text; *got is 0 at its end.
  Status Read(char* buffer, size_t size, size_t* got) override;
  // Moves to an offset of the converted text; an offset past its end reads as its end.
  Status Seek(uint64_t offset) override;

 private:
  // Where a piece of the source began, and the decoder as it was before it.
  struct Checkpoint {
    uint64_t sourceOffset;
    uint64_t textOffset;
    TextDecoder decoder;
  };

  // Converts the next piece of the source into text_, which then holds what follows the text
  // before it (at its end, the decoder's last characters). The read's failure.
  Status DecodeNextPiece();
  uint64_t TextEnd() const { return textStart_ + text_.size(); }

  platform::ReadableFile* source_;
  TextDecoder decoder_;
  uint64_t sourceOffset_ = 0;  // the next byte of the source to read
  std::string piece_;          // the bytes of the source last read
  std::string text_;           // converted text from textStart_ on
  uint64_t textStart_ = 0;
  size_t position_ = 0;    // the next byte of text_ to hand out
  bool finished_ = false;  // the source is read to its end and the decoder finished
  int failure_;            // the cause the next read of the source fails with, or kCauseNone
  std::vector<Checkpoint> checkpoints_;  // by source offset (and so by text offset)
};

}  // namespace vornsync

#endif  // VORNSYNC_IMPORT_DECODED_FILE_H_
