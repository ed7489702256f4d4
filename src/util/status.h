// The result of an operation that can fail with a reason a person reads: a code that callers
// branch on and a one-line message that says what failed and why ("cannot open X: Permission
// denied"). Success carries no message and costs no allocation.
//
// A failed file operation also carries its cause: the number that the conduit's log lines print
// for it (platform::FileCause, "Couldn't save report to X because 13"). The host and the program
// pass failures as a Status; the conduit keeps the result codes and log lines of the host
// interface, and takes the cause of the Env's Status for them.
#ifndef VORNSYNC_UTIL_STATUS_H_
#define VORNSYNC_UTIL_STATUS_H_

#include <string>
#include <utility>

namespace vornsync {

class Status {
 public:
  enum class Code {
    kOk,
    kNotFound,  // the file, folder, database or entry is not there
    kExists,    // something is already there and is not replaced
    kBusy,      // another holder has it (a lock)
    kTooLarge,  // the input is larger than it may be
    kCorrupt,   // the input is there but malformed
    kInvalid,   // a request or an argument that cannot be carried out as given
    kIoError,   // the operating system refused or failed the operation
    kTimedOut,  // a wait gave up at its deadline (a peer that did not answer in time)
  };

  // Success.
  Status() = default;

  static Status Ok() { return Status(); }
  static Status NotFound(std::string message) { return {Code::kNotFound, std::move(message)}; }
  static Status Exists(std::string message) { return {Code::kExists, std::move(message)}; }
  static Status Busy(std::string message) { return {Code::kBusy, std::move(message)}; }
  static Status TooLarge(std::string message) { return {Code::kTooLarge, std::move(message)}; }
  static Status Corrupt(std::string message) { return {Code::kCorrupt, std::move(message)}; }
  static Status Invalid(std::string message) { return {Code::kInvalid, std::move(message)}; }
  static Status IoError(std::string message) { return {Code::kIoError, std::move(message)}; }
  static Status TimedOut(std::string message) { return {Code::kTimedOut, std::move(message)}; }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  bool IsExists() const { return code_ == Code::kExists; }
  bool IsBusy() const { return code_ == Code::kBusy; }
  bool IsTooLarge() const { return code_ == Code::kTooLarge; }
  bool IsCorrupt() const { return code_ == Code::kCorrupt; }
  bool IsTimedOut() const { return code_ == Code::kTimedOut; }

  // Empty for success.
  const std::string& message() const { return message_; }

  // The cause of a failed file operation (a platform::FileCause); 0 (kCauseNone) for success
  // and for a failure that named none.
  int cause() const { return cause_; }

  // The same code and cause with context put before the message: "reading X: " + message.
  Status WithContext(const std::string& context) const {
    if (ok()) return *this;
    Status result(code_, context + message_);
    result.cause_ = cause_;
    return result;
  }

  // The same failure with its cause; success stays success (it has no cause).
  Status WithCause(int cause) const {
    Status result = *this;
    if (!ok()) result.cause_ = cause;
    return result;
  }

 private:
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code code_ = Code::kOk;
  int cause_ = 0;
  std::string message_;
};

}  // namespace vornsync

#endif  // VORNSYNC_UTIL_STATUS_H_
