/*
 * Reads a text description of handheld databases into Database values and writes such values back
 * as text. Reading goes from SplitLines and TokenizeLine, which make statements out of physical
 * lines, to Parser, which takes the statements in order and adds each to the database begun last;
 * the caller gets the result only when all of it was accepted. Writing shows a record by its named
 * fields when its bytes fit the layout of its database, and as plain bytes otherwise. Both
 * directions share the flag tables and the calendar functions, so a change to a statement's form
 * has to be made on both sides.
 */
#include "hotsync/program/handheld_description.h"

#include <cstdio>
#include <limits>
#include <set>

#include "host/sync_manager.h"
#include "hotsync/program/record_layouts.h"
#include "hotsync/program/text_escape.h"

namespace hotsync::program {
namespace {

// ---- Database and record attribute names --------------------------------------------------

struct Flag {
  const char* name;
  uint16_t bit;
};

// Used for reading and for writing: a name added here is accepted by the attributes statement and
// printed by FlagsText, in the order of this table. Bits without a name are read and printed as a
// number.
constexpr Flag kDatabaseFlags[] = {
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

constexpr Flag kRecordFlags[] = {
    {"deleted", kSmRecordDeleted}, {"dirty", kSmRecordDirty},       {"busy", kSmRecordBusy},
    {"secret", kSmRecordSecret},   {"archived", kSmRecordArchived},
};
// The bits of the attribute byte that name no attribute.
constexpr uint8_t kNoRecordFlags = 0x07;

// Record ids take three bytes in a database file.
constexpr uint32_t kMaxRecordId = 0xFFFFFF;
constexpr size_t kMaxRecordSize = 0xFFFF;
// The name field of the file header has 32 bytes, the last of them for the closing zero.
constexpr size_t kMaxNameSize = 31;

// ---- Times --------------------------------------------------------------------------------

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that the leap day is the last day of its year and needs no
  // special case. January and February therefore belong to the year before: 1904-01-01 is counted
  // in year 1903.
  y -= m <= 2;
  // An era is 400 years, or 146097 days, after which the calendar repeats. Division rounds toward
  // zero, so negative years are shifted by 399 first: year -1 gives era -1 and year 399 of that
  // era, not era 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The day of the year from 1 March. Five months from March on have 153 days, and the rounding
  // spreads 31 and 30 correctly: April starts at (153 + 2) / 5 = 31, January at (1530 + 2) / 5 =
  // 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1904-01-01 the sum is 4 *
  // 146097 + 110973 - 719468 = -24107.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same eras and years from March. ParsePalmTime depends on
// the two agreeing, since it finds impossible dates by converting there and back.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. Day 1460 of an era is the 29 February that
  // ends year 3: (1460 - 1) / 365 is 3, where 1460 / 365 would already give 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // The month counted from March, 0 to 11. Day 306 gives 1532 / 153 = 10, which the lines below
  // turn into month 1 and day 306 - 306 + 1 = 1, and the year goes up by one again for January and
  // February.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// -24107, the day on which the seconds of a Palm time start.
const int64_t kPalmEpochDays = DaysFromCivil(1904, 1, 1);

// ---- Numbers ------------------------------------------------------------------------------

// Decimal (with an optional minus) or 0x hexadecimal, within [min, max].
bool ParseNumber(const std::string& text, int64_t min, int64_t max, int64_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int base = 10;
  // The prefix counts only with something after it. A bare "0x" stays decimal and fails at the x,
  // and "-0x10" gives -16.
  if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Refuses an empty word and a lone minus.
  if (i >= text.size()) return false;
  uint64_t result = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit = (c >= '0' && c <= '9')                 ? c - '0'
                : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                       : -1;
    if (digit < 0) return false;
    result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Tested after each digit, so the next multiplication by at most 16 stays far from the limit
    // of 64 bits however long the word is, and the conversion to a signed number below is exact.
    // The limit lies well above 0xFFFFFFFF, the largest maximum used in these statements.
    if (result > (uint64_t{1} << 40)) return false;
  }
  int64_t signedValue = negative ? -static_cast<int64_t>(result) : static_cast<int64_t>(result);
  if (signedValue < min || signedValue > max) return false;
  *value = signedValue;
  return true;
}

// ---- Lines and tokens ---------------------------------------------------------------------

enum class TokenKind { kWord, kString, kBytes };

// The kind must be looked at before the text: the word zeros and the quoted text "zeros" hold the
// same characters but mean a keyword and five bytes. Texts are held already unescaped, so they may
// contain zero bytes.
struct Token {
  TokenKind kind;
  std::string text;  // the word, or the bytes of a text or of a hexadecimal group
};

// One statement, which may be spread over several physical lines. Errors of the parser give the
// number of the first of them, while errors of TokenizeLine give the physical line itself.
struct Line {
  int number = 0;  // of its first physical line
  std::vector<Token> tokens;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The carriage return is among the blanks, so descriptions with CRLF line ends read the same. The
// line feed is missing because SplitLines has already cut there.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string LinePrefix(int number) { return "line " + std::to_string(number) + ": "; }

// Splits one physical line into tokens, appending to *tokens.
bool TokenizeLine(std::string_view line, int number, std::vector<Token>* tokens,
                  std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      // A backslash takes the character after it along, so \" does not end the text. When the
      // backslash is the last character, the step of two goes beyond the end of the line, which
      // the test below treats as a missing quote.
      size_t start = ++i;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      if (i >= line.size()) {
        *error = LinePrefix(number) + "a text has no closing double quote";
        return false;
      }
      Token token{TokenKind::kString, {}};
      std::string problem;
      if (!UnescapeBytes(line.substr(start, i - start), &token.text, &problem)) {
        *error = LinePrefix(number) + problem;
        return false;
      }
      tokens->push_back(std::move(token));
      ++i;
    } else if (c == '<') {
      Token token{TokenKind::kBytes, {}};
      // Holds the first digit of a pair until the second comes, -1 while none waits. It survives
      // blanks, so <0 1> is the single byte 01, and a digit still waiting at the closing > means
      // an odd number of digits.
      int high = -1;
      for (++i; i < line.size() && line[i] != '>'; ++i) {
        if (IsBlank(line[i])) continue;
        int digit = HexDigit(line[i]);
        if (digit < 0) {
          *error = LinePrefix(number) + "only hexadecimal digits may stand between < and >";
          return false;
        }
        if (high < 0) {
          high = digit;
        } else {
          token.text.push_back(static_cast<char>(high * 16 + digit));
          high = -1;
        }
      }
      if (i >= line.size()) {
        *error = LinePrefix(number) + "a byte group has no closing >";
        return false;
      }
      if (high >= 0) {
        *error = LinePrefix(number) + "a byte group has an odd number of hexadecimal digits";
        return false;
      }
      tokens->push_back(std::move(token));
      ++i;
    } else {
      size_t start = i;
      // A word also ends at a quote, a byte group or a comment, so blanks before those are not
      // needed: id 5#note is read as id and 5.
      while (i < line.size() && !IsBlank(line[i]) && line[i] != '"' && line[i] != '<' &&
             line[i] != '#') {
        ++i;
      }
      tokens->push_back({TokenKind::kWord, std::string(line.substr(start, i - start))});
    }
  }
  return true;
}

bool SplitLines(std::string_view text, std::vector<Line>* lines, std::string* error) {
  size_t pos = 0;
  int number = 0;
  bool continuing = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view physical = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    // A physical line begins a new statement unless the one before went on. Empty lines and
    // comment lines give a statement without tokens, which Parser::Parse accepts.
    if (!continuing) lines->push_back({number, {}});
    // Taken after the push_back above, which may move the elements of the vector.
    Line& line = lines->back();
    if (!TokenizeLine(physical, number, &line.tokens, error)) return false;
    continuing = !line.tokens.empty() && line.tokens.back().kind == TokenKind::kWord &&
                 line.tokens.back().text == "\\";
    // Removed here, so the parser sees the joined tokens without the mark.
    if (continuing) line.tokens.pop_back();
  }
  if (continuing) {
    *error = LinePrefix(number) + "the description ends with a line that goes on (\\)";
    return false;
  }
  return true;
}

