#include "hotsync/program/show_output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "hotsync/database/palm_time.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/description/windows_1252.h"
#include "platform/env.h"
#include "util/number_text.h"

namespace hotsync::program {
namespace {

// Wider than any terminal: a larger $COLUMNS is taken as a mistake and ignored.
constexpr long kWidestTable = 100000;

std::string HexText(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    uint8_t byte = static_cast<uint8_t>(c);
    out.push_back(vornsync::HexDigitChar(byte >> 4));
    out.push_back(vornsync::HexDigitChar(byte & 0xF));
  }
  return out;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A handheld text on one table line: line feeds, carriage returns and tabs as \n \r \t.
std::string OneLineText(const std::string& bytes) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    const char* escape = nullptr;
    if (i < bytes.size()) {
      if (bytes[i] == '\n') escape = "\\n";
      if (bytes[i] == '\r') escape = "\\r";
      if (bytes[i] == '\t') escape = "\\t";
      if (escape == nullptr) continue;
    }
    out += description::TerminalText(std::string_view(bytes).substr(start, i - start));
    if (escape != nullptr) out += escape;
    start = i + 1;
  }
  return out;
}

std::string Bytes2String(const database::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Sets both flags, so TableOf lists the column as aligned right and as not to be cut.
Field NumberField(std::string key, std::string header) {
  return {std::move(key), std::move(header), true, true};
}
Field TextField(std::string key, std::string header) {
  return {std::move(key), std::move(header), false, false};
}
Field KeptField(std::string key, std::string header) {
  return {std::move(key), std::move(header), false, true};
}
// The empty header makes TableOf pass over the field; it appears in JSON and CSV alone.
Field DataField(std::string key) { return {std::move(key), "", false, false}; }

// The fields that begin each record's row.
std::vector<Field> CommonRecordFields() {
  return {NumberField("index", "Index"), NumberField("id", "Id"),
          TextField("attributes", "Attributes"), NumberField("category", "Category")};
}

std::vector<FieldValue> CommonRecordValues(size_t index, const database::Record& record) {
  return {
      FieldValue::Number(static_cast<int64_t>(index)), FieldValue::Number(record.uniqueId),
      FieldValue::Names(AttributeNameList(description::RecordAttributeNames(), record.attributes)),
      FieldValue::Number(record.category)};
}

const char* WrittenBy(bool conduit) { return conduit ? "conduit" : "user"; }

// The kind of a report by the file it makes: a QuickBooks import file, a comma-separated
// file, a text file.
const char* ReportKindName(uint8_t kind) {
  return kind == vornsync::kReportKindIif   ? "iif"
         : kind == vornsync::kReportKindCsv ? "csv"
                                            : "txt";
}

// The fields of a layout after the common ones, and the values of one record (Unknown for
// each when the record does not have the layout). *decoded tells whether it had.
std::vector<Field> LayoutFields(description::RecordLayout layout) {
  switch (layout) {
    case description::RecordLayout::kProject:
      return {TextField("writtenBy", "Written by"),
              DataField("origin"),
              NumberField("value", "Value"),
              NumberField("rate", "Rate"),
              TextField("name", "Name"),
              TextField("client", "Client"),
              TextField("workOrder", "Work order"),
              TextField("other", "Other")};
    case description::RecordLayout::kName:
      return {TextField("writtenBy", "Written by"), NumberField("value", "Value"),
              TextField("name", "Name")};
    case description::RecordLayout::kReport:
      return {KeptField("date", "Date"), DataField("kind"),         DataField("kindName"),
              KeptField("", "Kind"),     TextField("name", "Name"), TextField("body", "Body"),
              DataField("reserved"),     TextField("", "Reserved")};
    case description::RecordLayout::kUnknown:
      break;
  }
  return {};
}

std::vector<FieldValue> LayoutValues(description::RecordLayout layout,
                                     const database::Record& record, bool* decoded) {
  *decoded = true;
  switch (layout) {
    case description::RecordLayout::kProject: {
      description::ProjectFields fields;
      if (!description::DecodeProject(record.data.ToBytes(), &fields).complete) break;
      return {FieldValue::Word(WrittenBy(fields.origin & vornsync::kOriginConduit)),
              FieldValue::Number(fields.origin),
              FieldValue::Number(fields.handheldValue),
              FieldValue::Word(description::RateText(fields)),
              FieldValue::Text(fields.name),
              FieldValue::Text(fields.client),
              FieldValue::Text(fields.workOrder),
              FieldValue::Text(fields.other)};
    }
    case description::RecordLayout::kName: {
      description::NameFields fields;
      if (!description::DecodeName(record.data.ToBytes(), &fields).complete) break;
      return {FieldValue::Word(WrittenBy(record.category == vornsync::kConduitNameCategory)),
              FieldValue::Number(fields.handheldValue), FieldValue::Text(fields.name)};
    }
    case description::RecordLayout::kReport: {
      description::ReportFields fields;
      if (!description::DecodeReport(record.data.ToBytes(), &fields).complete) break;
      bool reservedUsed = fields.reserved.find_first_not_of('\0') != std::string::npos;
      return {
          FieldValue::Word(database::ReportDateText(fields.date)),
          FieldValue::Number(fields.kind),
          FieldValue::Word(ReportKindName(fields.kind)),
          FieldValue::Word(std::to_string(fields.kind) + " (" + ReportKindName(fields.kind) + ")"),
          FieldValue::Text(fields.name),
          FieldValue::Text(fields.body),
          FieldValue::Hex(fields.reserved),
          reservedUsed ? FieldValue::Hex(fields.reserved) : FieldValue::None()};
    }
    case description::RecordLayout::kUnknown:
      return {};
  }
  *decoded = false;
  return std::vector<FieldValue>(LayoutFields(layout).size(), FieldValue::Unknown());
}

}  // namespace

