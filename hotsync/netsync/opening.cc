#include "hotsync/netsync/opening.h"

#include <algorithm>
#include <string>

#include "util/byte_order.h"
#include "util/number_text.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;

// One byte of kind, one of argument count and six reserved.
constexpr size_t kStatementHeadSize = 8;
// A 2-byte id and a 4-byte data length, both big-endian.
constexpr size_t kArgumentHeadSize = 6;

Bytes Hex(const char* text) {
  Bytes bytes;
  for (const char* p = text; p[0] != '\0' && p[1] != '\0'; p += 2) {
    bytes.push_back(
        static_cast<uint8_t>(vornsync::HexDigitValue(p[0]) * 16 + vornsync::HexDigitValue(p[1])));
  }
  return bytes;
}

std::string KindText(uint8_t kind) {
  static const char kDigits[] = "0123456789abcdef";
  return std::string("0x") + kDigits[kind >> 4] + kDigits[kind & 15];
}

// Reads the next statement from the handheld and checks that it is of the kind expected.
Status ExpectStatement(const Bytes& payload, uint8_t kind, const char* what) {
  // Decoded for the check alone: the arguments must be well laid out, but their contents are not
  // compared with anything and are dropped on return.
  OpeningStatement statement;
  Status status = DecodeOpeningStatement(payload.data(), payload.size(), &statement);
  if (!status.ok()) return status.WithContext(std::string("the handheld's ") + what + ": ");
  if (statement.kind != kind) {
    return Status::Corrupt(std::string("the handheld's ") + what + " is of kind " +
                           KindText(statement.kind) + ", not " + KindText(kind));
  }
  return Status::Ok();
}

// The handheld's counterpart of ExpectStatement, differing only in whom the error text names.
Status ExpectRequest(const Bytes& payload, uint8_t kind, const char* what) {
  OpeningStatement statement;
  Status status = DecodeOpeningStatement(payload.data(), payload.size(), &statement);
  if (!status.ok()) return status.WithContext(std::string("the desktop's ") + what + ": ");
  if (statement.kind != kind) {
    return Status::Corrupt(std::string("the desktop's ") + what + " is of kind " +
                           KindText(statement.kind) + ", not " + KindText(kind));
  }
  return Status::Ok();
}

OpeningStatement Statement(uint8_t kind, const char* argument) {
  OpeningStatement statement;
  statement.kind = kind;
  // A null argument gives a statement with no arguments at all, which is not the same as one
  // argument of no bytes.
  if (argument != nullptr) statement.arguments.push_back({0x20, Hex(argument)});
  return statement;
}

}  // namespace

// The size is 8 plus 6 and the data length for each argument: the hello, with one argument of 8
// bytes, takes 22, and the ready statement takes 8.
Bytes EncodeOpeningStatement(const OpeningStatement& statement) {
  Bytes bytes(kStatementHeadSize, 0);
  bytes[0] = statement.kind;
  // The count travels in one byte, so 255 arguments are the most it can describe.
  bytes[1] = static_cast<uint8_t>(statement.arguments.size());
  std::copy(statement.reserved.begin(), statement.reserved.end(), bytes.begin() + 2);
  for (const OpeningArgument& argument : statement.arguments) {
    uint8_t head[kArgumentHeadSize];
    vornsync::PutBig16(head, argument.id);
    vornsync::PutBig32(head + 2, static_cast<uint32_t>(argument.data.size()));
    bytes.insert(bytes.end(), head, head + kArgumentHeadSize);
    bytes.insert(bytes.end(), argument.data.begin(), argument.data.end());
  }
  return bytes;
}

