#include "import/decoded_file.h"

#include <algorithm>
#include <cstring>

namespace vornsync {
namespace {

// Bytes of the source read at a time: one piece.
constexpr size_t kPieceSize = 64 * 1024;

}  // namespace

DecodedFile::DecodedFile(platform::ReadableFile* source, TextForm form, std::string_view start,
                         int failure)
    : source_(source), decoder_(form), sourceOffset_(start.size()), failure_(failure) {
  checkpoints_.push_back(Checkpoint{0, 0, decoder_});
  decoder_.Decode(start, &text_);
}

Status DecodedFile::DecodeNextPiece() {
  textStart_ = TextEnd();
  text_.clear();
  position_ = 0;
  // A piece beyond every one read so far starts a checkpoint; after a seek back, the pieces
  // up to there are read again as they were read the first time, and have theirs.
  if (sourceOffset_ > checkpoints_.back().sourceOffset) {
    checkpoints_.push_back(Checkpoint{sourceOffset_, textStart_, decoder_});
  }
  if (failure_ != platform::kCauseNone) {
    return Status::IoError("the file cannot be read on").WithCause(failure_);
  }
  piece_.resize(kPieceSize);
  size_t got = 0;
  if (Status read = source_->Read(piece_.data(), piece_.size(), &got); !read.ok()) return read;
  if (got == 0) {
    decoder_.Finish(&text_);
    finished_ = true;
    return Status::Ok();
  }
  sourceOffset_ += got;
  decoder_.Decode(std::string_view(piece_.data(), got), &text_);
  return Status::Ok();
}

Status DecodedFile::Read(char* buffer, size_t size, size_t* got) {
  *got = 0;
  while (position_ == text_.size()) {
    if (finished_ || size == 0) return Status::Ok();
    if (Status decoded = DecodeNextPiece(); !decoded.ok()) return decoded;
  }
  const size_t take = std::min(size, text_.size() - position_);
  std::memcpy(buffer, text_.data() + position_, take);
  position_ += take;
  *got = take;
  return Status::Ok();
}

Status DecodedFile::Seek(uint64_t offset) {
  if (offset < textStart_ || offset > TextEnd()) {
    // Back to the last checkpoint at or before offset, and on from there.
    auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset,
                                  [](uint64_t wanted, const Checkpoint& checkpoint) {
                                    return wanted < checkpoint.textOffset;
                                  });
    const Checkpoint& from = *std::prev(after);  // the first checkpoint is at offset 0
    if (offset < textStart_ || from.textOffset > TextEnd()) {
      if (Status moved = source_->Seek(from.sourceOffset); !moved.ok()) return moved;
      sourceOffset_ = from.sourceOffset;
      decoder_ = from.decoder;
      textStart_ = from.textOffset;
      text_.clear();
      finished_ = false;
    }
    while (offset > TextEnd() && !finished_) {
      if (Status decoded = DecodeNextPiece(); !decoded.ok()) return decoded;
    }
  }
  position_ = static_cast<size_t>(std::min(offset, TextEnd()) - textStart_);
  return Status::Ok();
}

}  // namespace vornsync
