// Reads a description: its statements, in order, into databases. The lexer cuts the text into
// statements, the statement reader reads their tokens, and the field forms encode the records
// and blocks that are written as fields.
#include <set>

#include "host/sync_manager.h"
#include "hotsync/database/palm_time.h"
#include "hotsync/description/attribute_names.h"
#include "hotsync/description/field_forms.h"
#include "hotsync/description/handheld_description.h"
#include "hotsync/description/lexer.h"
#include "hotsync/description/statement_reader.h"
#include "hotsync/description/text_escape.h"

namespace hotsync::description {
namespace {

// The largest value that fits in 24 bits.
constexpr uint32_t kMaxRecordId = 0xFFFFFF;
constexpr size_t kMaxRecordSize = 0xFFFF;
constexpr size_t kMaxNameSize = 31;

class Parser {
 public:
  explicit Parser(std::vector<database::Database>* databases) : databases_(databases) {}

  bool Parse(const Line& line) {
    reader_.Start(line);
    if (line.tokens.empty()) return true;
    std::string keyword;
    if (!reader_.Word("a statement", &keyword)) return false;
    if (keyword == "database") return DatabaseStatement();
    if (database() == nullptr) return Fail("\"" + keyword + "\" before the first database");
    if (keyword == "type") return CodeValue(&database()->type);
    if (keyword == "creator") return CodeValue(&database()->creator);
    if (keyword == "version") return NumberValue<uint16_t>(&database()->version, 0, 0xFFFF);
    if (keyword == "attributes") return DatabaseAttributes();
    if (keyword == "created") return TimeValue(&database()->creationDate);
    if (keyword == "modified") return TimeValue(&database()->modificationDate);
    if (keyword == "backed-up") return TimeValue(&database()->backupDate);
    if (keyword == "modification-number") {
      return NumberValue<uint32_t>(&database()->modificationNumber, 0, 0xFFFFFFFF);
    }
    if (keyword == "unique-id-seed") {
      return NumberValue<uint32_t>(&database()->uniqueIdSeed, 0, 0xFFFFFFFF);
    }
    if (keyword == "appinfo") return Block(&database()->appInfo);
    if (keyword == "sortinfo") return Block(&database()->sortInfo);
    if (keyword == "report-info") return ReportInfo();
    if (keyword == "record") return RecordStatement();
    if (keyword == "resource") return ResourceStatement();
    if (keyword == "data" || IsRecordForm(keyword)) {
      size_t held = 0;
      if (!EditCurrentData([&held](const auto& data) { held = data.size(); })) {
        return Fail("\"" + keyword + "\" outside a record or resource");
      }
      database::Bytes bytes;
      bool ok = keyword == "data" ? ByteItems(&bytes) : ReadRecordForm(keyword, &reader_, &bytes);
      if (!ok) return false;
      if (held + bytes.size() > kMaxRecordSize) {
        return Fail("a record or resource holds at most 65535 bytes");
      }
      EditCurrentData(
          [&bytes](auto& data) { data.insert(data.end(), bytes.begin(), bytes.end()); });
      return true;
    }
    return Fail("unknown statement \"" + TerminalText(keyword) + "\"");
  }

  // Checks of a whole database, once it is complete.
  bool Finish() {
    if (database() == nullptr) return true;
    database::Database& db = *database();
    if (!db.resources.empty() && !db.isResourceDatabase()) {
      return reader_.FailAt(databaseLine_, "database \"" + TerminalText(db.name) +
                                               "\" has resources but not the attribute resource");
    }
    if (!db.records.empty() && db.isResourceDatabase()) {
      return reader_.FailAt(databaseLine_, "database \"" + TerminalText(db.name) +
                                               "\" is a resource database but has records");
    }
    return true;
  }

  // The first fault, or Ok.
  const vornsync::Status& status() const { return reader_.status(); }

 private:
  database::Database* database() { return databases_->empty() ? nullptr : &databases_->back(); }

  // Calls edit(data) with the data of the record or resource being read; false when there is
  // none.
  template <typename Edit>
  bool EditCurrentData(Edit edit) {
    if (database() == nullptr || !inRecord_) return false;
    database::Database& db = *database();
    if (recordIsResource_) {
      if (db.resources.empty()) return false;
      edit(db.resources.back().data);
    } else {
      if (db.records.empty()) return false;
      edit(db.records.back().data);
    }
    return true;
  }

  bool Fail(const std::string& message) { return reader_.Fail(message); }

