#include "hotsync/description/attribute_names.h"

#include <cstdio>

#include "host/sync_manager.h"

namespace hotsync::description {
namespace {

constexpr AttributeName kDatabaseNames[] = {
    {"resource", 0x0001},
    {"read-only", 0x0002},
    {"appinfo-dirty", 0x0004},
    {"backup", 0x0008},
    {"ok-to-install-newer", 0x0010},
    {"reset-after-install", 0x0020},
    {"copy-prevention", 0x0040},
    {"stream", 0x0080},
    {"hidden", 0x0100},
    {"launchable-data", 0x0200},
    {"recyclable", 0x0400},
    {"bundle", 0x0800},
};

constexpr AttributeName kRecordNames[] = {
    {"deleted", kSmRecordDeleted}, {"dirty", kSmRecordDirty},       {"busy", kSmRecordBusy},
    {"secret", kSmRecordSecret},   {"archived", kSmRecordArchived},
};

// The names of the bits set, then the bits that have none in hexadecimal.
std::string NamesText(std::span<const AttributeName> names, uint16_t bits) {
  std::string text;
  // Loses each bit that gets a name, so unnamed bits survive to the end: 0x1009 gives "resource
  // backup 0x1000".
  uint16_t rest = bits;
  for (const AttributeName& name : names) {
    if (bits & name.bit) {
      text += std::string(text.empty() ? "" : " ") + name.name;
      rest = static_cast<uint16_t>(rest & ~name.bit);
    }
  }
  if (rest != 0) text += (text.empty() ? "" : " ") + HexNumberText(rest);
  return text;
}

}  // namespace

std::span<const AttributeName> DatabaseAttributeNames() { return kDatabaseNames; }
std::span<const AttributeName> RecordAttributeNames() { return kRecordNames; }

std::string DatabaseAttributesText(uint16_t attributes) {
  return NamesText(kDatabaseNames, attributes);
}

std::string HexNumberText(uint32_t value) {
  // 0x, at most eight digits and the ending zero need 11 characters.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

}  // namespace hotsync::description
