// Palm database files: record databases (.pdb) and resource databases (.prc), read into and
// written from the Database model.
//
// Whatever ParseDatabaseFile accepts, DatabaseFault accepts, so every database read from a file
// can be written again; a database written by SerializeDatabase reads back equal, and its file
// serializes back byte for byte.
#ifndef VORNSYNC_HOTSYNC_DATABASE_PDB_FILE_H_
#define VORNSYNC_HOTSYNC_DATABASE_PDB_FILE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_export.h"
#include "hotsync/database/database.h"
#include "util/status.h"

namespace hotsync::database {

constexpr size_t kPdbHeaderSize = 78;
constexpr size_t kPdbRecordEntrySize = 8;
constexpr size_t kPdbResourceEntrySize = 10;
constexpr size_t kPdbMaxEntries = 0xFFFF;
constexpr size_t kPdbMaxNameLength = 31;
constexpr uint32_t kPdbMaxUniqueId = 0xFFFFFF;

// The largest record, resource or block that a handheld holds: one chunk of its memory.
constexpr uint64_t kHandheldMaxItemBytes = 64 * 1024;
// The most bytes that the file of a handheld database of entries records (or resources) can
// have: the header, the list of entries and the two bytes after it, the application-info and
// sort-info blocks and every entry, each at the largest size a handheld holds. A file that is
// larger holds no handheld database (196,696 bytes for one record).
constexpr uint64_t MaxHandheldDatabaseFileBytes(size_t entries, bool resources) {
  return kPdbHeaderSize + entries * (resources ? kPdbResourceEntrySize : kPdbRecordEntrySize) + 2 +
         (2 + uint64_t{entries}) * kHandheldMaxItemBytes;
}
// The most for any handheld database, one of 65,535 resources. It lies a little beyond what the
// 32-bit offsets of a file reach (4 GiB), which bound the largest databases first; the bound of
// each file is that of its own number of entries.
constexpr uint64_t kMaxHandheldDatabaseFileBytes =
    MaxHandheldDatabaseFileBytes(kPdbMaxEntries, true);
static_assert(kMaxHandheldDatabaseFileBytes == 4'295'688'262u);
static_assert(MaxHandheldDatabaseFileBytes(kPdbMaxEntries, false) == 4'295'557'192u);

// The model's record attribute bits are the requests' own (kSmRecordDeleted, ...).

// The attribute byte of a record entry in a file, from the model's attributes and category.
// The low nibble holds the category, except for a deleted record, where it holds the archived
// flag (0x08) instead: a deleted record's category, and the archived flag of a record that is
// not deleted, have no place in a file and are dropped.
HOTSYNC_API uint8_t FileRecordAttributes(uint8_t attributes, uint8_t category);
// The inverse: the model's attributes and category from a file's attribute byte (a deleted
// record reads as category 0).
HOTSYNC_API void ModelRecordAttributes(uint8_t fileAttributes, uint8_t* attributes,
                                       uint8_t* category);

// Reads a database file. On success fills *out; otherwise the message is a one-line
// description of what is wrong ("record 3 offset 120 lies before record 2 offset 200"), the code
// Corrupt (TooLarge for more bytes than 32-bit offsets reach, or than DatabaseFileMostBytes
// allows: "larger than a handheld database of 1 record can be (196696 bytes at most)"), and *out
// unspecified. Never reads outside file. The open flag of the attribute word is cleared: it
// describes a device, not a file.
HOTSYNC_API vornsync::Status ParseDatabaseFile(const Bytes& file, Database* out);
// The same, with the records referring into file (kept while any of them does) instead of
// holding copies of their bytes.
HOTSYNC_API vornsync::Status ParseDatabaseFile(const SharedBytes& file, Database* out);
// Whether ParseDatabaseFile of the size bytes at file would give database. REQUIRES:
// ParseDatabaseFile accepts the file. Compares field by field, and finds bytes of the database
// that lie in the file at the place the file gives them equal without reading them.
HOTSYNC_API bool DatabaseReadsAs(const Database& database, const uint8_t* file, size_t size);

// What ParseDatabaseFile finds in a file short of its data: the database with its header fields
// alone (no records, resources or blocks), how many records or resources the file lists and,
// for a record database, each record's unique id in list order.
struct DatabaseFileSummary {
  Database header;
  size_t entryCount = 0;
  std::vector<uint32_t> recordIds;
};

// Checks a file as ParseDatabaseFile does, with the same result for every file, and fills *out
// (unspecified on failure) without copying any record, resource or block.
HOTSYNC_API vornsync::Status SummarizeDatabaseFile(const Bytes& file, DatabaseFileSummary* out);

// A file's head: its header and its list of records or resources, all that a summary reads.
// DatabaseFileHeadSize gives the bytes the head takes, from the file's first kPdbHeaderSize
// bytes (0 when fewer are given); DatabaseFileLastOffset the largest offset that a whole head
// gives (0 when the bytes do not hold the whole head, or it gives none).
HOTSYNC_API size_t DatabaseFileHeadSize(const uint8_t* head, size_t size);
HOTSYNC_API uint64_t DatabaseFileLastOffset(const uint8_t* head, size_t size);
// The most bytes that a file with this whole head can have and be read: MaxHandheldDatabaseFile-
// Bytes of its entries, less what the database would need beyond the file when it is written
// again (the two bytes after the list, where the file leaves them out), so that every database
// read can be written again. 0 when the bytes do not hold the whole head.
HOTSYNC_API uint64_t DatabaseFileMostBytes(const uint8_t* head, size_t size);
// SummarizeDatabaseFile from the first size bytes of a file, which hold its whole head, when the
// file is known to have at least fileSize bytes, fileSize is at least DatabaseFileLastOffset, and
// the file has at most as many bytes as 32-bit offsets reach and as DatabaseFileMostBytes allows
// (or fileSize is beyond the latter): the same result as from the whole file, whose other bytes
// are not needed.
HOTSYNC_API vornsync::Status SummarizeDatabaseHead(const uint8_t* head, size_t size,
                                                   uint64_t fileSize, DatabaseFileSummary* out);

// Why the database cannot be written to a file ("" when it can): an empty name, one longer
// than 31 bytes or holding a zero byte, more than 65,535 records or resources, a unique id
// beyond 24 bits, a category beyond 15, more bytes than 32-bit offsets reach, or more than a
// handheld database of its entries can have (MaxHandheldDatabaseFileBytes).
HOTSYNC_API std::string DatabaseFault(const Database& database);

// The file bytes of a database, in the canonical layout (blocks and data in list order, no
// gaps). REQUIRES: DatabaseFault(database) is empty (otherwise the result is still a file of
// well-formed structure, but with the offending fields cut to fit).
HOTSYNC_API Bytes SerializeDatabase(const Database& database);
// The same bytes in pieces: they are gathered in [buffer, buffer + room), which sink(bytes,
// size) is given whenever it is full and at the end; sink returns false to stop, and the result
// is then false. REQUIRES: room is at least kPdbHeaderSize.
using DatabaseFileSink = std::function<bool(const uint8_t* bytes, size_t size)>;
HOTSYNC_API bool WriteDatabaseFile(const Database& database, uint8_t* buffer, size_t room,
                                   const DatabaseFileSink& sink);

}  // namespace hotsync::database

#endif  // VORNSYNC_HOTSYNC_DATABASE_PDB_FILE_H_