std::string TableCell(const FieldValue& value) {
  using Kind = FieldValue::Kind;
  switch (value.kind) {
    case Kind::kNone:
      return "";
    case Kind::kUnknown:
      return "?";
    case Kind::kNumber:
      return std::to_string(value.number);
    case Kind::kText:
      return OneLineText(value.bytes);
    case Kind::kPath:
      return description::PathText(value.bytes);
    case Kind::kWord:
      return description::TerminalText(value.bytes);
    case Kind::kNames:
      return value.names.empty() ? "-" : description::TerminalText(JoinNames(value.names));
    case Kind::kBool:
      return value.number ? "yes" : "no";
    case Kind::kHex:
      return HexText(value.bytes);
    case Kind::kTime:
      return value.number == 0 ? "" : TableTimeText(uint32_t(value.number));
  }
  return "";
}

std::string DataText(const FieldValue& value) {
  using Kind = FieldValue::Kind;
  switch (value.kind) {
    case Kind::kNone:
    case Kind::kUnknown:
      return "";
    case Kind::kNumber:
      return std::to_string(value.number);
    case Kind::kText:
      return description::Windows1252ToUtf8(value.bytes);
    case Kind::kPath:
      return description::PathText(value.bytes);
    case Kind::kWord:
      return description::Windows1252ToUtf8(value.bytes);
    case Kind::kNames:
      return JoinNames(value.names);
    case Kind::kBool:
      return value.number ? "true" : "false";
    case Kind::kHex:
      return HexText(value.bytes);
    case Kind::kTime:
      return value.number == 0 ? "" : DataTimeText(uint32_t(value.number));
  }
  return "";
}

Json JsonOf(const FieldValue& value) {
  using Kind = FieldValue::Kind;
  switch (value.kind) {
    case Kind::kNone:
    case Kind::kUnknown:
      return nullptr;
    case Kind::kNumber:
      return value.number;
    case Kind::kNames:
      return value.names;
    case Kind::kBool:
      return value.number != 0;
    case Kind::kTime:
      if (value.number == 0) return nullptr;
      break;
    default:
      break;
  }
  return DataText(value);
}

TextTable TableOf(const FieldRows& rows) {
  std::vector<std::string> headers;
  std::vector<size_t> right, kept, columns;
  for (size_t i = 0; i < rows.fields.size(); ++i) {
    const Field& field = rows.fields[i];
    if (field.header.empty()) continue;
    // right and kept take positions among the table's columns, not among the fields, so they are
    // read before the header is added. In a report's rows the Kind column is field 7 but table
    // column 5, because kind and kindName before it have no header.
    if (field.number) right.push_back(headers.size());
    if (field.kept) kept.push_back(headers.size());
    headers.push_back(field.header);
    columns.push_back(i);
  }
  TextTable table(headers, right, kept);
  for (const auto& row : rows.rows) {
    std::vector<std::string> cells;
    // The index is not checked, so each row needs as many values as there are fields.
    for (size_t i : columns) cells.push_back(TableCell(row[i]));
    table.AddRow(std::move(cells));
  }
  return table;
}

std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    // A quote inside the cell is written twice: a"b becomes "a""b" once the outer quotes are
    // added.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string CsvOf(const FieldRows& rows) { return CsvHeaderOf(rows) + CsvLinesOf(rows); }