// ---- The parser ---------------------------------------------------------------------------

class Parser {
 public:
  // Appends to the caller's vector as it reads and does not undo anything on an error;
  // ParseHandheldDescription therefore gives it a vector of its own.
  explicit Parser(std::vector<Database>* databases) : databases_(databases) {}

  bool Parse(const Line& line, std::string* error) {
    // The line, the position in its tokens and the place for the error are set anew for each
    // statement. The methods below share them: they move next_ past what they have read, and when
    // they return false they have already set the error, which must be passed on unchanged.
    line_ = &line;
    next_ = 0;
    error_ = error;
    if (line.tokens.empty()) return true;
    std::string keyword;
    if (!Word("a statement", &keyword)) return false;
    // Handled before the test for a current database, since the first database statement has none
    // yet.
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
    if (keyword == "data" || keyword == "project" || keyword == "item" || keyword == "report") {
      Bytes* data = CurrentData();
      if (data == nullptr) return Fail("\"" + keyword + "\" outside a record or resource");
      // Read into bytes of its own first, so a statement that fails adds nothing. Several such
      // statements under one record are joined in order, and the limit below applies to their sum.
      Bytes bytes;
      bool ok = keyword == "data"      ? ByteItems(&bytes)
                : keyword == "project" ? ProjectForm(&bytes)
                : keyword == "item"    ? ItemForm(&bytes)
                                       : ReportForm(&bytes);
      if (!ok) return false;
      if (data->size() + bytes.size() > kMaxRecordSize) {
        return Fail("a record or resource holds at most 65535 bytes");
      }
      data->insert(data->end(), bytes.begin(), bytes.end());
      return true;
    }
    return Fail("unknown statement \"" + TerminalText(keyword) + "\"");
  }

