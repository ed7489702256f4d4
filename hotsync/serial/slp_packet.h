// The serial link's packets: each message of the layers above travels in one packet that a
// receiver can find in a stream of bytes with noise between them.
//
//   0  signature       3  BE EF ED
//   3  destination     1  the socket the packet is for (3: Desktop Link)
//   4  source          1  the socket it comes from (3)
//   5  type            1  0 system, 2 PADP, 3 loopback
//   6  body size       2  big-endian
//   8  transaction id  1
//   9  checksum        1  the sum of bytes 0-8, modulo 256
//  10  body            body size bytes
//  ..  CRC             2  big-endian: Crc16 (crc16.h) of the header and the body
//
// The decoder takes bytes in any pieces and gives the packets among them: it skips whatever
// comes before a signature, and a candidate whose checksum, size or CRC is wrong is dropped
// and the search goes on from the byte after its signature, so that a real packet hidden in
// it is still found.
#ifndef HOTSYNC_SERIAL_SLP_PACKET_H_
#define HOTSYNC_SERIAL_SLP_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/status.h"

namespace hotsync::serial {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kSlpSignature[3] = {0xBE, 0xEF, 0xED};
inline constexpr size_t kSlpHeaderSize = 10;
inline constexpr size_t kSlpCrcSize = 2;
inline constexpr uint8_t kSlpSocketDlp = 3;

enum SlpType : uint8_t {
  kSlpTypeSystem = 0,
  kSlpTypePadp = 2,
  kSlpTypeLoopback = 3,
};

// The largest body that the decoder takes by default: a PADP fragment of the long form (a
// 6-byte header) with its 1,024 bytes. A false signature whose size field claims more is
// dropped at once instead of holding the reader up for bytes that never come.
inline constexpr size_t kMaxSlpBodySize = 1030;

struct SlpPacket {
  uint8_t destination = kSlpSocketDlp;
  uint8_t source = kSlpSocketDlp;
  uint8_t type = kSlpTypePadp;
  uint8_t transactionId = 0;
  Bytes body;

  bool operator==(const SlpPacket&) const = default;
};

// The packet's bytes in *out (replacing what it held). Invalid for a body above 65,535 bytes.
vornsync::Status EncodeSlpPacket(const SlpPacket& packet, Bytes* out);

// What a decoder found besides its packets.
struct SlpDecodeCounts {
  uint64_t packets = 0;
  uint64_t discardedBytes = 0;  // bytes that were no part of a good packet
  uint64_t badChecksums = 0;    // signatures followed by a header whose checksum is wrong
  uint64_t oversized = 0;       // headers whose body size is above the decoder's limit
  uint64_t badCrcs = 0;         // whole candidates whose CRC is wrong
};

class SlpDecoder {
 public:
  explicit SlpDecoder(size_t maxBody = kMaxSlpBodySize) : maxBody_(maxBody) {}

  // Takes more bytes of the stream.
  void Feed(const uint8_t* data, size_t size);
  // Takes the next good packet out of the bytes fed so far; false when they hold none (yet).
  bool Next(SlpPacket* packet);
  // The fewest bytes that can complete the packet being read: the rest of its header, then of
  // its body and CRC (a header's worth when nothing is pending). A reader that asks for no
  // more never waits for bytes beyond the packet's end. Meaningful after Next returned false.
  size_t BytesWanted() const;
  // Bytes fed and not yet given out or discarded.
  size_t pending() const { return buffer_.size() - start_; }

  const SlpDecodeCounts& counts() const { return counts_; }

 private:
  // Drops the byte at start_ (a signature that led nowhere) and what follows up to the next
  // possible signature.
  void SkipTo(size_t position);
  size_t FindSignature(size_t from) const;

  size_t maxBody_;
  Bytes buffer_;
  size_t start_ = 0;  // where the unread bytes of buffer_ begin
  SlpDecodeCounts counts_;
};

}  // namespace hotsync::serial

#endif  // HOTSYNC_SERIAL_SLP_PACKET_H_