std::string CsvHeaderOf(const FieldRows& rows) {
  std::string out;
  for (size_t i = 0; i < rows.fields.size(); ++i) {
    if (rows.fields[i].key.empty()) continue;
    out += (out.empty() ? "" : ",") + CsvCell(rows.fields[i].key);
  }
  return out + "\r\n";
}

std::string CsvLinesOf(const FieldRows& rows) {
  std::vector<size_t> columns;
  std::string out;
  for (size_t i = 0; i < rows.fields.size(); ++i) {
    if (!rows.fields[i].key.empty()) columns.push_back(i);
  }
  for (const auto& row : rows.rows) {
    bool first = true;
    for (size_t i : columns) {
      out += (first ? "" : ",") + CsvCell(DataText(row[i]));
      first = false;
    }
    out += "\r\n";
  }
  return out;
}

Json JsonOf(const FieldRows& rows) {
  Json array = Json::array();
  for (const auto& row : rows.rows) {
    Json object = Json::object();
    for (size_t i = 0; i < rows.fields.size(); ++i) {
      // Fields for the table alone share the empty key, so without this test they would overwrite
      // one another under "". The ordered JSON type keeps the members in the order they are added.
      if (!rows.fields[i].key.empty()) object[rows.fields[i].key] = JsonOf(row[i]);
    }
    array.push_back(std::move(object));
  }
  return array;
}

std::string TableTimeText(uint32_t seconds) {
  std::string text = database::PalmTimeText(seconds);  // YYYY-MM-DDTHH:MM:SS
  text[10] = ' ';
  return text;
}

std::string DataTimeText(uint32_t seconds) { return database::PalmTimeText(seconds) + "Z"; }

std::string VersionText(uint32_t version) {
  // The upper part is not masked to one byte: 0x10203 gives 258 and 3, "258.3".
  return std::to_string(version >> 8) + "." + std::to_string(version & 0xFF);
}

std::string SyncTypeName(uint32_t type) {
  switch (type) {
    case 0:
      return "fast";
    case 1:
      return "slow";
    case 2:
      return "handheld overwrites desktop";
    case 3:
      return "desktop overwrites handheld";
    case 6:
      return "do nothing";
    default:
      return std::to_string(type);
  }
}

std::vector<std::string> AttributeNameList(std::span<const description::AttributeName> names,
                                           uint16_t bits) {
  std::vector<std::string> list;
  uint16_t rest = bits;
  for (const description::AttributeName& name : names) {
    if (bits & name.bit) {
      list.push_back(name.name);
      rest = static_cast<uint16_t>(rest & ~name.bit);
    }
  }
  for (uint16_t bit = 1; bit != 0; bit = static_cast<uint16_t>(bit << 1)) {
    if (rest & bit) list.push_back(description::HexNumberText(bit));
  }
  return list;
}

FieldRows DatabaseRows(const std::vector<const database::Database*>& databases,
                       const std::vector<std::string>& files) {
  std::vector<store::Store::Listing> listings;
  listings.reserve(databases.size());
  for (const database::Database* db : databases) {
    listings.push_back({db, db->isResourceDatabase() ? db->resources.size() : db->records.size()});
  }
  return DatabaseRows(listings, files);
}

FieldRows DatabaseRows(const std::vector<store::Store::Listing>& listings,
                       const std::vector<std::string>& files) {
  FieldRows rows;
  rows.fields = {TextField("name", "Name"),
                 KeptField("type", "Type"),
                 KeptField("creator", "Creator"),
                 NumberField("version", "Version"),
                 NumberField("recordCount", "Records"),
                 TextField("attributes", "Attributes"),
                 TextField("file", "File"),
                 DataField("created"),
                 DataField("modified"),
                 DataField("backedUp"),
                 DataField("modificationNumber"),
                 DataField("uniqueIdSeed")};
  for (size_t i = 0; i < listings.size(); ++i) {
    const database::Database& db = *listings[i].database;
    const size_t count = listings[i].entries;
    rows.rows.push_back(
        {FieldValue::Text(db.name), FieldValue::Word(description::FourCCDisplay(db.type)),
         FieldValue::Word(description::FourCCDisplay(db.creator)), FieldValue::Number(db.version),
         FieldValue::Number(static_cast<int64_t>(count)),
         FieldValue::Names(AttributeNameList(description::DatabaseAttributeNames(), db.attributes)),
         FieldValue::Path(i < files.size() ? files[i] : ""), FieldValue::Time(db.creationDate),
         FieldValue::Time(db.modificationDate), FieldValue::Time(db.backupDate),
         FieldValue::Number(db.modificationNumber), FieldValue::Number(db.uniqueIdSeed)});
  }
  return rows;
}

