// A handheld database as the host keeps it: the model behind every Sync Manager operation,
// whichever store (memory or a handheld image on disk) holds it.
#ifndef VORNSYNC_HOTSYNC_DATABASE_DATABASE_H_
#define VORNSYNC_HOTSYNC_DATABASE_DATABASE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hotsync/database/record_data.h"

namespace hotsync::database {

// Database attribute word.
constexpr uint16_t kDbAttrResource = 0x0001;
constexpr uint16_t kDbAttrReadOnly = 0x0002;
constexpr uint16_t kDbAttrAppInfoDirty = 0x0004;
constexpr uint16_t kDbAttrBackup = 0x0008;
constexpr uint16_t kDbAttrOpen = 0x8000;  // never written to a file

struct Record {
  uint32_t uniqueId = 0;   // 24 bits
  uint8_t attributes = 0;  // as requests carry it: deleted 0x80, dirty 0x40, busy 0x20,
                           // secret 0x10, archived 0x08
  uint8_t category = 0;    // 0-15
  RecordData data;
  bool operator==(const Record&) const = default;
};

struct Resource {
  uint32_t type = 0;
  uint16_t id = 0;
  Bytes data;
  bool operator==(const Resource&) const = default;
};

struct Database {
  std::string name;  // at most 31 characters
  uint16_t attributes = 0;
  uint16_t version = 0;
  uint32_t creationDate = 0;  // seconds since 1904-01-01
  uint32_t modificationDate = 0;
  uint32_t backupDate = 0;
  uint32_t modificationNumber = 0;
  uint32_t type = 0;
  uint32_t creator = 0;
  uint32_t uniqueIdSeed = 0;
  std::optional<Bytes> appInfo{};
  std::optional<Bytes> sortInfo{};
  std::vector<Record> records{};      // record databases
  std::vector<Resource> resources{};  // resource databases
  bool isResourceDatabase() const { return (attributes & kDbAttrResource) != 0; }
  bool operator==(const Database&) const = default;
};

// Bytes of a text, without its terminator (test and example set-up).
inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace hotsync::database

#endif  // VORNSYNC_HOTSYNC_DATABASE_DATABASE_H_
