// PADP fragments: the body of each serial link packet of type PADP. A message travels as
// fragments of at most 1,024 bytes, each acknowledged before the next is sent.
//
//   0  type   1  1 data, 2 acknowledgement, 4 tickle (keep-alive, never acknowledged),
//                8 abort
//   1  flags  1  0x80 first fragment of a message, 0x40 last; 0x20 in an acknowledgement: the
//                receiver has no memory for the message; 0x10 the long form
//   2  size   2  big-endian (4 in the long form): in a message's first fragment the size of
//                the whole message, in a later one the fragment's offset in it; an
//                acknowledgement repeats the size of the fragment it acknowledges
//   4  data      (6 in the long form) the fragment's bytes; none in an acknowledgement or
//                tickle (bytes there are ignored: a handheld may leave some)
//
// The long form, for messages above 65,535 bytes, may be used once both sides said at the
// connection's opening that they take it (cmp_packet.h).
#ifndef HOTSYNC_SERIAL_PADP_FRAGMENT_H_
#define HOTSYNC_SERIAL_PADP_FRAGMENT_H_

#include <cstddef>
#include <cstdint>

#include "hotsync/serial/slp_packet.h"
#include "util/status.h"

namespace hotsync::serial {

enum PadpType : uint8_t {
  kPadpData = 1,
  kPadpAck = 2,
  kPadpTickle = 4,
  kPadpAbort = 8,
};

enum PadpFlag : uint8_t {
  kPadpFirst = 0x80,
  kPadpLast = 0x40,
  kPadpNoMemory = 0x20,
  kPadpLongForm = 0x10,
};

inline constexpr size_t kPadpMaxFragment = 1024;
inline constexpr size_t kPadpHeaderSize = 4;
inline constexpr size_t kPadpLongHeaderSize = 6;

struct PadpHeader {
  uint8_t type = kPadpData;
  uint8_t flags = 0;
  uint32_t size = 0;

  bool operator==(const PadpHeader&) const = default;
  size_t encodedSize() const {
    return (flags & kPadpLongForm) ? kPadpLongHeaderSize : kPadpHeaderSize;
  }
};

// The header, in the long form when its flags say so, followed by size bytes of data, in *out
// (replacing what it held). Invalid for a size above 65,535 in the short form or data above
// kPadpMaxFragment.
vornsync::Status EncodePadpFragment(const PadpHeader& header, const uint8_t* data, size_t size,
                                    Bytes* out);
// Reads the header at the start of a packet's body; the fragment's data are the bytes after
// *headerSize. Corrupt for a body shorter than its header, or data above kPadpMaxFragment in a
// data fragment.
vornsync::Status DecodePadpFragment(const uint8_t* body, size_t size, PadpHeader* header,
                                    size_t* headerSize);

}  // namespace hotsync::serial

#endif  // HOTSYNC_SERIAL_PADP_FRAGMENT_H_
