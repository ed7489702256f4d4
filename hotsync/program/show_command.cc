// hotsync show: one database's records, decoded into a table for the list databases and the
// report database, in hexadecimal for the others (or with --raw).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>

#include "hotsync/database/palm_time.h"
#include "hotsync/description/attribute_names.h"
#include "hotsync/description/record_layouts.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/show_output.h"
#include "hotsync/program/text_table.h"
#include "hotsync/store/image_store.h"

namespace hotsync::program {
namespace {

constexpr char kCommand[] = "show";

// The three escaped bytes are the UTF-8 form of the ellipsis character. A hexadecimal escape takes
// in every hex digit after it, so a letter a to f or a digit must not directly follow the last
// one; here the escaped quote ends it.
constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] show DATABASE [--handheld DIR] [--raw | --json | --csv] [--wide]\n"
    "\n"
    "Shows the records of the database named DATABASE: the project and name records of the\n"
    "list databases and the reports of \"LedgrioDB\" (with its application-info block) as\n"
    "tables, the records of other databases in hexadecimal. Tables fit the terminal's width\n"
    "($COLUMNS when set): longer texts are cut and end with \"\xe2\x80\xa6\".\n"
    "\n"
    "Options:\n"
    "  --handheld DIR  the handheld image (default: HOME/handheld)\n"
    "  --raw           every record and block in hexadecimal\n"
    "  --json          the database and its records as one JSON document\n"
    "  --csv           the records as comma-separated values, a line per record\n"
    "  --wide          tables show every text whole, whatever the width\n";

// Lines "  0000  00 01 ...  |..|" of 16 bytes.
void HexDump(std::ostream& out, const std::string& indent, const database::Bytes& bytes) {
  for (size_t offset = 0; offset < bytes.size(); offset += 16) {
    size_t count = std::min<size_t>(16, bytes.size() - offset);
    char position[24];
    std::snprintf(position, sizeof position, "%04zx", offset);
    std::string hex = description::HexBytes(bytes.data() + offset, count);
    hex.resize(16 * 3 - 1, ' ');
    std::string ascii;
    for (size_t i = 0; i < count; ++i) {
      uint8_t byte = bytes[offset + i];
      ascii.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.');
    }
    out << indent << position << "  " << hex << "  |" << ascii << "|\n";
  }
}

// The table of the records, and under it the records that do not have the layout.
void ShowRecords(std::ostream& out, const database::Database& db, description::RecordLayout layout,
                 size_t width) {
  FieldRows rows = RecordRows(db, layout);
  out << TableOf(rows).Render("  ", width);
  size_t decoded = 0;
  while (decoded < rows.fields.size() && rows.fields[decoded].key != "decoded") ++decoded;
  std::string notes;
  for (size_t i = 0; i < db.records.size() && decoded < rows.fields.size(); ++i) {
    if (rows.rows[i][decoded].number != 0) continue;
    const database::Record& record = db.records[i];
    notes += "  Record " + std::to_string(i) + " (id " + std::to_string(record.uniqueId) + ", " +
             std::to_string(record.data.size()) +
             " bytes) does not have this database's layout; --raw shows its bytes.\n";
  }
  if (!notes.empty()) out << "\n" << notes;
}

void ShowReportInfo(std::ostream& out, const database::Database& db) {
  if (!db.appInfo.has_value()) {
    out << "Application-info block: none\n\n";
    return;
  }
  const database::Bytes& block = *db.appInfo;
  description::ReportInfoFields fields;
  vornsync::Decoded decoded = description::DecodeReportInfo(block, &fields);
  out << "Application-info block (" << block.size() << " bytes):\n";
  if (block.size() > description::kReportInfoRemoveFlag) {
    out << "  remove after transfer (byte 279): " << int{fields.removeFlag}
        << (fields.removeFlag ? " (reports leave the handheld)" : " (reports stay)") << "\n";
  } else {
    out << "  remove after transfer (byte 279): not in the block\n";
  }
  if (block.size() >= description::kReportInfoCreateTime + 4) {
    out << "  company creation time (bytes 282-285): " << fields.createTime << "\n";
  }
  if (block.size() > description::kReportInfoCompanyName) {
    out << "  company name (from byte 286): \"" << description::TerminalText(fields.companyName)
        << "\"" << (decoded.complete ? "" : " (no terminator)") << "\n";
  }
  out << "\n";
}

void ShowRaw(std::ostream& out, const database::Database& db) {
  if (db.records.empty() && db.resources.empty()) out << "No records.\n";
  for (const auto& [label, block] : {std::pair{"Application-info block", &db.appInfo},
                                     std::pair{"Sort-info block", &db.sortInfo}}) {
    if (!block->has_value()) continue;
    out << label << " (" << (*block)->size() << " bytes):\n";
    HexDump(out, "  ", **block);
    out << "\n";
  }
  for (size_t i = 0; i < db.records.size(); ++i) {
    const database::Record& record = db.records[i];
    FieldValue attributes = FieldValue::Names(
        AttributeNameList(description::RecordAttributeNames(), record.attributes));
    out << "Record " << i << ": id " << record.uniqueId << ", attributes " << TableCell(attributes)
        << ", category " << int{record.category} << ", " << record.data.size() << " bytes\n";
    HexDump(out, "  ", record.data.ToBytes());
  }
  for (size_t i = 0; i < db.resources.size(); ++i) {
    const database::Resource& resource = db.resources[i];
    out << "Resource " << i << ": type "
        << description::TerminalText(description::FourCCDisplay(resource.type)) << ", id "
        << resource.id << ", " << resource.data.size() << " bytes\n";
    HexDump(out, "  ", resource.data);
  }
}

// Records (or resources) are made into rows and written this many at a time: a database of
// many large records is never held as text all at once.
constexpr size_t kRowsAtOnce = 256;

// Writes a JSON array of count elements, indented as a member of a document, made by
// elements(first, n) as arrays of n elements at a time.
void WriteJsonArray(std::ostream& out, size_t count,
                    const std::function<Json(size_t first, size_t n)>& elements) {
  if (count == 0) {
    out << "[]";
    return;
  }
  out << "[\n";
  for (size_t first = 0; first < count; first += kRowsAtOnce) {
    const Json some = elements(first, std::min(kRowsAtOnce, count - first));
    for (size_t i = 0; i < some.size(); ++i) {
      // Each element as the document would hold it, four blanks in (no text holds a line break:
      // JSON writes it as \n).
      std::string text = JsonDocumentText(some[i]);
      text.pop_back();  // the document's line end
      std::string indented = "    ";
      for (char c : text) {
        indented += c;
        if (c == '\n') indented += "    ";
      }
      out << indented << (first + i + 1 < count ? ",\n" : "\n");
    }
  }
  out << "  ]";
}

// The JSON document of a database: its header, its records (or resources) by its layout, its
// blocks in hexadecimal and, for the report database, the block's fields. The records and
// resources are written as they are made, a few at a time.
void WriteShowJson(std::ostream& out, const std::string& directory, const std::string& file,
                   const database::Database& db, description::RecordLayout layout) {
  Json document = Json::object();
  document["schema"] = kJsonSchema;
  document["image"] = description::PathText(directory);
  document["database"] = JsonOf(DatabaseRows({&db}, {file}))[0];
  const char* layoutName = layout == description::RecordLayout::kProject  ? "project"
                           : layout == description::RecordLayout::kName   ? "name"
                           : layout == description::RecordLayout::kReport ? "report"
                                                                          : "bytes";
  document["layout"] = layoutName;
  auto hex = [](const std::optional<database::Bytes>& block) {
    return block.has_value() ? JsonOf(FieldValue::Hex(std::string(block->begin(), block->end())))
                             : Json(nullptr);
  };
  document["applicationInfo"] = hex(db.appInfo);
  document["sortInfo"] = hex(db.sortInfo);
  if (layout == description::RecordLayout::kReport) document["reportInfo"] = ReportInfoJson(db);
  // The document so far, without its closing brace, and then the two arrays.
  std::string head = JsonDocumentText(document);
  head.resize(head.size() - 3);  // "\n}\n"
  out << head << ",\n  \"records\": ";
  WriteJsonArray(out, db.records.size(),
                 [&](size_t first, size_t n) { return JsonOf(RecordRows(db, layout, first, n)); });
  out << ",\n  \"resources\": ";
  WriteJsonArray(out, db.resources.size(),
                 [&](size_t first, size_t n) { return JsonOf(ResourceRows(db, first, n)); });
  out << "\n}\n";
}

// The CSV of the records (or resources), written as they are made, a few at a time.
void WriteShowCsv(std::ostream& out, const database::Database& db,
                  description::RecordLayout layout) {
  const bool resources = db.isResourceDatabase();
  const size_t count = resources ? db.resources.size() : db.records.size();
  auto rows = [&](size_t first, size_t n) {
    return resources ? ResourceRows(db, first, n) : RecordRows(db, layout, first, n);
  };
  out << CsvHeaderOf(rows(0, 0));
  for (size_t first = 0; first < count; first += kRowsAtOnce) {
    out << CsvLinesOf(rows(first, kRowsAtOnce));
  }
}

// The database's header as the text form shows it: its name, type, creator, version and
// number of entries, its attributes, its file and its times.
void ShowHeader(std::ostream& out, const database::Database& db, const std::string& path) {
  size_t count = db.isResourceDatabase() ? db.resources.size() : db.records.size();
  out << "Database \"" << description::TerminalText(db.name) << "\": type "
      << description::TerminalText(description::FourCCDisplay(db.type)) << ", creator "
      << description::TerminalText(description::FourCCDisplay(db.creator)) << ", version "
      << db.version << ", " << count << (db.isResourceDatabase() ? " resources" : " records")
      << "\n";
  out << "Attributes: "
      << TableCell(FieldValue::Names(
             AttributeNameList(description::DatabaseAttributeNames(), db.attributes)))
      << "\n";
  out << "File: " << description::PathText(path) << "\n";
  for (const auto& [label, time] :
       {std::pair{"Created", db.creationDate}, std::pair{"Modified", db.modificationDate},
        std::pair{"Backed up", db.backupDate}}) {
    if (time != 0) out << label << ": " << TableTimeText(time) << " UTC\n";
  }
  out << "\n";
}

}  // namespace

