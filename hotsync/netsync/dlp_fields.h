// The fields inside Desktop Link arguments: a writer that builds an argument's bytes and a
// reader that takes them apart and never reads past them, and the checks that every typed
// decoder makes (the function, the argument, no bytes left over).
#ifndef HOTSYNC_NETSYNC_DLP_FIELDS_H_
#define HOTSYNC_NETSYNC_DLP_FIELDS_H_

#include <cstdint>
#include <string>
#include <utility>

#include "hotsync/netsync/dlp_date.h"
#include "hotsync/netsync/dlp_message.h"
#include "util/byte_order.h"

namespace hotsync::netsync {

class FieldWriter {
 public:
  FieldWriter& U8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  FieldWriter& Big16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  FieldWriter& Big32(uint32_t value) {
    Big16(static_cast<uint16_t>(value >> 16));
    return Big16(static_cast<uint16_t>(value));
  }
  FieldWriter& Date(const DlpDate& date) {
    AppendDlpDate(date, &bytes_);
    return *this;
  }
  // The text and its terminating zero.
  FieldWriter& Text(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
  }
  FieldWriter& Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  size_t size() const { return bytes_.size(); }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// Once a read does not fit, every later read fails too and ok() is false.
class FieldReader {
 public:
  FieldReader(const uint8_t* data, size_t size) : reader_(data, size), data_(data) {}
  explicit FieldReader(const DlpArgument& argument)
      : FieldReader(argument.data.data(), argument.data.size()) {}

  bool U8(uint8_t* value) { return ok_ && (ok_ = reader_.ReadU8(value)); }
  bool Big16(uint16_t* value) { return ok_ && (ok_ = reader_.ReadBig16(value)); }
  bool Big32(uint32_t* value) { return ok_ && (ok_ = reader_.ReadBig32(value)); }
  bool Date(DlpDate* date) { return ok_ && (ok_ = ReadDlpDate(&reader_, date)); }
  // A zero-terminated text; false without the zero.
  bool Text(std::string* text) { return ok_ && (ok_ = reader_.ReadCString(text)); }
  bool Raw(size_t size, Bytes* bytes) {
    if (!ok_ || reader_.remaining() < size) return ok_ = false;
    bytes->assign(data_ + reader_.position(), data_ + reader_.position() + size);
    reader_.Skip(size);
    return true;
  }
  bool Skip(size_t size) { return ok_ && (ok_ = reader_.Skip(size)); }
  bool Rest(Bytes* bytes) { return Raw(reader_.remaining(), bytes); }

  bool ok() const { return ok_; }
  size_t remaining() const { return reader_.remaining(); }

 private:
  vornsync::BoundedReader reader_;
  const uint8_t* data_;
  bool ok_ = true;
};

// A request or answer of one argument.
DlpRequest RequestOf(uint8_t function, Bytes argument, uint8_t id = kFirstArgumentId);
DlpAnswer AnswerOf(uint8_t function, Bytes argument);

// Corrupt unless the request is of the function and has the argument; *argument is then it.
vornsync::Status RequestArgument(const DlpRequest& request, uint8_t function, uint8_t id,
                                 const char* what, const DlpArgument** argument);
// Checks that the answer is of the function and without an error; Invalid with the error's text
// for an answer with one, Corrupt for another function.
vornsync::Status CheckAnswer(const DlpAnswer& answer, uint8_t function, const char* what);
// CheckAnswer and the first argument.
vornsync::Status AnswerArgument(const DlpAnswer& answer, uint8_t function, const char* what,
                                const DlpArgument** argument);
// Corrupt when a field did not fit, or when bytes are left and exact.
vornsync::Status FinishFields(const FieldReader& reader, const char* what, bool exact = true);

// Reads argument's fields into a fresh T with read(reader, result), and gives the result to *out
// only when FinishFields accepts the reading: a decoder leaves *out as it was on every fault.
template <typename T, typename Read>
vornsync::Status ReadArgumentFields(const DlpArgument& argument, const char* what, T* out,
                                    Read read, bool exact = true) {
  FieldReader reader(argument);
  T result;
  read(reader, result);
  if (vornsync::Status status = FinishFields(reader, what, exact); !status.ok()) return status;
  *out = std::move(result);
  return vornsync::Status::Ok();
}

// An answer without arguments, as most functions give.
DlpAnswer EmptyAnswer(uint8_t function);
vornsync::Status DecodeEmptyAnswer(const DlpAnswer& answer, uint8_t function, const char* what);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_DLP_FIELDS_H_
