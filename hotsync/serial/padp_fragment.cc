#include "hotsync/serial/padp_fragment.h"

#include <cstring>
#include <string>

#include "util/byte_order.h"

namespace hotsync::serial {

using vornsync::Status;

Status EncodePadpFragment(const PadpHeader& header, const uint8_t* data, size_t size, Bytes* out) {
  const bool longForm = (header.flags & kPadpLongForm) != 0;
  if (!longForm && header.size > 0xFFFF) {
    return Status::Invalid("a PADP size of " + std::to_string(header.size) +
                           " needs the long form");
  }
  if (size > kPadpMaxFragment) {
    return Status::Invalid("a PADP fragment of " + std::to_string(size) + " bytes, more than " +
                           std::to_string(kPadpMaxFragment));
  }
  const size_t headerSize = header.encodedSize();
  out->resize(headerSize + size);
  uint8_t* p = out->data();
  p[0] = header.type;
  p[1] = header.flags;
  if (longForm) {
    vornsync::PutBig32(p + 2, header.size);
  } else {
    vornsync::PutBig16(p + 2, static_cast<uint16_t>(header.size));
  }
  if (size > 0) std::memcpy(p + headerSize, data, size);
  return Status::Ok();
}

Status DecodePadpFragment(const uint8_t* body, size_t size, PadpHeader* header,
                          size_t* headerSize) {
  if (size < kPadpHeaderSize) {
    return Status::Corrupt("a PADP fragment of " + std::to_string(size) +
                           " bytes, shorter than its header");
  }
  PadpHeader read;
  read.type = body[0];
  read.flags = body[1];
  const size_t need = read.encodedSize();
  if (size < need) {
    return Status::Corrupt("a PADP fragment of the long form of " + std::to_string(size) +
                           " bytes, shorter than its header");
  }
  read.size =
      need == kPadpLongHeaderSize ? vornsync::GetBig32(body + 2) : vornsync::GetBig16(body + 2);
  if (read.type == kPadpData && size - need > kPadpMaxFragment) {
    return Status::Corrupt("a PADP fragment of " + std::to_string(size - need) +
                           " bytes, more than " + std::to_string(kPadpMaxFragment));
  }
  *header = read;
  *headerSize = need;
  return Status::Ok();
}

}  // namespace hotsync::serial
