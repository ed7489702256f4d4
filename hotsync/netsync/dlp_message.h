// Desktop Link messages: a request names a function and carries arguments; an answer names the
// same function with bit 0x80, an error code and, without an error, arguments.
//
//   request  0 function 1, 1 argument count 1, 2 arguments
//   answer   0 function | 0x80 1, 1 argument count 1, 2 error 2 (big-endian), 4 arguments
//
// An argument is an id (0x20 for the first of a function, 0x21 for the second or another form,
// ...) and bytes, in one of three forms chosen by their size; the two top bits of the first
// byte name the form:
//
//   small  id            1, size 1,            bytes   up to 255 bytes
//   short  id | 0x80     1, zero 1, size 2,    bytes   up to 65535 bytes
//   long   id | 0x40     1, zero 1, size 4,    bytes   more
//
// Sizes are big-endian. The encoders choose the smallest form that holds the bytes.
#ifndef HOTSYNC_NETSYNC_DLP_MESSAGE_H_
#define HOTSYNC_NETSYNC_DLP_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hotsync/netsync/transport.h"

namespace hotsync::netsync {

inline constexpr uint8_t kFirstArgumentId = 0x20;
inline constexpr uint8_t kAnswerBit = 0x80;

struct DlpArgument {
  uint8_t id = kFirstArgumentId;  // 0x00-0x3F
  Bytes data;

  bool operator==(const DlpArgument&) const = default;
};

struct DlpRequest {
  uint8_t function = 0;  // 0x01-0x7F
  std::vector<DlpArgument> arguments;

  bool operator==(const DlpRequest&) const = default;
};

struct DlpAnswer {
  uint8_t function = 0;  // the request's function, without kAnswerBit
  uint16_t error = 0;    // a DlpError (dlp_errors.h)
  std::vector<DlpArgument> arguments;

  bool operator==(const DlpAnswer&) const = default;
};

// The argument of that id, or null.
const DlpArgument* FindArgument(const std::vector<DlpArgument>& arguments, uint8_t id);

// Invalid for an argument id above 0x3F, a function of 0 or above 0x7F, or more than 255
// arguments.
vornsync::Status EncodeDlpRequest(const DlpRequest& request, Bytes* out);
vornsync::Status EncodeDlpAnswer(const DlpAnswer& answer, Bytes* out);
// Corrupt unless the bytes are exactly one message of the kind.
vornsync::Status DecodeDlpRequest(const uint8_t* data, size_t size, DlpRequest* request);
vornsync::Status DecodeDlpAnswer(const uint8_t* data, size_t size, DlpAnswer* answer);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_DLP_MESSAGE_H_