  template <typename T>
  bool NumberValue(T* field, int64_t min, int64_t max) {
    // The keyword of the statement, its first token, names the value in the reader's message.
    // Callers pass a max that fits T, so the cast loses nothing.
    int64_t value;
    if (!reader_.Number(reader_.line().tokens[0].text, min, max, &value)) return false;
    *field = static_cast<T>(value);
    return reader_.End();
  }

  // Accepts a quoted code or a plain number. The first character lands in the highest byte: "DATA"
  // becomes 0x44415441. Each character is cast to uint8_t first, since a negative char would
  // otherwise set all the bits above it.
  bool CodeValue(uint32_t* field) {
    const Token* token = reader_.Peek();
    if (token != nullptr && token->kind == TokenKind::kString) {
      if (token->text.size() != 4) return Fail("a four-character code must have 4 characters");
      uint32_t code = 0;
      for (char c : token->text) code = (code << 8) | static_cast<uint8_t>(c);
      *field = code;
      reader_.Skip();
      return reader_.End();
    }
    return NumberValue<uint32_t>(field, 0, 0xFFFFFFFF);
  }

  bool TimeValue(uint32_t* field) {
    std::string word;
    if (!reader_.Word("a time (YYYY-MM-DDTHH:MM:SS or seconds since 1904)", &word)) return false;
    int64_t seconds;
    if (database::ParsePalmTime(word, field)) return reader_.End();
    if (!ParseNumber(word, 0, 0xFFFFFFFF, &seconds)) {
      return Fail(
          "a time must be YYYY-MM-DDTHH:MM:SS (UTC, 1904 to 2040) or seconds since "
          "1904, not \"" +
          TerminalText(word) + "\"");
    }
    *field = static_cast<uint32_t>(seconds);
    return reader_.End();
  }

  bool DatabaseStatement() {
    std::string name;
    if (!Finish()) return false;
    if (!reader_.Text("the database name", &name) || !reader_.End()) return false;
    if (name.empty() || name.size() > kMaxNameSize) {
      return Fail("a database name has 1 to 31 characters");
    }
    if (name.find('\0') != std::string::npos) return Fail("a database name holds no \\0");
    if (!names_.insert(name).second) {
      return Fail("a second database named \"" + TerminalText(name) + "\"");
    }
    database::Database db;
    db.name = name;
    databases_->push_back(std::move(db));
    databaseLine_ = reader_.line().number;
    inRecord_ = false;
    ids_.clear();
    return true;
  }

  bool DatabaseAttributes() {
    uint16_t attributes = 0;
    while (!reader_.AtEnd()) {
      std::string word;
      if (!reader_.Word("an attribute name", &word)) return false;
      bool known = false;
      for (const AttributeName& name : DatabaseAttributeNames()) {
        if (word == name.name) {
          attributes |= name.bit;
          known = true;
        }
      }
      int64_t value;
      if (!known && ParseNumber(word, 0, 0xFFFF, &value)) {
        attributes |= static_cast<uint16_t>(value);
        known = true;
      }
      if (!known) return Fail("unknown database attribute \"" + TerminalText(word) + "\"");
    }
    // The open flag belongs to a database in use, never to a described one.
    database()->attributes = attributes & static_cast<uint16_t>(~database::kDbAttrOpen);
    return true;
  }

  // BYTES: texts, <hexadecimal> groups and "zeros N".
  bool ByteItems(database::Bytes* bytes) {
    while (!reader_.AtEnd()) {
      const Token& token = *reader_.Peek();
      if (token.kind == TokenKind::kString || token.kind == TokenKind::kBytes) {
        bytes->insert(bytes->end(), token.text.begin(), token.text.end());
        reader_.Skip();
      } else if (token.text == "zeros") {
        reader_.Skip();
        int64_t count;
        if (!reader_.Number("zeros", 0, kMaxRecordSize, &count)) return false;
        bytes->insert(bytes->end(), static_cast<size_t>(count), 0);
      } else {
        return Fail("expected bytes (\"text\", <hex> or zeros N), not \"" +
                    TerminalText(token.text) + "\"");
      }
      if (bytes->size() > kMaxRecordSize) return Fail("at most 65535 bytes");
    }
    return true;
  }

  bool Block(std::optional<database::Bytes>* block) {
    database::Bytes bytes;
    if (!ByteItems(&bytes)) return false;
    if (!block->has_value()) block->emplace();
    if ((*block)->size() + bytes.size() > kMaxRecordSize) {
      return Fail("a block holds at most 65535 bytes");
    }
    (*block)->insert((*block)->end(), bytes.begin(), bytes.end());
    return true;
  }

  bool ReportInfo() {
    database::Bytes block;
    if (!ReadReportInfo(&reader_, &block)) return false;
    if (database()->appInfo.has_value()) return Fail("the application-info block is given twice");
    database()->appInfo = std::move(block);
    return true;
  }

