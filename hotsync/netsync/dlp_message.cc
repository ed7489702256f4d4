#include "hotsync/netsync/dlp_message.h"

#include <string>
#include <utility>

#include "util/byte_order.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;

// The first byte of an argument holds its form in the top two bits and its id in the lower six,
// which is why an id cannot exceed 0x3F.
constexpr uint8_t kFormMask = 0xC0;
constexpr uint8_t kFormShort = 0x80;
constexpr uint8_t kFormLong = 0x40;
constexpr uint8_t kIdMask = 0x3F;

// Appends to *out and may stop halfway on an error, so the callers pass a buffer that they drop on
// failure.
Status EncodeArguments(const std::vector<DlpArgument>& arguments, Bytes* out) {
  // The callers have already cut the count to one byte, where 256 would read as 0; this check
  // keeps such a header from getting out.
  if (arguments.size() > 255) {
    return Status::Invalid("a Desktop Link message of " + std::to_string(arguments.size()) +
                           " arguments (at most 255)");
  }
  for (const DlpArgument& argument : arguments) {
    if (argument.id > kIdMask) {
      return Status::Invalid("a Desktop Link argument id of " + std::to_string(argument.id));
    }
    const size_t size = argument.data.size();
    const uint64_t wide = size;  // a size_t of 32 bits always fits the long form
    if (wide > 0xFFFFFFFFull) return Status::TooLarge("a Desktop Link argument above 4 GiB");
    // An empty argument takes this form too: its id, a size of 0 and no data.
    if (size <= 0xFF) {
      out->push_back(argument.id);
      out->push_back(static_cast<uint8_t>(size));
    } else if (size <= 0xFFFF) {
      // With id 0x20 and 300 bytes the head is A0 00 01 2C.
      uint8_t head[4] = {static_cast<uint8_t>(argument.id | kFormShort), 0, 0, 0};
      vornsync::PutBig16(head + 2, static_cast<uint16_t>(size));
      out->insert(out->end(), head, head + 4);
    } else {
      // With id 0x20 and 65536 bytes the head is 60 00 00 01 00 00.
      uint8_t head[6] = {static_cast<uint8_t>(argument.id | kFormLong), 0, 0, 0, 0, 0};
      vornsync::PutBig32(head + 2, static_cast<uint32_t>(size));
      out->insert(out->end(), head, head + 6);
    }
    out->insert(out->end(), argument.data.begin(), argument.data.end());
  }
  return Status::Ok();
}

Status DecodeArguments(const uint8_t* data, size_t size, unsigned count,
                       std::vector<DlpArgument>* arguments) {
  size_t at = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::string which = "argument " + std::to_string(i + 1) + " of " + std::to_string(count);
    if (at >= size) return Status::Corrupt("the message ends before " + which);
    const uint8_t first = data[at];
    size_t head = 2;
    size_t length = 0;
    switch (first & kFormMask) {
      case 0:
        if (size - at < 2) return Status::Corrupt("the message ends inside the head of " + which);
        length = data[at + 1];
        break;
      case kFormShort:
        head = 4;
        if (size - at < 4) return Status::Corrupt("the message ends inside the head of " + which);
        length = vornsync::GetBig16(data + at + 2);
        break;
      case kFormLong:
        head = 6;
        if (size - at < 6) return Status::Corrupt("the message ends inside the head of " + which);
        length = vornsync::GetBig32(data + at + 2);
        break;
      default:
        return Status::Corrupt(which + " is of no known form (first byte " + std::to_string(first) +
                               ")");
    }
    at += head;
    if (size - at < length) {
      return Status::Corrupt(which + " of " + std::to_string(length) +
                             " bytes runs past the message's end");
    }
    DlpArgument argument;
    argument.id = first & kIdMask;
    argument.data.assign(data + at, data + at + length);
    at += length;
    arguments->push_back(std::move(argument));
  }
  if (at != size) {
    return Status::Corrupt("the message has " + std::to_string(size - at) +
                           " bytes after its arguments");
  }
  return Status::Ok();
}

}  // namespace

// Gives the first match when an id occurs twice. The pointer is into the vector and ends with it
// or with a change that moves its elements.
const DlpArgument* FindArgument(const std::vector<DlpArgument>& arguments, uint8_t id) {
  for (const DlpArgument& argument : arguments) {
    if (argument.id == id) return &argument;
  }
  return nullptr;
}

Status EncodeDlpRequest(const DlpRequest& request, Bytes* out) {
  // A function of 0x80 or above would already have the bit that marks an answer.
  if (request.function == 0 || request.function >= kAnswerBit) {
    return Status::Invalid("a Desktop Link function of " + std::to_string(request.function));
  }
  Bytes bytes = {request.function, static_cast<uint8_t>(request.arguments.size())};
  Status status = EncodeArguments(request.arguments, &bytes);
  if (!status.ok()) return status;
  *out = std::move(bytes);
  return Status::Ok();
}

Status EncodeDlpAnswer(const DlpAnswer& answer, Bytes* out) {
  if (answer.function == 0 || answer.function >= kAnswerBit) {
    return Status::Invalid("a Desktop Link function of " + std::to_string(answer.function));
  }
  // The two zeros hold the place of the error, which is filled in before the arguments are
  // appended behind it.
  Bytes bytes = {static_cast<uint8_t>(answer.function | kAnswerBit),
                 static_cast<uint8_t>(answer.arguments.size()), 0, 0};
  vornsync::PutBig16(bytes.data() + 2, answer.error);
  Status status = EncodeArguments(answer.arguments, &bytes);
  if (!status.ok()) return status;
  *out = std::move(bytes);
  return Status::Ok();
}

Status DecodeDlpRequest(const uint8_t* data, size_t size, DlpRequest* request) {
  if (size < 2) {
    return Status::Corrupt("a Desktop Link request of " + std::to_string(size) + " bytes");
  }
  if (data[0] == 0 || (data[0] & kAnswerBit) != 0) {
    return Status::Corrupt("not a Desktop Link request: function " + std::to_string(data[0]));
  }
  DlpRequest result;
  result.function = data[0];
  Status status = DecodeArguments(data + 2, size - 2, data[1], &result.arguments);
  if (!status.ok()) return status.WithContext("a Desktop Link request: ");
  *request = std::move(result);
  return Status::Ok();
}

Status DecodeDlpAnswer(const uint8_t* data, size_t size, DlpAnswer* answer) {
  if (size < 4) {
    return Status::Corrupt("a Desktop Link answer of " + std::to_string(size) + " bytes");
  }
  // A first byte of exactly 0x80 would be an answer to function 0, which no request can name.
  if ((data[0] & kAnswerBit) == 0 || data[0] == kAnswerBit) {
    return Status::Corrupt("not a Desktop Link answer: function " + std::to_string(data[0]));
  }
  DlpAnswer result;
  // Gives back the request's number, so 0x97 becomes 0x17 and can be compared with the function
  // that was asked.
  result.function = static_cast<uint8_t>(data[0] & ~kAnswerBit);
  result.error = vornsync::GetBig16(data + 2);
  // Arguments are decoded whatever the error is; CheckAnswer is what turns an error into a failed
  // status.
  Status status = DecodeArguments(data + 4, size - 4, data[1], &result.arguments);
  if (!status.ok()) return status.WithContext("a Desktop Link answer: ");
  *answer = std::move(result);
  return Status::Ok();
}

}  // namespace hotsync::netsync
