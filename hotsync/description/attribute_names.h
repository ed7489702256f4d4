// The names that descriptions give the bits of a database's attribute word and of a record's
// attribute byte ("backup", "dirty", ...), in the order descriptions write them.
#ifndef VORNSYNC_HOTSYNC_DESCRIPTION_ATTRIBUTE_NAMES_H_
#define VORNSYNC_HOTSYNC_DESCRIPTION_ATTRIBUTE_NAMES_H_

#include <cstdint>
#include <span>
#include <string>

namespace hotsync::description {

struct AttributeName {
  const char* name;
  uint16_t bit;
};

std::span<const AttributeName> DatabaseAttributeNames();
std::span<const AttributeName> RecordAttributeNames();

// The bits of a record's attribute byte that name no attribute.
inline constexpr uint8_t kUnnamedRecordBits = 0x07;

// The names of a database's attribute bits as descriptions write them ("backup read-only"),
// with unnamed bits as a number; "" for none.
std::string DatabaseAttributesText(uint16_t attributes);

// 0x followed by the value in lower-case hexadecimal, as descriptions write unnamed bits.
std::string HexNumberText(uint32_t value);

}  // namespace hotsync::description

#endif  // VORNSYNC_HOTSYNC_DESCRIPTION_ATTRIBUTE_NAMES_H_