  bool RecordId(uint32_t* id) {
    int64_t value;
    if (!reader_.Number("id", 0, kMaxRecordId, &value)) return false;
    // Id 0 is exempt from the check for duplicates, so any number of records may carry it. Other
    // ids must be unique within their database.
    if (value != 0 && !ids_.insert(static_cast<uint32_t>(value)).second) {
      return Fail("a second record with id " + std::to_string(value));
    }
    *id = static_cast<uint32_t>(value);
    return true;
  }

  bool RecordStatement() {
    if (database()->isResourceDatabase()) {
      return Fail("a resource database holds resources, not records");
    }
    database::Record record;
    bool haveId = false;
    while (!reader_.AtEnd()) {
      std::string word;
      if (!reader_.Word("a record field", &word)) return false;
      bool known = false;
      for (const AttributeName& name : RecordAttributeNames()) {
        if (word == name.name) {
          record.attributes |= static_cast<uint8_t>(name.bit);
          known = true;
        }
      }
      if (known) continue;
      int64_t value;
      if (word == "id") {
        if (haveId) return Fail("id given twice");
        if (!RecordId(&record.uniqueId)) return false;
        haveId = true;
      } else if (word == "category") {
        if (!reader_.Number("category", 0, 15, &value)) return false;
        record.category = static_cast<uint8_t>(value);
      } else if (word == "attributes") {
        if (!reader_.Number("attributes", 0, 255, &value)) return false;
        record.attributes |= static_cast<uint8_t>(value);
      } else {
        return Fail("unknown record field \"" + TerminalText(word) +
                    "\" (id, category, attributes, deleted, dirty, busy, secret, archived)");
      }
    }
    if (!haveId) return Fail("a record needs its id (record id N ...)");
    // A file's attribute byte holds either the category or, for a deleted record, the
    // archived flag: other combinations could not be written as described.
    if ((record.attributes & kSmRecordDeleted) && record.category != 0) {
      return Fail("a deleted record has no category in a file");
    }
    if ((record.attributes & (kSmRecordDeleted | kSmRecordArchived)) == kSmRecordArchived) {
      return Fail("only a deleted record can be archived in a file");
    }
    if (record.attributes & kUnnamedRecordBits) {
      return Fail("the record attribute bits 0x07 do not exist");
    }
    if (database()->records.size() >= 0xFFFF) return Fail("a database holds at most 65535 records");
    database()->records.push_back(std::move(record));
    inRecord_ = true;
    recordIsResource_ = false;
    return true;
  }

  bool ResourceStatement() {
    database::Resource resource;
    bool haveType = false, haveId = false;
    bool ok = reader_.KeyValues("resource (type, id)", [&](const std::string& key) {
      if (key == "type") {
        std::string code;
        if (!reader_.Text("type", &code)) return -1;
        if (code.size() != 4) {
          Fail("a resource type must have 4 characters");
          return -1;
        }
        for (char c : code) resource.type = (resource.type << 8) | static_cast<uint8_t>(c);
        haveType = true;
      } else if (key == "id") {
        int64_t value;
        if (!reader_.Number("id", 0, 0xFFFF, &value)) return -1;
        resource.id = static_cast<uint16_t>(value);
        haveId = true;
      } else {
        return 0;
      }
      return 1;
    });
    if (!ok) return false;
    if (!haveType || !haveId) return Fail("a resource needs its type and id");
    database()->resources.push_back(std::move(resource));
    inRecord_ = true;
    recordIsResource_ = true;
    return true;
  }

  std::vector<database::Database>* databases_;
  StatementReader reader_;
  // Names seen in the whole description, whereas ids_ is emptied at each database statement.
  std::set<std::string> names_;
  std::set<uint32_t> ids_;
  int databaseLine_ = 0;
  // Stays true through statements such as appinfo, so a data statement after one still extends the
  // last record or resource.
  bool inRecord_ = false;
  // Has a meaning only while inRecord_ is true.
  bool recordIsResource_ = false;
};

}  // namespace

vornsync::Status ParseHandheldDescription(std::string_view text,
                                          std::vector<database::Database>* databases) {
  std::vector<Line> lines;
  vornsync::Status split = SplitLines(text, &lines);
  if (!split.ok()) return split;
  std::vector<database::Database> result;
  Parser parser(&result);
  for (const Line& line : lines) {
    if (!parser.Parse(line)) return parser.status();
  }
  if (!parser.Finish()) return parser.status();
  *databases = std::move(result);
  return vornsync::Status::Ok();
}

}  // namespace hotsync::description