  // Checks of a whole database, once it is complete.
  bool Finish(std::string* error) {
    error_ = error;
    if (database() == nullptr) return true;
    Database& db = *database();
    // Tested only at the end of a database, because the attributes statement may come after the
    // resources.
    if (!db.resources.empty() && !db.isResourceDatabase()) {
      return FailAt(databaseLine_, "database \"" + TerminalText(db.name) +
                                       "\" has resources but not the attribute resource");
    }
    // RecordStatement already refuses records when the attribute is known; this catches an
    // attributes statement that comes after the records.
    if (!db.records.empty() && db.isResourceDatabase()) {
      return FailAt(databaseLine_, "database \"" + TerminalText(db.name) +
                                       "\" is a resource database but has records");
    }
    return true;
  }

 private:
  // The database begun last is the current one. Ask for it again rather than keep the pointer: the
  // next database statement may move the vector's elements.
  Database* database() { return databases_->empty() ? nullptr : &databases_->back(); }

  // The place for the bytes of data and form statements: the record or resource begun last in this
  // database. Statements such as appinfo in between do not change it; only a new database
  // statement does.
  Bytes* CurrentData() {
    if (database() == nullptr || !inRecord_) return nullptr;
    Database& db = *database();
    if (recordIsResource_) return db.resources.empty() ? nullptr : &db.resources.back().data;
    return db.records.empty() ? nullptr : &db.records.back().data;
  }

  bool Fail(const std::string& message) { return FailAt(line_->number, message); }
  bool FailAt(int number, const std::string& message) {
    *error_ = LinePrefix(number) + message;
    return false;
  }

  bool AtEnd() const { return next_ >= line_->tokens.size(); }
  const Token* Peek() const { return AtEnd() ? nullptr : &line_->tokens[next_]; }

  // Accepts unquoted words alone, so a quoted text can serve neither as a keyword nor as a number.
  // Nothing is consumed on failure.
  bool Word(const char* what, std::string* word) {
    const Token* token = Peek();
    if (token == nullptr || token->kind != TokenKind::kWord) {
      return Fail(std::string("expected ") + what);
    }
    *word = token->text;
    ++next_;
    return true;
  }

  // One or more texts, joined.
  bool Text(const std::string& what, std::string* text) {
    const Token* token = Peek();
    if (token == nullptr || token->kind != TokenKind::kString) {
      return Fail("expected a text in double quotes for " + what);
    }
    text->clear();
    // Texts that follow one another are joined, which is how a long text can be spread over
    // continued lines, as LongText writes it: "ab" "cd" is read as abcd.
    while ((token = Peek()) != nullptr && token->kind == TokenKind::kString) {
      *text += token->text;
      ++next_;
    }
    return true;
  }

  bool Number(const std::string& what, int64_t min, int64_t max, int64_t* value) {
    std::string word;
    if (!Word(("a number for " + what).c_str(), &word)) return false;
    if (!ParseNumber(word, min, max, value)) {
      return Fail(what + " must be a number from " + std::to_string(min) + " to " +
                  std::to_string(max) + ", not \"" + TerminalText(word) + "\"");
    }
    return true;
  }

  // Refuses leftover tokens, so that a misspelt or surplus value is reported instead of ignored.
  bool End() {
    if (AtEnd()) return true;
    const Token& token = line_->tokens[next_];
    std::string shown = token.kind == TokenKind::kWord     ? TerminalText(token.text)
                        : token.kind == TokenKind::kString ? QuoteBytes(token.text)
                                                           : "<...>";
    return Fail("unexpected " + shown + " at the end of the statement");
  }

  template <typename T>
  bool NumberValue(T* field, int64_t min, int64_t max) {
    int64_t value;
    // The statement's keyword is its first token and serves as the name in the error message. The
    // caller must give a range that fits T, because the conversion below does not check.
    if (!Number(line_->tokens[0].text, min, max, &value)) return false;
    *field = static_cast<T>(value);
    return End();
  }

  // Takes a quoted code or a plain number. The first character goes into the highest byte, "DATA"
  // giving 0x44415441; the conversion to uint8_t keeps a character above 0x7F from filling the
  // higher bits with ones.
  bool CodeValue(uint32_t* field) {
    const Token* token = Peek();
    if (token != nullptr && token->kind == TokenKind::kString) {
      if (token->text.size() != 4) return Fail("a four-character code must have 4 characters");
      uint32_t code = 0;
      for (char c : token->text) code = (code << 8) | static_cast<uint8_t>(c);
      *field = code;
      ++next_;
      return End();
    }
    return NumberValue<uint32_t>(field, 0, 0xFFFFFFFF);
  }

