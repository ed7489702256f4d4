// NetSync framing: every message between the desktop and the handheld travels as one packet,
// a 6-byte header and a payload.
//
//   0  type            1  always 0x01 (data)
//   1  transaction id  1  the desktop numbers its requests; an answer carries its request's id
//   2  payload size    4  big-endian
//   6  payload
//
// Transaction ids: the handheld's first packet carries 0xFF. The desktop numbers its packets
// 1, 2, ... 0xFE and then 1 again: never 0, never 0xFF. An answer carries the id of the request
// it answers.
#ifndef HOTSYNC_NETSYNC_PACKET_H_
#define HOTSYNC_NETSYNC_PACKET_H_

#include <cstddef>
#include <cstdint>

#include "hotsync/netsync/transport.h"

namespace hotsync::netsync {

inline constexpr size_t kPacketHeaderSize = 6;
inline constexpr uint8_t kPacketTypeData = 0x01;
// The id of the handheld's first packet, which answers no request.
inline constexpr uint8_t kOpeningTransactionId = 0xFF;
// The largest payload accepted by default: a whole record of the largest kind (a DLP 1.4
// handheld may send records above 64 KiB) with its arguments, and far less than a length
// field could claim.
inline constexpr uint32_t kMaxPayloadSize = 1u << 20;

struct PacketHeader {
  uint8_t transactionId = 0;
  uint32_t payloadSize = 0;
};

struct Packet {
  uint8_t transactionId = 0;
  Bytes payload;

  bool operator==(const Packet&) const = default;
};

// The id after previous in the desktop's numbering (1 after 0, 0xFE and 0xFF).
uint8_t NextTransactionId(uint8_t previous);

void EncodePacketHeader(const PacketHeader& header, uint8_t out[kPacketHeaderSize]);
// Reads a header from the first kPacketHeaderSize bytes: Corrupt for fewer bytes or another
// type, TooLarge for a payload above maxPayload.
vornsync::Status DecodePacketHeader(const uint8_t* data, size_t size, uint32_t maxPayload,
                                    PacketHeader* header);

// The packet as bytes; TooLarge for a payload above kMaxPayloadSize.
vornsync::Status EncodePacket(const Packet& packet, Bytes* out);
// Reads one whole packet from the start of data; *consumed is its size. Corrupt when data ends
// before the packet does.
vornsync::Status DecodePacket(const uint8_t* data, size_t size, uint32_t maxPayload, Packet* packet,
                              size_t* consumed);

// Reads one packet from the stream, giving up at the deadline.
vornsync::Status ReadPacket(Transport* transport, Deadline deadline, uint32_t maxPayload,
                            Packet* packet);
vornsync::Status WritePacket(Transport* transport, const Packet& packet, Deadline deadline);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_PACKET_H_