int RunShow(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit = ReadCommandLine(args,
                                                {{"--handheld", true},
                                                 {"--raw", false},
                                                 {"--json", false},
                                                 {"--csv", false},
                                                 {"--wide", false}},
                                                1, kCommand, kUsage, io, &line)) {
    return *exit;
  }
  if (line.positionals.empty()) return UsageError(io, kCommand, "which DATABASE to show?");
  if (line.Has("--raw") + line.Has("--json") + line.Has("--csv") > 1) {
    return UsageError(io, kCommand, "--raw, --json and --csv are alternatives: give one");
  }
  const std::string& name = line.positionals[0];

  std::string directory;
  int status = kExitSuccess;
  std::unique_ptr<store::ImageStore> store = OpenImageToRead(global, line, io, &directory, &status);
  if (store == nullptr) return status;
  const database::Database* db = store->Find(name);
  if (db == nullptr && !store->ProblemOf(name).empty()) {
    // A file claims the database but cannot be read: malformed, larger than a handheld
    // database can be, or its rest unreadable. Nothing of it is shown.
    return Fail(io, kExitCannotLoad,
                "the handheld image " + description::PathText(directory) +
                    " holds no database named \"" + description::TerminalText(name) +
                    "\" that can be read (" + description::TerminalText(store->ProblemOf(name)) +
                    ")");
  }
  if (db == nullptr) {
    return Fail(io, kExitCannotLoad,
                "the handheld image " + description::PathText(directory) +
                    " holds no database named \"" + description::TerminalText(name) +
                    "\" (hotsync list shows its databases)");
  }
  const std::string path = store->FileOf(db->name);
  description::RecordLayout layout = db->isResourceDatabase()
                                         ? description::RecordLayout::kUnknown
                                         : description::LayoutOfDatabase(db->name);

  std::ostream& out = io.out;
  if (line.Has("--json")) {
    WriteShowJson(out, directory, FileName(path), *db, layout);
    return kExitSuccess;
  }
  if (line.Has("--csv")) {
    WriteShowCsv(out, *db, layout);
    return kExitSuccess;
  }

  ShowHeader(out, *db, path);

  if (line.Has("--raw")) layout = description::RecordLayout::kUnknown;
  if (layout == description::RecordLayout::kReport) ShowReportInfo(out, *db);
  if (layout != description::RecordLayout::kUnknown && db->records.empty()) {
    out << "No records.\n";
  } else if (layout != description::RecordLayout::kUnknown) {
    ShowRecords(out, *db, layout, TableWidth(line.Has("--wide"), &io.out == &std::cout));
  } else {
    ShowRaw(out, *db);
  }
  return kExitSuccess;
}

}  // namespace hotsync::program