Status DecodeOpeningStatement(const uint8_t* data, size_t size, OpeningStatement* statement) {
  if (size < kStatementHeadSize) {
    return Status::Corrupt("an opening statement of " + std::to_string(size) + " bytes");
  }
  OpeningStatement result;
  result.kind = data[0];
  std::copy(data + 2, data + kStatementHeadSize, result.reserved.begin());
  const unsigned count = data[1];
  size_t at = kStatementHeadSize;
  for (unsigned i = 0; i < count; ++i) {
    if (size - at < kArgumentHeadSize) {
      return Status::Corrupt("an opening statement ends inside argument " + std::to_string(i + 1) +
                             " of " + std::to_string(count));
    }
    OpeningArgument argument;
    argument.id = vornsync::GetBig16(data + at);
    const uint32_t length = vornsync::GetBig32(data + at + 2);
    at += kArgumentHeadSize;
    if (size - at < length) {
      return Status::Corrupt("an opening statement's argument " + std::to_string(i + 1) + " of " +
                             std::to_string(length) + " bytes runs past its end");
    }
    argument.data.assign(data + at, data + at + length);
    at += length;
    result.arguments.push_back(std::move(argument));
  }
  if (at != size) {
    return Status::Corrupt("an opening statement has " + std::to_string(size - at) +
                           " bytes after its arguments");
  }
  *statement = std::move(result);
  return Status::Ok();
}

const OpeningStatement& DesktopOffer() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid; C++ makes this initialization happen once even with several threads.
  static const OpeningStatement statement = Statement(
      kOpeningOffer, "ffffffff3c003c000000000000000000c0a8012104270000000000000000000000000000");
  return statement;
}

const OpeningStatement& DesktopConfirmation() {
  static const OpeningStatement statement = Statement(
      kOpeningConfirmation, "ffffffff003c003c000000000000000100000000000000000000000000000000");
  return statement;
}

const OpeningStatement& HandheldHello() {
  static const OpeningStatement statement = Statement(kOpeningHello, "0200000000000000");
  return statement;
}

const OpeningStatement& HandheldAcceptance() {
  static const OpeningStatement statement =
      Statement(kOpeningAcceptance,
                "ffffffff003c003c4000000002000000c0a802a2dc280000000000000000000000000000");
  return statement;
}

const OpeningStatement& HandheldReady() {
  static const OpeningStatement statement = Statement(kOpeningReady, nullptr);
  return statement;
}

// The link is not closed on failure; that is left to the caller.
Status OpenAsDesktop(DesktopLink* link) {
  Bytes payload;
  uint8_t id = 0;
  Status status = link->ReceiveUnrequested(&payload, &id);
  if (!status.ok()) return status.WithContext("waiting for the handheld's hello: ");
  // The hello answers no request, so its id is checked here against the fixed opening id; for the
  // later answers Exchange does the matching.
  if (id != kOpeningTransactionId) {
    return Status::Corrupt("the handheld's hello came as transaction " + std::to_string(id) +
                           ", not 255");
  }
  status = ExpectStatement(payload, kOpeningHello, "hello");
  if (!status.ok()) return status;
  // The payload buffer is reused: the hello has been checked by now, and the acceptance replaces
  // it.
  status = link->Exchange(EncodeOpeningStatement(DesktopOffer()), &payload);
  if (!status.ok()) return status.WithContext("opening: ");
  status = ExpectStatement(payload, kOpeningAcceptance, "acceptance");
  if (!status.ok()) return status;
  status = link->Exchange(EncodeOpeningStatement(DesktopConfirmation()), &payload);
  if (!status.ok()) return status.WithContext("opening: ");
  return ExpectStatement(payload, kOpeningReady, "ready statement");
}

Status OpenAsHandheld(HandheldLink* link) {
  Status status = link->SendUnrequested(EncodeOpeningStatement(HandheldHello()));
  if (!status.ok()) return status.WithContext("saying hello: ");
  Bytes payload;
  // The ids of the desktop's requests are not examined; SendAnswer returns whichever one came.
  status = link->ReceiveRequest(&payload);
  if (!status.ok()) return status.WithContext("waiting for the desktop's offer: ");
  status = ExpectRequest(payload, kOpeningOffer, "offer");
  if (!status.ok()) return status;
  status = link->SendAnswer(EncodeOpeningStatement(HandheldAcceptance()));
  if (!status.ok()) return status.WithContext("opening: ");
  status = link->ReceiveRequest(&payload);
  if (!status.ok()) return status.WithContext("waiting for the desktop's confirmation: ");
  status = ExpectRequest(payload, kOpeningConfirmation, "confirmation");
  if (!status.ok()) return status;
  // Ok here means the ready statement was written, not that the desktop has read or accepted it.
  return link->SendAnswer(EncodeOpeningStatement(HandheldReady()));
}

}  // namespace hotsync::netsync
