// hotsync show: one database's records, decoded into a table for the list databases and the
// report database, in hexadecimal for the others (or with --raw).
#include <cstdio>
#include <ostream>

#include "hotsync/description/attribute_names.h"
#include "hotsync/description/record_layouts.h"
#include "hotsync/image_store.h"
#include "hotsync/palm_time.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/program/text_table.h"

namespace hotsync::program {
namespace {

constexpr char kCommand[] = "show";

constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] show DATABASE [--handheld DIR] [--raw]\n"
    "\n"
    "Shows the records of the database named DATABASE: the project and name records of the\n"
    "list databases and the reports of \"LedgrioDB\" (with its application-info block) as\n"
    "tables, the records of other databases in hexadecimal.\n"
    "\n"
    "Options:\n"
    "  --handheld DIR  the handheld image (default: HOME/handheld)\n"
    "  --raw           every record and block in hexadecimal\n";

// At most this many bytes of a report body in the table.
constexpr size_t kBodyShown = 40;

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// Lines "  0000  00 01 ...  |..|" of 16 bytes.
void HexDump(std::ostream& out, const std::string& indent, const Bytes& bytes) {
  for (size_t offset = 0; offset < bytes.size(); offset += 16) {
    size_t count = std::min<size_t>(16, bytes.size() - offset);
    char position[24];
    std::snprintf(position, sizeof position, "%04zx", offset);
    std::string hex = HexBytes(bytes.data() + offset, count);
    hex.resize(16 * 3 - 1, ' ');
    std::string ascii;
    for (size_t i = 0; i < count; ++i) {
      uint8_t byte = bytes[offset + i];
      ascii.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.');
    }
    out << indent << position << "  " << hex << "  |" << ascii << "|\n";
  }
}

// The cells that begin a record's row: Index, Id, Attributes and Category.
std::vector<std::string> RecordCells(size_t index, const Record& record) {
  return {std::to_string(index), std::to_string(record.uniqueId),
          OrDash(RecordAttributesText(record.attributes)), std::to_string(record.category)};
}

// Records that do not have their database's layout: listed under the table.
class MalformedNotes {
 public:
  void Add(size_t index, const Record& record) {
    notes_ += "  Record " + std::to_string(index) + " (id " + std::to_string(record.uniqueId) +
              ", " + std::to_string(record.data.size()) +
              " bytes) does not have this database's layout; --raw shows its bytes.\n";
  }
  void Write(std::ostream& out) const {
    if (!notes_.empty()) out << "\n" << notes_;
  }

