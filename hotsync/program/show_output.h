// What list, show and export write of a handheld image: the databases' headers and their
// records as fields that have one name each, the column of the table and the key of the JSON
// and CSV outputs (docs/user-guide.md, "Machine-readable output", documents them). A value
// keeps the handheld's bytes; the table makes them fit for a terminal (TerminalText), JSON and
// CSV write them as UTF-8 (handheld texts are Windows-1252, paths stay bytes shown as UTF-8).
#ifndef VORNSYNC_HOTSYNC_PROGRAM_SHOW_OUTPUT_H_
#define VORNSYNC_HOTSYNC_PROGRAM_SHOW_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hotsync/database/database.h"
#include "hotsync/description/attribute_names.h"
#include "hotsync/description/record_layouts.h"
#include "hotsync/program/text_table.h"
#include "hotsync/store/store.h"

namespace hotsync::program {

using Json = nlohmann::ordered_json;

// The version of the JSON documents' layout: the "schema" member of each. It changes only
// when a member is removed or changes its meaning or type; new members keep it.
inline constexpr int kJsonSchema = 1;

struct FieldValue {
  enum class Kind {
    kNone,     // no value: null, an empty cell
    kUnknown,  // the record does not have its layout: null, "?" in the table
    kNumber,
    kText,   // handheld or desktop bytes (Windows-1252)
    kPath,   // a file-system path (bytes, shown as UTF-8 where they are UTF-8)
    kWord,   // the program's own ASCII text (a name, a date, a code)
    kNames,  // a list of names: a JSON array, "a, b" in the table and CSV, "-" in the table
             // for none
    kBool,
    kHex,   // bytes as lower-case hexadecimal without blanks
    kTime,  // seconds since 1904 (UTC): none for 0
  };
  Kind kind = Kind::kNone;
  int64_t number = 0;
  std::string bytes{};
  std::vector<std::string> names{};

  static FieldValue None() { return {}; }
  static FieldValue Unknown() { return {Kind::kUnknown}; }
  static FieldValue Number(int64_t number) { return {Kind::kNumber, number}; }
  static FieldValue Text(std::string bytes) { return {Kind::kText, 0, std::move(bytes)}; }
  static FieldValue Path(std::string bytes) { return {Kind::kPath, 0, std::move(bytes)}; }
  static FieldValue Word(std::string text) { return {Kind::kWord, 0, std::move(text)}; }
  static FieldValue Names(std::vector<std::string> names) {
    return {Kind::kNames, 0, "", std::move(names)};
  }
  static FieldValue Bool(bool value) { return {Kind::kBool, value ? 1 : 0}; }
  static FieldValue Hex(std::string bytes) { return {Kind::kHex, 0, std::move(bytes)}; }
  static FieldValue Time(uint32_t seconds) { return {Kind::kTime, seconds}; }
};

struct Field {
  std::string key;      // JSON member and CSV column; "" for a column of the table alone
  std::string header;   // table column; "" for a field of JSON and CSV alone
  bool number = false;  // aligned right in the table, never cut
  bool kept = false;    // never cut in the table
};

// Rows of values of the same fields.
struct FieldRows {
  std::vector<Field> fields;
  std::vector<std::vector<FieldValue>> rows;
};

// A value as a table cell (fit for a terminal, one line), as a CSV cell (UTF-8) and as JSON.
std::string TableCell(const FieldValue& value);
std::string DataText(const FieldValue& value);
Json JsonOf(const FieldValue& value);

// The table of the fields that have a header.
TextTable TableOf(const FieldRows& rows);
// The CSV text (RFC 4180): a header line of the keys, then a line per row; lines end with
// CR LF, and a cell that holds a comma, a double quote, a CR or an LF is quoted.
std::string CsvOf(const FieldRows& rows);
// The same in parts, for rows made a few at a time: the header line, and the lines of rows.
std::string CsvHeaderOf(const FieldRows& rows);
std::string CsvLinesOf(const FieldRows& rows);
std::string CsvCell(const std::string& text);
// A JSON array of one object per row, the members in the fields' order.
Json JsonOf(const FieldRows& rows);

// Seconds since 1904 (UTC) as "YYYY-MM-DD HH:MM:SS" (the table) and "YYYY-MM-DDTHH:MM:SSZ"
// (JSON and CSV).
std::string TableTimeText(uint32_t seconds);
std::string DataTimeText(uint32_t seconds);
// A version word whose high byte is the major and low byte the minor number: 0x101 as "1.1".
std::string VersionText(uint32_t version);
// The name of a synchronization type that a conduit gives as its default action ("fast",
// "slow", "handheld overwrites desktop", ...), or the number for another.
std::string SyncTypeName(uint32_t type);
// The names of the bits set, then the bits that have none as 0xHH.
std::vector<std::string> AttributeNameList(std::span<const description::AttributeName> names,
                                           uint16_t bits);

// The header of each database: name, type, creator, version, record count, attributes, file
// (a name in the image's directory), times and numbers. files[i] is databases[i]'s file.
FieldRows DatabaseRows(const std::vector<const database::Database*>& databases,
                       const std::vector<std::string>& files);
// The same from a store's catalog, whose databases may be their headers alone: the record count
// is each listing's.
FieldRows DatabaseRows(const std::vector<store::Store::Listing>& listings,
                       const std::vector<std::string>& files);

// The records of a database by its layout: the common fields (index, id, attributes,
// category), the layout's fields (kUnknown: size and data alone), whether the record had the
// layout, and its bytes when it had not.
FieldRows RecordRows(const database::Database& db, description::RecordLayout layout);
// The same for the count records from first on (as many as there are), with their indexes in
// the database: a large database's rows can be made a few at a time.
FieldRows RecordRows(const database::Database& db, description::RecordLayout layout, size_t first,
                     size_t count);
// The resources of a resource database: index, type, id, size, data.
FieldRows ResourceRows(const database::Database& db);
FieldRows ResourceRows(const database::Database& db, size_t first, size_t count);
// The report database's application-info block as fields (size, removeAfterTransfer,
// companyCreationTime, companyName), or null when it has none.
Json ReportInfoJson(const database::Database& db);

// The width that tables fit into: none (0) with wide; else $COLUMNS when it is a positive
// number; else the terminal's width when toTerminal and the standard output is a terminal;
// else none.
size_t TableWidth(bool wide, bool toTerminal);

// The name at the end of a path: what follows its last separator ('/' or '\\').
std::string FileName(const std::string& path);

// The text of a JSON document as the program writes it: two blanks of indentation, UTF-8,
// and a line feed at the end.
std::string JsonDocumentText(const Json& document);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_SHOW_OUTPUT_H_