  bool TimeValue(uint32_t* field) {
    std::string word;
    if (!Word("a time (YYYY-MM-DDTHH:MM:SS or seconds since 1904)", &word)) return false;
    int64_t seconds;
    // The calendar form is tried first; when it does not match, it leaves *field alone and the
    // word is read as a count of seconds.
    if (ParsePalmTime(word, field)) return End();
    if (!ParseNumber(word, 0, 0xFFFFFFFF, &seconds)) {
      return Fail(
          "a time must be YYYY-MM-DDTHH:MM:SS (UTC, 1904 to 2040) or seconds since "
          "1904, not \"" +
          TerminalText(word) + "\"");
    }
    *field = static_cast<uint32_t>(seconds);
    return End();
  }

  bool DatabaseStatement() {
    std::string name;
    // The database before this one is complete now, so its checks run here; the last one is
    // checked by ParseHandheldDescription.
    if (!Finish(error_)) return false;
    if (!Text("the database name", &name) || !End()) return false;
    if (name.empty() || name.size() > kMaxNameSize) {
      return Fail("a database name has 1 to 31 characters");
    }
    if (name.find('\0') != std::string::npos) return Fail("a database name holds no \\0");
    // Names must differ within the whole description, while record ids, cleared below, must differ
    // only within one database.
    if (!names_.insert(name).second) {
      return Fail("a second database named \"" + TerminalText(name) + "\"");
    }
    Database db;
    db.name = name;
    databases_->push_back(std::move(db));
    databaseLine_ = line_->number;
    inRecord_ = false;
    ids_.clear();
    return true;
  }

