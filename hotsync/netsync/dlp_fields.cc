#include "hotsync/netsync/dlp_fields.h"

#include "hotsync/netsync/dlp_errors.h"

namespace hotsync::netsync {

using vornsync::Status;

// Neither the function nor the id is checked here; EncodeDlpRequest refuses bad ones later.
DlpRequest RequestOf(uint8_t function, Bytes argument, uint8_t id) {
  DlpRequest request;
  request.function = function;
  request.arguments.push_back({id, std::move(argument)});
  return request;
}

DlpAnswer AnswerOf(uint8_t function, Bytes argument) {
  DlpAnswer answer;
  answer.function = function;
  answer.arguments.push_back({kFirstArgumentId, std::move(argument)});
  return answer;
}

Status RequestArgument(const DlpRequest& request, uint8_t function, uint8_t id, const char* what,
                       const DlpArgument** argument) {
  if (request.function != function) {
    return Status::Corrupt(std::string("not a request to ") + what + ": function " +
                           std::to_string(request.function));
  }
  *argument = FindArgument(request.arguments, id);
  if (*argument == nullptr) {
    return Status::Corrupt(std::string("a request to ") + what + " without its argument " +
                           std::to_string(id));
  }
  return Status::Ok();
}

Status CheckAnswer(const DlpAnswer& answer, uint8_t function, const char* what) {
  if (answer.function != function) {
    return Status::Corrupt(std::string("not an answer to ") + what + ": function " +
                           std::to_string(answer.function));
  }
  // Tested after the function, so that an error is never reported for an answer to some other
  // request.
  if (answer.error != 0) {
    return Status::Invalid(std::string("the handheld could not ") + what + ": " +
                           DlpErrorText(answer.error));
  }
  return Status::Ok();
}

Status AnswerArgument(const DlpAnswer& answer, uint8_t function, const char* what,
                      const DlpArgument** argument) {
  // An answer with an error may have no arguments, so the error must be reported before the
  // argument is looked for.
  Status status = CheckAnswer(answer, function, what);
  if (!status.ok()) return status;
  *argument = FindArgument(answer.arguments, kFirstArgumentId);
  if (*argument == nullptr) {
    return Status::Corrupt(std::string("an answer to ") + what + " without its argument");
  }
  return Status::Ok();
}

Status FinishFields(const FieldReader& reader, const char* what, bool exact) {
  if (!reader.ok()) {
    return Status::Corrupt(std::string("the argument of ") + what + " is too short");
  }
  // With exact false, extra bytes at the end are accepted. With exact true, a 6-byte argument of
  // which two Big16 fields were read is refused as 2 bytes too long.
  if (exact && reader.remaining() != 0) {
    return Status::Corrupt(std::string("the argument of ") + what + " has " +
                           std::to_string(reader.remaining()) + " bytes too many");
  }
  return Status::Ok();
}

DlpAnswer EmptyAnswer(uint8_t function) {
  DlpAnswer answer;
  answer.function = function;
  return answer;
}

// Arguments that the answer does carry are not looked at.
Status DecodeEmptyAnswer(const DlpAnswer& answer, uint8_t function, const char* what) {
  return CheckAnswer(answer, function, what);
}

}  // namespace hotsync::netsync