 private:
  std::string notes_;
};

void ShowProjects(std::ostream& out, const Database& db) {
  MalformedNotes notes;
  TextTable table({"Index", "Id", "Attributes", "Category", "Origin", "Value", "Rate", "Name",
                   "Client", "Work order", "Other"},
                  {0, 1, 3, 5, 6});
  for (size_t i = 0; i < db.records.size(); ++i) {
    const Record& record = db.records[i];
    std::vector<std::string> row = RecordCells(i, record);
    ProjectFields fields;
    Decoded decoded = DecodeProject(record.data, &fields);
    if (!decoded.complete) {
      row.insert(row.end(), {"?", "?", "?", "?", "?", "?", "?"});
      notes.Add(i, record);
    } else {
      row.insert(row.end(),
                 {std::to_string(fields.origin) + ((fields.origin & 1) ? " conduit" : " user"),
                  std::to_string(fields.handheldValue), RateText(fields), TerminalText(fields.name),
                  TerminalText(fields.client), TerminalText(fields.workOrder),
                  TerminalText(fields.other)});
    }
    table.AddRow(std::move(row));
  }
  out << table.Render("  ");
  notes.Write(out);
}

void ShowNames(std::ostream& out, const Database& db) {
  MalformedNotes notes;
  TextTable table({"Index", "Id", "Attributes", "Category", "Written by", "Value", "Name"},
                  {0, 1, 3, 5});
  for (size_t i = 0; i < db.records.size(); ++i) {
    const Record& record = db.records[i];
    NameFields fields;
    Decoded decoded = DecodeName(record.data, &fields);
    if (!decoded.complete) notes.Add(i, record);
    std::vector<std::string> row = RecordCells(i, record);
    row.insert(row.end(), {record.category == 1 ? "conduit" : "user",
                           decoded.complete ? std::to_string(fields.handheldValue) : "?",
                           decoded.complete ? TerminalText(fields.name) : "?"});
    table.AddRow(std::move(row));
  }
  out << table.Render("  ");
  notes.Write(out);
}

void ShowReportInfo(std::ostream& out, const Database& db) {
  if (!db.appInfo.has_value()) {
    out << "Application-info block: none\n\n";
    return;
  }
  const Bytes& block = *db.appInfo;
  ReportInfoFields fields;
  Decoded decoded = DecodeReportInfo(block, &fields);
  out << "Application-info block (" << block.size() << " bytes):\n";
  if (block.size() > kReportInfoRemoveFlag) {
    out << "  remove after transfer (byte 279): " << int{fields.removeFlag}
        << (fields.removeFlag ? " (reports leave the handheld)" : " (reports stay)") << "\n";
  } else {
    out << "  remove after transfer (byte 279): not in the block\n";
  }
  if (block.size() >= kReportInfoCreateTime + 4) {
    out << "  company creation time (bytes 282-285): " << fields.createTime << "\n";
  }
  if (block.size() > kReportInfoCompanyName) {
    out << "  company name (from byte 286): " << QuoteBytes(fields.companyName)
        << (decoded.complete ? "" : " (no terminator)") << "\n";
  }
  out << "\n";
}

void ShowReports(std::ostream& out, const Database& db) {
  ShowReportInfo(out, db);
  MalformedNotes notes;
  TextTable table({"Index", "Id", "Attributes", "Category", "Date", "Kind", "Name", "Body"},
                  {0, 1, 3});
  for (size_t i = 0; i < db.records.size(); ++i) {
    const Record& record = db.records[i];
    std::vector<std::string> row = RecordCells(i, record);
    ReportFields fields;
    Decoded decoded = DecodeReport(record.data, &fields);
    if (!decoded.complete) {
      row.insert(row.end(), {"?", "?", "?", "?"});
      notes.Add(i, record);
    } else {
      const char* kind = fields.kind == 0 ? " (iif)" : fields.kind == 1 ? " (csv)" : " (txt)";
      std::string body = QuoteBytes(fields.body.substr(0, kBodyShown));
      if (fields.body.size() > kBodyShown) {
        body += "... (" + std::to_string(fields.body.size()) + " bytes)";
      }
      row.insert(row.end(), {ReportDateText(fields.date), std::to_string(fields.kind) + kind,
                             TerminalText(fields.name), body});
    }
    table.AddRow(std::move(row));
  }
  out << table.Render("  ");
  notes.Write(out);
}

void ShowRaw(std::ostream& out, const Database& db) {
  if (db.records.empty() && db.resources.empty()) out << "No records.\n";
  for (const auto& [label, block] : {std::pair{"Application-info block", &db.appInfo},
                                     std::pair{"Sort-info block", &db.sortInfo}}) {
    if (!block->has_value()) continue;
    out << label << " (" << (*block)->size() << " bytes):\n";
    HexDump(out, "  ", **block);
    out << "\n";
  }
  for (size_t i = 0; i < db.records.size(); ++i) {
    const Record& record = db.records[i];
    std::string attributes = RecordAttributesText(record.attributes);
    out << "Record " << i << ": id " << record.uniqueId << ", attributes " << OrDash(attributes)
        << ", category " << int{record.category} << ", " << record.data.size() << " bytes\n";
    HexDump(out, "  ", record.data);
  }
  for (size_t i = 0; i < db.resources.size(); ++i) {
    const Resource& resource = db.resources[i];
    out << "Resource " << i << ": type " << TerminalText(FourCCDisplay(resource.type)) << ", id "
        << resource.id << ", " << resource.data.size() << " bytes\n";
    HexDump(out, "  ", resource.data);
  }
}

}  // namespace

int RunShow(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit = ReadCommandLine(args, {{"--handheld", true}, {"--raw", false}}, 1,
                                                kCommand, kUsage, io, &line)) {
    return *exit;
  }
  if (line.positionals.empty()) return UsageError(io, kCommand, "which DATABASE to show?");
  const std::string& name = line.positionals[0];

  std::string directory;
  int status = kExitSuccess;
  std::unique_ptr<ImageStore> store = OpenImageToRead(global, line, io, &directory, &status);
  if (store == nullptr) return status;
  const Database* db = store->Find(name);
  if (db == nullptr) {
    return Fail(io, kExitCannotLoad,
                "the handheld image " + TerminalText(directory) + " holds no database named \"" +
                    TerminalText(name) + "\" (hotsync list shows its databases)");
  }

  std::ostream& out = io.out;
  size_t count = db->isResourceDatabase() ? db->resources.size() : db->records.size();
  std::string attributes = DatabaseAttributesText(db->attributes);
  out << "Database \"" << TerminalText(db->name) << "\": type "
      << TerminalText(FourCCDisplay(db->type)) << ", creator "
      << TerminalText(FourCCDisplay(db->creator)) << ", version " << db->version << ", attributes "
      << OrDash(attributes) << ", " << count
      << (db->isResourceDatabase() ? " resources" : " records") << "\n";
  out << "File: " << TerminalText(store->FileOf(db->name)) << "\n";
  if (db->creationDate) out << "Created: " << PalmTimeText(db->creationDate) << "\n";
  if (db->modificationDate) out << "Modified: " << PalmTimeText(db->modificationDate) << "\n";
  if (db->backupDate) out << "Backed up: " << PalmTimeText(db->backupDate) << "\n";
  out << "\n";

  RecordLayout layout = db->isResourceDatabase() || line.Has("--raw") ? RecordLayout::kUnknown
                                                                      : LayoutOfDatabase(db->name);
  if (layout != RecordLayout::kUnknown && db->records.empty()) {
    if (layout == RecordLayout::kReport) ShowReportInfo(out, *db);
    out << "No records.\n";
    return kExitSuccess;
  }
  switch (layout) {
    case RecordLayout::kProject: ShowProjects(out, *db); break;
    case RecordLayout::kName: ShowNames(out, *db); break;
    case RecordLayout::kReport: ShowReports(out, *db); break;
    case RecordLayout::kUnknown: ShowRaw(out, *db); break;
  }
  return kExitSuccess;
}

}  // namespace hotsync::program
