#include "hotsync/serial/slp_packet.h"

#include <cstring>
#include <string>

#include "hotsync/serial/crc16.h"
#include "util/byte_order.h"

namespace hotsync::serial {

using vornsync::Status;

namespace {

uint8_t HeaderChecksum(const uint8_t* header) {
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < kSlpHeaderSize; ++i) sum += header[i];
  return static_cast<uint8_t>(sum);
}

}  // namespace

Status EncodeSlpPacket(const SlpPacket& packet, Bytes* out) {
  if (packet.body.size() > 0xFFFF) {
    return Status::Invalid("a serial link packet of " + std::to_string(packet.body.size()) +
                           " bytes, more than 65535");
  }
  out->resize(kSlpHeaderSize + packet.body.size() + kSlpCrcSize);
  uint8_t* p = out->data();
  std::memcpy(p, kSlpSignature, sizeof kSlpSignature);
  p[3] = packet.destination;
  p[4] = packet.source;
  p[5] = packet.type;
  vornsync::PutBig16(p + 6, static_cast<uint16_t>(packet.body.size()));
  p[8] = packet.transactionId;
  p[9] = HeaderChecksum(p);
  if (!packet.body.empty()) std::memcpy(p + kSlpHeaderSize, packet.body.data(), packet.body.size());
  const size_t covered = kSlpHeaderSize + packet.body.size();
  vornsync::PutBig16(p + covered, Crc16(p, covered));
  return Status::Ok();
}

void SlpDecoder::Feed(const uint8_t* data, size_t size) {
  buffer_.insert(buffer_.end(), data, data + size);
}

size_t SlpDecoder::FindSignature(size_t from) const {
  const size_t end = buffer_.size();
  while (from < end) {
    const void* hit = std::memchr(buffer_.data() + from, kSlpSignature[0], end - from);
    if (hit == nullptr) return end;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer_.data());
    // A signature cut off by the end of the bytes so far counts: its rest may follow.
    if ((at + 1 >= end || buffer_[at + 1] == kSlpSignature[1]) &&
        (at + 2 >= end || buffer_[at + 2] == kSlpSignature[2])) {
      return at;
    }
    from = at + 1;
  }
  return end;
}

void SlpDecoder::SkipTo(size_t position) {
  counts_.discardedBytes += position - start_;
  start_ = position;
}

bool SlpDecoder::Next(SlpPacket* packet) {
  for (;;) {
    SkipTo(FindSignature(start_));
    const size_t available = buffer_.size() - start_;
    bool found = false;
    size_t size = 0;
    if (available >= kSlpHeaderSize) {
      const uint8_t* header = buffer_.data() + start_;
      size = vornsync::GetBig16(header + 6);
      if (HeaderChecksum(header) != header[9]) {
        ++counts_.badChecksums;
        SkipTo(start_ + 1);
        continue;
      }
      if (size > maxBody_) {
        ++counts_.oversized;
        SkipTo(start_ + 1);
        continue;
      }
      if (available >= kSlpHeaderSize + size + kSlpCrcSize) {
        const size_t covered = kSlpHeaderSize + size;
        if (Crc16(header, covered) != vornsync::GetBig16(header + covered)) {
          ++counts_.badCrcs;
          SkipTo(start_ + 1);
          continue;
        }
        packet->destination = header[3];
        packet->source = header[4];
        packet->type = header[5];
        packet->transactionId = header[8];
        packet->body.assign(header + kSlpHeaderSize, header + covered);
        start_ += covered + kSlpCrcSize;
        ++counts_.packets;
        found = true;
      }
    }
    // The bytes given out or dropped go once they are at least half of the buffer, so that
    // each byte is moved a bounded number of times.
    if (start_ > 0 && start_ * 2 >= buffer_.size()) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
    return found;
  }
}

size_t SlpDecoder::BytesWanted() const {
  const size_t available = buffer_.size() - start_;
  if (available < kSlpHeaderSize) return kSlpHeaderSize - available;
  const size_t whole =
      kSlpHeaderSize + vornsync::GetBig16(buffer_.data() + start_ + 6) + kSlpCrcSize;
  return whole > available ? whole - available : 1;
}

}  // namespace hotsync::serial
