#include "hotsync/netsync/packet.h"

#include <algorithm>
#include <string>
#include <utility>

#include "util/byte_order.h"

namespace hotsync::netsync {

using vornsync::Status;

// Testing from 0xFE upwards skips both 0xFF, the opening's number, and the overflow to 0: 0xFD
// gives 0xFE, and 0xFE gives 1.
uint8_t NextTransactionId(uint8_t previous) {
  return previous >= 0xFE ? 1 : static_cast<uint8_t>(previous + 1);
}

void EncodePacketHeader(const PacketHeader& header, uint8_t out[kPacketHeaderSize]) {
  out[0] = kPacketTypeData;
  out[1] = header.transactionId;
  vornsync::PutBig32(out + 2, header.payloadSize);
}

Status DecodePacketHeader(const uint8_t* data, size_t size, uint32_t maxPayload,
                          PacketHeader* header) {
  if (size < kPacketHeaderSize) {
    return Status::Corrupt("a NetSync packet header of " + std::to_string(size) +
                           " bytes (6 needed)");
  }
  if (data[0] != kPacketTypeData) {
    return Status::Corrupt("not a NetSync data packet: type " + std::to_string(data[0]));
  }
  const uint32_t payloadSize = vornsync::GetBig32(data + 2);
  // The claimed size is checked here, before a caller reserves or waits for that many bytes.
  if (payloadSize > maxPayload) {
    return Status::TooLarge("a NetSync packet of " + std::to_string(payloadSize) +
                            " bytes (at most " + std::to_string(maxPayload) + ")");
  }
  header->transactionId = data[1];
  header->payloadSize = payloadSize;
  return Status::Ok();
}

Status EncodePacket(const Packet& packet, Bytes* out) {
  // This limit also keeps the size within the 32 bits that it is cast to for the header.
  if (packet.payload.size() > kMaxPayloadSize) {
    return Status::TooLarge("a NetSync payload of " + std::to_string(packet.payload.size()) +
                            " bytes (at most " + std::to_string(kMaxPayloadSize) + ")");
  }
  out->resize(kPacketHeaderSize + packet.payload.size());
  EncodePacketHeader({packet.transactionId, static_cast<uint32_t>(packet.payload.size())},
                     out->data());
  std::copy(packet.payload.begin(), packet.payload.end(), out->begin() + kPacketHeaderSize);
  return Status::Ok();
}

Status DecodePacket(const uint8_t* data, size_t size, uint32_t maxPayload, Packet* packet,
                    size_t* consumed) {
  PacketHeader header;
  Status status = DecodePacketHeader(data, size, maxPayload, &header);
  if (!status.ok()) return status;
  if (size - kPacketHeaderSize < header.payloadSize) {
    return Status::Corrupt("a NetSync packet of " + std::to_string(header.payloadSize) +
                           " payload bytes ends after " + std::to_string(size - kPacketHeaderSize));
  }
  packet->transactionId = header.transactionId;
  packet->payload.assign(data + kPacketHeaderSize, data + kPacketHeaderSize + header.payloadSize);
  *consumed = kPacketHeaderSize + header.payloadSize;
  return Status::Ok();
}

// The header and all steps of the payload share one deadline, so a slow sender gains no time by
// sending in pieces. After a failure the stream may stand in the middle of a packet, and the next
// read would not start at a header.
Status ReadPacket(Transport* transport, Deadline deadline, uint32_t maxPayload, Packet* packet) {
  uint8_t bytes[kPacketHeaderSize];
  Status status = transport->ReadExactly(bytes, sizeof bytes, deadline);
  if (!status.ok()) return status.WithContext("reading a NetSync header: ");
  PacketHeader header;
  status = DecodePacketHeader(bytes, sizeof bytes, maxPayload, &header);
  if (!status.ok()) return status;
  // The payload is read in steps, so that a length that the other side does not follow with
  // bytes costs no more memory than the bytes that did arrive.
  constexpr size_t kStep = 64 * 1024;
  Bytes payload;
  while (payload.size() < header.payloadSize) {
    const size_t done = payload.size();
    // A payload of 100000 bytes is read as 65536 and then 34464 bytes; an empty one skips the
    // loop.
    const size_t step = std::min<size_t>(kStep, header.payloadSize - done);
    payload.resize(done + step);
    status = transport->ReadExactly(payload.data() + done, step, deadline);
    if (!status.ok()) return status.WithContext("reading a NetSync payload: ");
  }
  packet->transactionId = header.transactionId;
  packet->payload = std::move(payload);
  return Status::Ok();
}

// Header and payload go out in a single write from one buffer. A payload above the limit is
// refused before anything is written.
Status WritePacket(Transport* transport, const Packet& packet, Deadline deadline) {
  Bytes bytes;
  Status status = EncodePacket(packet, &bytes);
  if (!status.ok()) return status;
  status = transport->WriteAll(bytes.data(), bytes.size(), deadline);
  if (!status.ok()) return status.WithContext("writing a NetSync packet: ");
  return Status::Ok();
}

}  // namespace hotsync::netsync