FieldRows RecordRows(const database::Database& db, description::RecordLayout layout) {
  return RecordRows(db, layout, 0, db.records.size());
}

FieldRows RecordRows(const database::Database& db, description::RecordLayout layout, size_t first,
                     size_t count) {
  FieldRows rows;
  rows.fields = CommonRecordFields();
  std::vector<Field> own = LayoutFields(layout);
  rows.fields.insert(rows.fields.end(), own.begin(), own.end());
  if (layout != description::RecordLayout::kUnknown) rows.fields.push_back(DataField("decoded"));
  rows.fields.push_back(
      NumberField("size", layout == description::RecordLayout::kUnknown ? "Size" : ""));
  rows.fields.push_back(DataField("data"));
  const size_t end =
      first + std::min(count, db.records.size() - std::min(first, db.records.size()));
  for (size_t i = first; i < end; ++i) {
    const database::Record& record = db.records[i];
    std::vector<FieldValue> row = CommonRecordValues(i, record);
    bool decoded = false;
    std::vector<FieldValue> values = LayoutValues(layout, record, &decoded);
    row.insert(row.end(), values.begin(), values.end());
    if (layout != description::RecordLayout::kUnknown) row.push_back(FieldValue::Bool(decoded));
    row.push_back(FieldValue::Number(static_cast<int64_t>(record.data.size())));
    bool bytesOnly = layout == description::RecordLayout::kUnknown || !decoded;
    row.push_back(bytesOnly ? FieldValue::Hex(Bytes2String(record.data.ToBytes()))
                            : FieldValue::None());
    rows.rows.push_back(std::move(row));
  }
  return rows;
}

FieldRows ResourceRows(const database::Database& db) {
  return ResourceRows(db, 0, db.resources.size());
}

FieldRows ResourceRows(const database::Database& db, size_t first, size_t count) {
  FieldRows rows;
  rows.fields = {NumberField("index", "Index"), KeptField("type", "Type"), NumberField("id", "Id"),
                 NumberField("size", "Size"), DataField("data")};
  const size_t end =
      first + std::min(count, db.resources.size() - std::min(first, db.resources.size()));
  for (size_t i = first; i < end; ++i) {
    const database::Resource& resource = db.resources[i];
    rows.rows.push_back({FieldValue::Number(static_cast<int64_t>(i)),
                         FieldValue::Word(description::FourCCDisplay(resource.type)),
                         FieldValue::Number(resource.id),
                         FieldValue::Number(static_cast<int64_t>(resource.data.size())),
                         FieldValue::Hex(Bytes2String(resource.data))});
  }
  return rows;
}

Json ReportInfoJson(const database::Database& db) {
  if (!db.appInfo.has_value()) return nullptr;
  const database::Bytes& block = *db.appInfo;
  description::ReportInfoFields fields;
  description::DecodeReportInfo(block, &fields);
  Json info = Json::object();
  info["size"] = block.size();
  info["removeAfterTransfer"] = block.size() > description::kReportInfoRemoveFlag
                                    ? Json(int{fields.removeFlag})
                                    : Json(nullptr);
  info["companyCreationTime"] = block.size() >= description::kReportInfoCreateTime + 4
                                    ? Json(fields.createTime)
                                    : Json(nullptr);
  info["companyName"] = block.size() > description::kReportInfoCompanyName
                            ? Json(description::Windows1252ToUtf8(fields.companyName))
                            : Json(nullptr);
  return info;
}

size_t TableWidth(bool wide, bool toTerminal) {
  if (wide) return 0;
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr && *columns != '\0') {
    char* end = nullptr;
    long value = std::strtol(columns, &end, 10);
    // *end rejects "80x", and the range rejects 0, negative numbers and the LONG_MAX that strtol
    // returns on overflow. A rejected value falls through to the terminal's width.
    if (*end == '\0' && value > 0 && value <= kWidestTable) return static_cast<size_t>(value);
  }
  if (!toTerminal) return 0;
  int terminal = vornsync::platform::StandardOutputColumns();
  return terminal > 0 ? static_cast<size_t>(terminal) : 0;
}

std::string FileName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  // A path that ends in a separator gives an empty name; one without a separator is returned
  // whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JsonDocumentText(const Json& document) {
  // Every text in the document is valid UTF-8 (decoded or escaped), so nothing is replaced.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace hotsync::program