  bool DatabaseAttributes() {
    // Names and numbers on the line are combined: backup 0x1000 gives 0x1008. A second attributes
    // statement replaces the first instead of adding to it.
    uint16_t attributes = 0;
    while (!AtEnd()) {
      std::string word;
      if (!Word("an attribute name", &word)) return false;
      bool known = false;
      for (const Flag& flag : kDatabaseFlags) {
        if (word == flag.name) {
          attributes |= flag.bit;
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
    database()->attributes = attributes & static_cast<uint16_t>(~kDbAttrOpen);
    return true;
  }

  // BYTES: texts, <hexadecimal> groups and "zeros N".
  bool ByteItems(Bytes* bytes) {
    while (!AtEnd()) {
      const Token& token = line_->tokens[next_];
      // A text and a byte group both hold their final bytes by now and are treated alike: "ab"
      // <00ff> zeros 2 gives 61 62 00 ff 00 00.
      if (token.kind == TokenKind::kString || token.kind == TokenKind::kBytes) {
        bytes->insert(bytes->end(), token.text.begin(), token.text.end());
        ++next_;
      } else if (token.text == "zeros") {
        ++next_;
        int64_t count;
        if (!Number("zeros", 0, kMaxRecordSize, &count)) return false;
        bytes->insert(bytes->end(), static_cast<size_t>(count), 0);
      } else {
        return Fail("expected bytes (\"text\", <hex> or zeros N), not \"" +
                    TerminalText(token.text) + "\"");
      }
      if (bytes->size() > kMaxRecordSize) return Fail("at most 65535 bytes");
    }
    return true;
  }

  bool Block(std::optional<Bytes>* block) {
    Bytes bytes;
    if (!ByteItems(&bytes)) return false;
    // The block comes into being even when no bytes are given, so appinfo alone on a line
    // describes a block that is present but empty, unlike no statement at all. Further statements
    // of the same keyword append to it.
    if (!block->has_value()) block->emplace();
    if ((*block)->size() + bytes.size() > kMaxRecordSize) {
      return Fail("a block holds at most 65535 bytes");
    }
    (*block)->insert((*block)->end(), bytes.begin(), bytes.end());
    return true;
  }

  // Reads "key value" pairs until the end of the line; each key at most once.
  template <typename Handler>
  bool KeyValues(const char* form, Handler handler) {
    std::set<std::string> seen;
    while (!AtEnd()) {
      std::string key;
      if (!Word("a field name", &key)) return false;
      if (!seen.insert(key).second) return Fail("field \"" + key + "\" given twice");
      // The handler must consume the value itself. It returns 1 when it has read the field, 0 when
      // it does not know the key, and a negative number when the value was wrong and the error is
      // already set.
      int result = handler(key);
      if (result < 0) return false;
      if (result == 0) {
        return Fail("\"" + TerminalText(key) + "\" is not a field of " + form);
      }
    }
    return true;
  }

  // The handler's answer for a number or text field of a form: 1 when read into *field, -1
  // when not (the error set).
  template <typename T>
  int NumberField(const std::string& key, int64_t min, int64_t max, T* field) {
    int64_t value;
    if (!Number(key, min, max, &value)) return -1;
    *field = static_cast<T>(value);
    return 1;
  }
  int TextField(const std::string& key, std::string* field) { return Text(key, field) ? 1 : -1; }

  bool ReportInfo() {
    ReportInfoFields fields;
    bool ok = KeyValues("report-info (remove, created, company)", [&](const std::string& key) {
      if (key == "remove") return NumberField(key, 0, 255, &fields.removeFlag);
      if (key == "created") {
        return NumberField(key, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max(), &fields.createTime);
      }
      if (key == "company") return TextField(key, &fields.companyName);
      return 0;
    });
    if (!ok) return false;
    Bytes block;
    if (!EncodeReportInfo(fields, &block)) return Fail("a company name has at most 81 bytes");
    // The form describes the whole block and cannot be joined to bytes given earlier.
    if (database()->appInfo.has_value()) return Fail("the application-info block is given twice");
    database()->appInfo = std::move(block);
    return true;
  }

  bool RecordId(uint32_t* id) {
    int64_t value;
    if (!Number("id", 0, kMaxRecordId, &value)) return false;
    // Id 0 may be given to several records; any other id once in a database.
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
    Record record;
    bool haveId = false;
    while (!AtEnd()) {
      std::string word;
      if (!Word("a record field", &word)) return false;
      bool known = false;
      for (const Flag& flag : kRecordFlags) {
        if (word == flag.name) {
          // Named flags and the number after attributes are combined, in whatever order they stand
          // on the line.
          record.attributes |= static_cast<uint8_t>(flag.bit);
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
        if (!Number("category", 0, 15, &value)) return false;
        record.category = static_cast<uint8_t>(value);
      } else if (word == "attributes") {
        if (!Number("attributes", 0, 255, &value)) return false;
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
    // With both bits masked, equality with the archived bit alone means archived without deleted.
    if ((record.attributes & (kSmRecordDeleted | kSmRecordArchived)) == kSmRecordArchived) {
      return Fail("only a deleted record can be archived in a file");
    }
    if (record.attributes & kNoRecordFlags) {
      return Fail("the record attribute bits 0x07 do not exist");
    }
    if (database()->records.size() >= 0xFFFF) return Fail("a database holds at most 65535 records");
    database()->records.push_back(std::move(record));
    // From here on data and form statements go to this record; ResourceStatement does the same for
    // its resource.
    inRecord_ = true;
    recordIsResource_ = false;
    return true;
  }

  bool ResourceStatement() {
    Resource resource;
    bool haveType = false, haveId = false;
    bool ok = KeyValues("resource (type, id)", [&](const std::string& key) {
      if (key == "type") {
        std::string code;
        if (!Text("type", &code)) return -1;
        if (code.size() != 4) {
          // Fail returns false, which as an answer of the handler would be 0, an unknown key. The
          // -1 has to be returned separately.
          Fail("a resource type must have 4 characters");
          return -1;
        }
        // Four shifts by 8 fill all 32 bits, with the first character highest, as in CodeValue.
        for (char c : code) resource.type = (resource.type << 8) | static_cast<uint8_t>(c);
        haveType = true;
      } else if (key == "id") {
        int64_t value;
        if (!Number("id", 0, 0xFFFF, &value)) return -1;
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

  bool ProjectForm(Bytes* bytes) {
    ProjectFields fields;
    auto field = [&](const std::string& key) {
      if (key == "value") return NumberField(key, 0, 0xFFFFFFFF, &fields.handheldValue);
      if (key == "origin") return NumberField(key, 0, 0xFFFFFFFF, &fields.origin);
      if (key == "name") return TextField(key, &fields.name);
      if (key == "client") return TextField(key, &fields.client);
      if (key == "work-order") return TextField(key, &fields.workOrder);
      if (key == "other") return TextField(key, &fields.other);
      // The only key left is the rate, which needs its own reading because it is a word with an
      // optional fraction, not a whole number.
      if (key != "rate") return 0;
      std::string word;
      if (!Word("a rate", &word)) return -1;
      if (!ParseRate(word, &fields)) {
        Fail("a rate is [-]WHOLE[.FRACTION] with a fraction of 0-255, not \"" + TerminalText(word) +
             "\"");
        return -1;
      }
      return 1;
    };
    bool ok = KeyValues("project (value, rate, origin, name, client, work-order, other)", field);
    if (!ok) return false;
    *bytes = EncodeProject(fields);
    return true;
  }

  bool ItemForm(Bytes* bytes) {
    NameFields fields;
    bool ok = KeyValues("item (value, name)", [&](const std::string& key) {
      if (key == "value") return NumberField(key, 0, 0xFFFFFFFF, &fields.handheldValue);
      if (key == "name") return TextField(key, &fields.name);
      return 0;
    });
    if (!ok) return false;
    *bytes = EncodeName(fields);
    return true;
  }

  bool ReportForm(Bytes* bytes) {
    ReportFields fields;
    bool ok = KeyValues("report (date, kind, name, body, reserved)", [&](const std::string& key) {
      if (key == "kind") return NumberField(key, 0, 255, &fields.kind);
      if (key == "name") return TextField(key, &fields.name);
      if (key == "body") return TextField(key, &fields.body);
      if (key == "date") {
        std::string word;
        if (!Word("a date", &word)) return -1;
        if (!ParseReportDate(word, &fields.date)) {
          Fail("a report date is YYYY-MM-DD (1904 to 2031) or a number 0-65535, not \"" +
               TerminalText(word) + "\"");
          return -1;
        }
      } else if (key == "reserved") {
        // Takes exactly one token, a byte group or a text, unlike name and body, which join
        // several texts. A second one is refused by KeyValues, which then expects a field name.
        const Token* token = Peek();
        if (token == nullptr || token->kind == TokenKind::kWord) {
          Fail("reserved takes <hex> bytes or a text");
          return -1;
        }
        if (token->text.size() > kReportReservedSize) {
          Fail("reserved holds at most 21 bytes");
          return -1;
        }
        fields.reserved = token->text;
        ++next_;
      } else {
        return 0;
      }
      return 1;
    });
    if (!ok) return false;
    *bytes = EncodeReport(fields);
    return true;
  }

  std::vector<Database>* databases_;
  std::set<std::string> names_;
  std::set<uint32_t> ids_;
  // Kept because Finish runs when line_ already points to a later statement, while its errors
  // belong to the line of the database statement.
  int databaseLine_ = 0;
  bool inRecord_ = false;
  bool recordIsResource_ = false;
  // Borrowed from the caller of Parse, so the Line must live as long as the call.
  const Line* line_ = nullptr;
  size_t next_ = 0;
  std::string* error_ = nullptr;
};

// ---- The canonical description ------------------------------------------------------------

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

std::string CodeText(uint32_t code) {
  std::string bytes;
  // Highest byte first, the reverse of what CodeValue reads.
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((code >> shift) & 0xFF));
  }
  return QuoteBytes(bytes);
}

// The names of the flags set in bits, then the bits that have none in hexadecimal.
template <size_t N>
std::string FlagsText(const Flag (&flags)[N], uint16_t bits) {
  std::string text;
  // For the database flags, 0x1009 gives "resource backup 0x1000": the named bits are taken out of
  // rest, and what is left follows as one number. DatabaseAttributes reads this text back to the
  // same bits.
  uint16_t rest = bits;
  for (const Flag& flag : flags) {
    if (bits & flag.bit) {
      text += std::string(text.empty() ? "" : " ") + flag.name;
      rest = static_cast<uint16_t>(rest & ~flag.bit);
    }
  }
  if (rest != 0) text += (text.empty() ? "" : " ") + Hex32(rest);
  return text;
}

}  // namespace

std::string DatabaseAttributesText(uint16_t attributes) {
  return FlagsText(kDatabaseFlags, attributes);
}

std::string RecordAttributesText(uint8_t attributes) { return FlagsText(kRecordFlags, attributes); }

namespace {

// Statement lines of bytes: <hex> groups of up to 16 bytes, and "zeros N" for 16 zeros or more.
void AppendByteLines(std::string* out, const std::string& indent, const std::string& keyword,
                     const Bytes& bytes) {
  constexpr size_t kGroup = 16;
  size_t i = 0;
  while (i < bytes.size()) {
    // Counts the zeros from here on. Three bytes, 20 zeros and one more byte give three lines: a
    // group of three, zeros 20 and a group of one. Empty bytes give no line at all.
    size_t zeros = 0;
    while (i + zeros < bytes.size() && bytes[i + zeros] == 0) ++zeros;
    if (zeros >= kGroup) {
      *out += indent + keyword + " zeros " + std::to_string(zeros) + "\n";
      i += zeros;
      continue;
    }
    size_t end = i;
    while (end < bytes.size() && end - i < kGroup) {
      size_t run = 0;
      while (end + run < bytes.size() && bytes[end + run] == 0) ++run;
      // Ends the group before a long run of zeros, so that the run gets its own line; shorter runs
      // stay in the group. The test above has ruled out a long run at i, so the group gets at
      // least one byte and the outer loop moves on.
      if (run >= kGroup) break;
      ++end;
    }
    *out += indent + keyword + " <" + HexBytes(bytes.data() + i, end - i) + ">\n";
    i = end;
  }
}

// A long text as several quoted pieces, one a line, broken after each line feed.
std::string LongText(const std::string& text, const std::string& indent) {
  constexpr size_t kPiece = 64;
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    // Pieces hold at most 64 bytes, counted before escaping: 100 bytes without a line feed become
    // 64 and 36.
    if (end - start > kPiece) end = start + kPiece;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  if (pieces.size() <= 1) return QuoteBytes(text);
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The backslash continues the statement, and Parser::Text joins the pieces again, so the
    // breaks add nothing to the text.
    if (i > 0) out += " \\\n" + indent;
    out += QuoteBytes(pieces[i]);
  }
  return out;
}

bool IsAllZero(const std::string& bytes) {
  return bytes.find_first_not_of('\0') == std::string::npos;
}

// The field form of a record of the database's layout, or "" when the record is not exactly
// of that layout.
std::string FieldForm(RecordLayout layout, const Bytes& data, const std::string& indent) {
  switch (layout) {
    case RecordLayout::kProject: {
      ProjectFields fields;
      Decoded decoded = DecodeProject(data, &fields);
      ProjectFields again = fields;
      // The rate is written as text, so the record is accepted only if that text, parsed and
      // encoded again, gives the very same bytes. Otherwise the empty result makes the caller
      // write plain bytes, and nothing is lost.
      if (!decoded.complete || decoded.trailingBytes != 0 || !ParseRate(RateText(fields), &again) ||
          EncodeProject(again) != data) {
        return "";
      }
      return "project value " + std::to_string(fields.handheldValue) + " rate " + RateText(fields) +
             " origin " + std::to_string(fields.origin) + " name " + QuoteBytes(fields.name) +
             " client " + QuoteBytes(fields.client) + " \\\n" + indent + "    work-order " +
             QuoteBytes(fields.workOrder) + " other " + QuoteBytes(fields.other);
    }
    case RecordLayout::kName: {
      NameFields fields;
      Decoded decoded = DecodeName(data, &fields);
      if (!decoded.complete || decoded.trailingBytes != 0) return "";
      return "item value " + std::to_string(fields.handheldValue) + " name " +
             QuoteBytes(fields.name);
    }
    case RecordLayout::kReport: {
      ReportFields fields;
      Decoded decoded = DecodeReport(data, &fields);
      if (!decoded.complete || decoded.trailingBytes != 0) return "";
      std::string text = "report date " + ReportDateText(fields.date) + " kind " +
                         std::to_string(fields.kind) + " name " + QuoteBytes(fields.name);
      // Written only when a byte in it is not zero, which keeps the usual report short.
      if (!IsAllZero(fields.reserved)) {
        text += " reserved <" +
                HexBytes(reinterpret_cast<const uint8_t*>(fields.reserved.data()),
                         fields.reserved.size()) +
                ">";
      }
      // The nine additional blanks are the width of "    body ", so the continued pieces stand
      // below the first one.
      return text + " \\\n" + indent + "    body " + LongText(fields.body, indent + "         ");
    }
    case RecordLayout::kUnknown: break;
  }
  return "";
}

std::string RecordLine(const Record& record) {
  std::string line = "record id " + std::to_string(record.uniqueId);
  // The attribute bits that have no name, printed as a number after the names. A record with id
  // 12, dirty and secret, in category 3 gives "record id 12 dirty secret category 3".
  uint8_t rest = record.attributes;
  for (const Flag& flag : kRecordFlags) {
    if (record.attributes & flag.bit) {
      line += std::string(" ") + flag.name;
      rest = static_cast<uint8_t>(rest & ~flag.bit);
    }
  }
  if (rest != 0) line += " attributes " + Hex32(rest);
  if (record.category != 0) line += " category " + std::to_string(record.category);
  return line;
}

void AppendBlock(std::string* out, const char* keyword, const std::optional<Bytes>& block) {
  if (!block.has_value()) return;
  // The keyword alone stands for an empty block, which AppendByteLines would pass over without a
  // line; Parser::Block reads it back as present and empty.
  if (block->empty()) {
    *out += std::string("  ") + keyword + "\n";
  } else {
    AppendByteLines(out, "  ", keyword, *block);
  }
}

void DescribeDatabase(const Database& db, bool withTimes, std::string* out) {
  *out += "database " + QuoteBytes(db.name) + "\n";
  *out += "  type " + CodeText(db.type) + "\n";
  *out += "  creator " + CodeText(db.creator) + "\n";
  *out += "  version " + std::to_string(db.version) + "\n";
  // The open flag is left out, as the parser leaves it out, so a database is described the same
  // whether or not it is in use.
  uint16_t attributes = db.attributes & static_cast<uint16_t>(~kDbAttrOpen);
  if (attributes != 0) *out += "  attributes " + DatabaseAttributesText(attributes) + "\n";
  // A time of 0 is not written, and without withTimes none of the three is, so that databases can
  // be compared apart from their dates.
  if (withTimes && db.creationDate != 0)
    *out += "  created " + PalmTimeText(db.creationDate) + "\n";
  if (withTimes && db.modificationDate != 0)
    *out += "  modified " + PalmTimeText(db.modificationDate) + "\n";
  if (withTimes && db.backupDate != 0) *out += "  backed-up " + PalmTimeText(db.backupDate) + "\n";
  if (db.modificationNumber != 0) {
    *out += "  modification-number " + std::to_string(db.modificationNumber) + "\n";
  }
  if (db.uniqueIdSeed != 0) *out += "  unique-id-seed " + std::to_string(db.uniqueIdSeed) + "\n";

  RecordLayout layout = LayoutOfDatabase(db.name);
  bool reportInfo = false;
  if (layout == RecordLayout::kReport && db.appInfo.has_value() &&
      db.appInfo->size() == kReportInfoSize) {
    ReportInfoFields fields;
    Bytes again;
    // The named form is used only when it encodes to exactly the same block. Any other block, such
    // as one with unexpected bytes in it, falls through to plain bytes under appinfo.
    if (DecodeReportInfo(*db.appInfo, &fields).complete && EncodeReportInfo(fields, &again) &&
        again == *db.appInfo) {
      *out += "  report-info remove " + std::to_string(fields.removeFlag) + " created " +
              std::to_string(fields.createTime) + " company " + QuoteBytes(fields.companyName) +
              "\n";
      reportInfo = true;
    }
  }
  if (!reportInfo) AppendBlock(out, "appinfo", db.appInfo);
  AppendBlock(out, "sortinfo", db.sortInfo);

  for (const Record& record : db.records) {
    *out += "  " + RecordLine(record) + "\n";
    std::string form = FieldForm(layout, record.data, "    ");
    if (!form.empty()) {
      *out += "    " + form + "\n";
    } else {
      AppendByteLines(out, "    ", "data", record.data);
    }
  }
  for (const Resource& resource : db.resources) {
    *out +=
        "  resource type " + CodeText(resource.type) + " id " + std::to_string(resource.id) + "\n";
    AppendByteLines(out, "    ", "data", resource.data);
  }
}

}  // namespace

std::string PalmTimeText(uint32_t seconds) {
  // 90061 seconds are one day and 3661 seconds, which gives 1904-01-02T01:01:01. The largest
  // value, 0xFFFFFFFF, is 2040-02-06T06:28:15.
  int64_t days = kPalmEpochDays + seconds / 86400;
  uint32_t rest = seconds % 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u", static_cast<int>(year), month,
                day, rest / 3600, rest / 60 % 60, rest % 60);
  return text;
}

bool ParsePalmTime(const std::string& text, uint32_t* seconds) {
  unsigned year, month, day, hour, minute, second;
  char tail;
  // Exactly six conversions are wanted: a seventh would mean a character after the seconds. Since
  // sscanf also takes numbers shorter than their width, the length and the places of the
  // separators are tested as well.
  if (text.size() != 19 || std::sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c", &year, &month,
                                       &day, &hour, &minute, &second, &tail) != 6) {
    return false;
  }
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  int64_t days = DaysFromCivil(year, month, day);
  int64_t y;
  unsigned m, d;
  // The conversion carries surplus days into the next month: 31 April comes back as 1 May, and 29
  // February 1905 as 1 March, so the month or the day no longer agrees.
  CivilFromDays(days, &y, &m, &d);
  if (m != month || d != day) return false;  // 31 April and the like
  int64_t total = (days - kPalmEpochDays) * 86400 + hour * 3600 + minute * 60 + second;
  // Palm times are unsigned 32-bit seconds, so dates before 1904 and after the early hours of
  // 2040-02-06 are refused.
  if (total < 0 || total > 0xFFFFFFFFLL) return false;
  *seconds = static_cast<uint32_t>(total);
  return true;
}

bool ParseHandheldDescription(std::string_view text, std::vector<Database>* databases,
                              std::string* error) {
  std::vector<Line> lines;
  // Filled in place of the caller's vector, so *databases keeps its old content when any statement
  // is wrong.
  std::vector<Database> result;
  if (!SplitLines(text, &lines, error)) return false;
  Parser parser(&result);
  for (const Line& line : lines) {
    if (!parser.Parse(line, error)) return false;
  }
  // No database statement follows the last database, so its checks have to be started here.
  if (!parser.Finish(error)) return false;
  *databases = std::move(result);
  return true;
}

std::string DescribeHandheld(const std::vector<const Database*>& databases, bool withTimes) {
  std::string out;
  for (size_t i = 0; i < databases.size(); ++i) {
    // The empty line between two databases is for the reader only; the parser skips it.
    if (i > 0) out += "\n";
    DescribeDatabase(*databases[i], withTimes, &out);
  }
  return out;
}

}  // namespace hotsync::program
