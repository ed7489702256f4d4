#include "import/list_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "util/log.h"

namespace vornsync {
namespace {

// What a row of the section table does with the line that it took.
enum class RowAction {
  kNameSection,         // a header, then name lines into one list
  kAccountsAndTypes,    // an "!ACCNT" header: accounts and expense types from one section
  kProjectSection,      // a header, then project lines
  kHeaderlessNames,     // name lines whose field 0 alone names the list (own file)
  kHeaderlessProjects,  // project lines of the fixed seven-field layout (own file)
};

enum class Match { kNone, kIs, kContains };

struct Test {
  Match match = Match::kNone;
  std::string_view text;
  bool Holds(std::string_view field) const {
    switch (match) {
      case Match::kIs:
        return field == text;
      case Match::kContains:
        return field.find(text) != std::string_view::npos;
      case Match::kNone:
        break;
    }
    return false;
  }
};

struct SectionRow {
  Test test;
  Test orTest;    // a second test that also takes the row (kNone when there is none)
  uint16_t bits;  // the row is taken when any of these is in the mask
  bool ownFileOnly;
  RowAction action;
  ItemList* DesktopLists::*list;
  std::string_view filterName;  // filter column of the header check; empty for none
  std::string_view value1;      // filter values accepted
  std::string_view value2;
};

constexpr Test Is(std::string_view text) { return Test{Match::kIs, text}; }
constexpr Test Contains(std::string_view text) { return Test{Match::kContains, text}; }

// The section table, tried top to bottom: the first row whose test holds for field 0 and whose
// bit is in the mask is taken.
// clang-format off
const SectionRow kRows[] = {
    {Contains("!EMP"), Contains("!OTHERNAME"), list_bit::kEmployees, false,
     RowAction::kNameSection, &DesktopLists::employees, "", "", ""},
    {Is("!INVITEM"), {}, list_bit::kItems, false,
     RowAction::kNameSection, &DesktopLists::items, "INVITEMTYPE", "SERV", ""},
    {Is("!TASK"), {}, list_bit::kItems, false,
     RowAction::kNameSection, &DesktopLists::items, "", "", ""},
    {Is("!ACCNT"), {}, list_bit::kAccounts | list_bit::kExpenseTypes, false,
     RowAction::kAccountsAndTypes, nullptr, "ACCNTTYPE", "", ""},
    {Contains("!ACC"), {}, list_bit::kAccounts, false,
     RowAction::kNameSection, &DesktopLists::accounts, "", "", ""},
    {Is("!TYPE"), {}, list_bit::kExpenseTypes, false,
     RowAction::kNameSection, &DesktopLists::expenseTypes, "", "", ""},
    {Is("!TRIP"), {}, list_bit::kTrips, false,
     RowAction::kNameSection, &DesktopLists::trips, "", "", ""},
    {Is("!VEND"), Contains("!PAYEE"), list_bit::kPayees, false,
     RowAction::kNameSection, &DesktopLists::payees, "", "", ""},
    {Is("!CUST"), Contains("!PROJECT"), list_bit::kProjects, false,
     RowAction::kProjectSection, &DesktopLists::projects, "HIDDEN", "", ""},
    // The conduit's own list file only: lines without a header.
    {Contains("EMP"), {}, list_bit::kEmployees, true,
     RowAction::kHeaderlessNames, &DesktopLists::employees, "", "", ""},
    {Contains("TASK"), {}, list_bit::kItems, true,
     RowAction::kHeaderlessNames, &DesktopLists::items, "", "", ""},
    {Contains("ACC"), {}, list_bit::kAccounts, true,
     RowAction::kHeaderlessNames, &DesktopLists::accounts, "", "", ""},
    {Contains("TYPE"), {}, list_bit::kExpenseTypes, true,
     RowAction::kHeaderlessNames, &DesktopLists::expenseTypes, "", "", ""},
    {Contains("TRIP"), {}, list_bit::kTrips, true,
     RowAction::kHeaderlessNames, &DesktopLists::trips, "", "", ""},
    {Contains("PAYEE"), {}, list_bit::kPayees, true,
     RowAction::kHeaderlessNames, &DesktopLists::payees, "", "", ""},
    {Contains("PROJECT"), {}, list_bit::kProjects, true,
     RowAction::kHeaderlessProjects, &DesktopLists::projects, "", "", ""},
};
// clang-format on

// The columns of a headerless project line, fixed by the layout
// "PROJECT\tNAME\tCLIENT\tRATE\tWORKORDER\tOTHER\tHIDDEN".
constexpr ProjectColumns kHeaderlessProjectColumns = {
    /*name=*/1, /*hidden=*/6, /*rate=*/3, /*client=*/2, /*workOrder=*/4, /*other=*/5};

// The mask without the bits of lists that were not given.
uint16_t UsableBits(uint16_t mask, const DesktopLists& lists) {
  uint16_t usable = mask;
  if (lists.projects == nullptr) usable &= ~list_bit::kProjects;
  if (lists.employees == nullptr) usable &= ~list_bit::kEmployees;
  if (lists.items == nullptr) usable &= ~list_bit::kItems;
  if (lists.accounts == nullptr) usable &= ~list_bit::kAccounts;
  if (lists.expenseTypes == nullptr) usable &= ~list_bit::kExpenseTypes;
  if (lists.payees == nullptr) usable &= ~list_bit::kPayees;
  if (lists.trips == nullptr) usable &= ~list_bit::kTrips;
  return usable;
}

const SectionRow* FindRow(std::string_view field0, uint16_t mask, ParseMode mode) {
  for (const SectionRow& row : kRows) {
    if (row.ownFileOnly && mode != ParseMode::kOwnFile) continue;
    if ((row.bits & mask) == 0) continue;
    if (row.test.Holds(field0) || row.orTest.Holds(field0)) return &row;
  }
  return nullptr;
}

// Whether the line of fields (split into one field at least) belongs to a section that mode
// reads: field 0 passes a test of the mode's rows, whatever their bits, and a field follows.
// A line of one field is neither a header, which names its columns after field 0, nor a data
// line; in a text of another format (comma-separated, a web page) every line is one field.
bool OfAKnownSection(std::string_view field0, const LineFields& fields, ParseMode mode) {
  if (fields.count() < 2 && !fields.hasMoreFields()) return false;
  return FindRow(field0, 0xFFFF, mode) != nullptr;
}

// The number of fields a data line must be split into to reach every column given.
size_t FieldsToSplit(std::initializer_list<int16_t> columns) {
  int16_t highest = 0;
  for (int16_t column : columns) highest = std::max(highest, column);
  return static_cast<size_t>(highest) + 1;
}

// Field 0 of line, the quote rule applied.
std::string_view FirstField(const LineFields& fields) {
  std::string_view field;
  fields.Get(0, &field);
  return field;
}

// The complaint's detail: the file, the number of the line in error (the last one read: a line
// held for the next reader is the last one read too) and its text.
void LogDetailOf(const ListFile& file, std::string_view text) {
  LogLineDetail(file.name(), file.lineNumber(), text);
}

void LogRecordError(int number, const ListFile& file, std::string_view text) {
  LogText(Format("  Error parsing IIF file: Invalid Record (%d).", number));
  LogDetailOf(file, text);
}

void LogProjectRecordError(int number, const ListFile& file, std::string_view text) {
  LogText(Format("  Error parsing IIF file: Invalid Project Record (%d).", number));
  LogDetailOf(file, text);
}

// Reads a project data line's optional column into *text; false when the column is present
// and the line has no field there.
bool TakeOptionalField(const LineFields& fields, int16_t column, std::string_view* text) {
  *text = std::string_view();
  if (column == kNoColumn) return true;
  return fields.Get(column, text);
}

// The text before the first zero byte of text.
std::string_view BeforeZero(std::string_view text) {
  const void* zero = std::memchr(text.data(), 0, text.size());
  if (zero == nullptr) return text;
  return text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
}

// A desktop text as the handheld stores it: records hold C strings of at most limit bytes, so a
// text ends at its first zero byte and is cut to the limit. A text kept whole would differ from
// its record at every synchronization, and the entry would be deleted and added again (with a
// new record id) or rewritten each time. A field of a line split with no zero byte in its
// fields (mayHoldZero false) is only cut.
inline std::string_view AsHandheldText(std::string_view text, size_t limit, bool mayHoldZero) {
  text = text.substr(0, limit);
  // An absent field has no bytes to look at.
  if (!mayHoldZero || text.empty()) return text;
  return BeforeZero(text);
}

// ParseRate for any text.
Rate ParseAnyRate(std::string_view text) {
  Rate rate;
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '-') {
    rate.sign = -1;
    rest.remove_prefix(1);
  }
  std::string_view wholeText = rest;
  size_t stop = rest.find('.');
  if (stop != std::string_view::npos) {
    wholeText = rest.substr(0, stop);
    std::string_view fractionText = rest.substr(stop + 1);
    if (!fractionText.empty()) {
      rate.fraction = static_cast<uint8_t>(static_cast<uint32_t>(DecimalValue(fractionText)));
    }
  }
  // A rate with nothing before its full stop (".50") has whole part 0.
  rate.whole = wholeText.empty() ? 0 : DecimalValue(wholeText);
  return rate;
}

// Reads the digits from *at on into *value and moves *at past them; false when there are more
// than nine (the value might then leave the 32-bit range). *value is 0 without digits.
inline bool TakeDigits(const char** at, const char* end, uint32_t* value) {
  const char* const first = *at;
  uint32_t digits = 0;
  const char* p = first;
  for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
    digits = digits * 10 + static_cast<uint32_t>(*p - '0');  // wraps harmlessly past nine
  }
  *at = p;
  *value = digits;
  return p - first <= 9;
}

// ParseRate for the rates that lists hold ("-12.5", "40", ".75"), in one pass: an optional
// minus, up to nine digits, and a full stop with up to nine more. False for any other text.
inline bool ParsePlainRate(std::string_view text, Rate* rate) {
  const char* p = text.data();
  const char* const end = p + text.size();
  int8_t sign = 1;
  if (p != end && *p == '-') {
    sign = -1;
    ++p;
  }
  uint32_t whole = 0;
  uint32_t fraction = 0;
  if (!TakeDigits(&p, end, &whole)) return false;
  if (p != end) {
    if (*p != '.') return false;
    ++p;
    if (!TakeDigits(&p, end, &fraction) || p != end) return false;
  }
  rate->whole = static_cast<int32_t>(whole);
  rate->fraction = static_cast<uint8_t>(fraction);
  rate->sign = sign;
  return true;
}

// A part this long takes the line's storage when it is most of the line.
constexpr size_t kTakeOverSize = 64 * 1024;

// One text to take out of a line: a view into it, and where it goes.
struct LinePart {
  std::string_view text;
  std::string* to;
};

// The line that ParseLists and the section readers share, so that a long line is read into one
// text and held once. A line that fits the read buffer is viewed there and not copied.
struct SharedLine {
  std::string_view text;     // the line: in the file's read buffer, or in storage
  std::string storage;       // a line longer than the read buffer
  ListFile::Position start;  // where the line begins in the file
  bool held = false;         // text holds the next line to handle, read already
};

// Stores every part of the line in its destination. The largest part, when it is long and most
// of a line held in storage, takes over that storage (cut to the part in place) instead of being
// copied, so that a line of any length is not held twice; the line is then left empty. The
// parts are views into the line, which must not change before this.
void TakeParts(SharedLine* line, std::span<const LinePart> parts) {
  const LinePart* largest = nullptr;
  for (const LinePart& part : parts) {
    if (largest == nullptr || part.text.size() > largest->text.size()) largest = &part;
  }
  const bool takeOver = largest != nullptr && line->text.data() == line->storage.data() &&
                        largest->text.size() >= kTakeOverSize &&
                        largest->text.size() > line->text.size() / 2;
  for (const LinePart& part : parts) {
    if (takeOver && &part == largest) continue;
    part.to->assign(part.text.data(), part.text.size());
  }
  if (!takeOver) return;
  const size_t offset = static_cast<size_t>(largest->text.data() - line->storage.data());
  const size_t length = largest->text.size();
  *largest->to = std::move(line->storage);
  line->storage.clear();
  line->text = std::string_view();
  largest->to->erase(offset + length);
  largest->to->erase(0, offset);
}

// Makes *line hold the next line to handle, the one held or the next of the file, split into
// *fields up to wanted. False at the end of the file.
inline bool NextLine(ListFile* file, size_t wanted, SharedLine* line, LineFields* fields) {
  if (line->held) [[unlikely]] {
    line->held = false;
    fields->Split(line->text, wanted);
    return true;
  }
  line->start = file->GetPosition();
  return file->ReadLine(&line->text, &line->storage, fields, wanted);
}

// The section kind of a section reader: a text of its own, or (for headerless lines) field 0
// of the first line, taken out of the line with that line's own texts.
struct SectionKind {
  std::string text;
  bool inFirstLine = false;
};

// Takes the next line of the section into *line, split into *fields up to wanted, when field 0
// of it is kind->text (or when it is the first line of a headerless section, whose field 0 is
// the kind). A line of another kind stays held in *line for ParseLists, and false is returned;
// at the end of the file false is returned too.
inline bool NextLineOfKind(ListFile* file, const SectionKind& kind, size_t wanted, SharedLine* line,
                           LineFields* fields) {
  if (!NextLine(file, wanted, line, fields)) return false;
  if (kind.inFirstLine || FirstField(*fields) == kind.text) return true;
  line->held = true;
  return false;
}

// ReadNameRecords over the shared line.
void ReadNameLines(ListFile* file, ItemList* list, SectionKind kind, int16_t nameColumn,
                   int16_t filterColumn, std::string_view value1, std::string_view value2,
                   SharedLine* line) {
  const size_t wanted = FieldsToSplit({0, nameColumn, filterColumn});
  LineFields fields;
  while (NextLineOfKind(file, kind, wanted, line, &fields)) {
    const bool first = kind.inFirstLine;
    kind.inFirstLine = false;
    std::string_view name;
    if (!fields.Get(nameColumn, &name)) {
      LogRecordError(1, *file, line->text);
      return;
    }
    if (filterColumn != kNoColumn) {
      std::string_view value;
      if (!fields.Get(filterColumn, &value)) {
        LogRecordError(2, *file, line->text);
        return;
      }
      if (value != value1 && value != value2) {
        if (first) kind.text.assign(FirstField(fields));
        continue;
      }
    }
    auto item = std::make_unique<CNameItem>();
    // The item's text is short (cut to its limit): it is copied, and only the kind may be long.
    item->name = AsHandheldText(name, kNameLimit, fields.mayHoldZero());
    if (first) {
      const LinePart kindPart[] = {{FirstField(fields), &kind.text}};
      TakeParts(line, kindPart);
    }
    list->push_back(std::move(item));
  }
}

// ReadProjectRecords over the shared line.
void ReadProjectLines(ListFile* file, ItemList* list, SectionKind kind,
                      const ProjectColumns& columns, SharedLine* line) {
  const size_t wanted = FieldsToSplit({0, columns.name, columns.hidden, columns.rate,
                                       columns.client, columns.workOrder, columns.other});
  LineFields fields;
  while (NextLineOfKind(file, kind, wanted, line, &fields)) {
    const bool first = kind.inFirstLine;
    kind.inFirstLine = false;
    // Every text below views the current line only, so nothing of a line in error is carried
    // into the next one.
    std::string_view nameField;
    if (!fields.Get(columns.name, &nameField)) {
      LogProjectRecordError(1, *file, line->text);
      return;
    }
    std::string_view clientPart;
    std::string_view name = nameField;
    size_t colon = nameField.find(':');
    if (colon != std::string_view::npos) {
      clientPart = nameField.substr(0, colon);
      name = nameField.substr(colon + 1);
    }
    std::string_view hidden, rateText, clientField, workOrder, other;
    // The optional columns in the order they are checked; the error number of each is its place
    // in this table plus 2 (1 is the name).
    const std::pair<int16_t, std::string_view*> optionalFields[] = {
        {columns.hidden, &hidden},       {columns.rate, &rateText}, {columns.client, &clientField},
        {columns.workOrder, &workOrder}, {columns.other, &other},
    };
    int errorNumber = 2;
    for (const auto& [column, text] : optionalFields) {
      if (!TakeOptionalField(fields, column, text)) {
        LogProjectRecordError(errorNumber, *file, line->text);
        return;
      }
      ++errorNumber;
    }
    Rate rate;
    if (!rateText.empty() && !ParsePlainRate(rateText, &rate)) rate = ParseAnyRate(rateText);
    auto item = std::make_unique<CProjectItem>();
    std::string_view client = clientPart.empty() ? clientField : clientPart;
    item->rateWhole = rate.whole;
    item->rateFraction = rate.fraction;
    item->rateSign = rate.sign;
    item->hidden = hidden == "Y" || hidden == "y";
    item->name = AsHandheldText(name, kProjectNameLimit, fields.mayHoldZero());
    item->client = AsHandheldText(client, kProjectClientLimit, fields.mayHoldZero());
    item->workOrder = AsHandheldText(workOrder, kWorkOrderLimit, fields.mayHoldZero());
    item->other = AsHandheldText(other, kOtherLimit, fields.mayHoldZero());
    if (first) {
      const LinePart kindPart[] = {{FirstField(fields), &kind.text}};
      TakeParts(line, kindPart);
    }
    list->push_back(std::move(item));
  }
}

}  // namespace

int32_t DecimalValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\v' || text[i] == '\f' || text[i] == '\r')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Digits beyond the 32-bit range only push the value against its limit.
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) value = -value;
  value = std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(value);
}

Rate ParseRate(std::string_view text) {
  Rate rate;
  if (!ParsePlainRate(text, &rate)) rate = ParseAnyRate(text);
  return rate;
}

bool CheckNameHeader(std::string_view header, int16_t* nameColumn, std::string_view filterName,
                     int16_t* filterColumn) {
  *nameColumn = kNoColumn;
  *filterColumn = kNoColumn;
  if (!FindColumn(header, "NAME", nameColumn)) {
    LogText(Format("  Error parsing IIF file: Invalid Record Header (%d).", 1));
    return false;
  }
  if (!filterName.empty()) FindColumn(header, filterName, filterColumn);
  return true;
}

void ReadNameRecords(ListFile* file, ItemList* list, std::string_view kind, int16_t nameColumn,
                     int16_t filterColumn, std::string_view value1, std::string_view value2) {
  SharedLine line;
  ReadNameLines(file, list, SectionKind{std::string(kind)}, nameColumn, filterColumn, value1,
                value2, &line);
  if (line.held) file->SetPosition(line.start);
}

void ReadProjectRecords(ListFile* file, ItemList* list, std::string_view kind,
                        const ProjectColumns& columns) {
  SharedLine line;
  ReadProjectLines(file, list, SectionKind{std::string(kind)}, columns, &line);
  if (line.held) file->SetPosition(line.start);
}

bool ParseLists(ListFile* file, uint16_t mask, ParseMode mode, const DesktopLists& lists) {
  const uint16_t usable = UsableBits(mask, lists);
  SharedLine line;
  LineFields fields;
  bool known = false;
  while (NextLine(file, 1, &line, &fields)) {
    const std::string_view field0 = FirstField(fields);
    // In a list file the first line settles it.
    if (!known) known = OfAKnownSection(field0, fields, mode);
    const SectionRow* row = FindRow(field0, usable, mode);
    if (row == nullptr) continue;

    // A section's data lines carry the header's field 0 without its "!". A headerless line is
    // itself the first data line: it is handed to the reader as it is, and its field 0 (the
    // kind) is taken out of it along with its texts.
    if (row->action == RowAction::kHeaderlessNames) {
      line.held = true;
      ReadNameLines(file, lists.*(row->list), SectionKind{{}, true}, 1, kNoColumn, "", "", &line);
      continue;
    }
    if (row->action == RowAction::kHeaderlessProjects) {
      line.held = true;
      ReadProjectLines(file, lists.projects, SectionKind{{}, true}, kHeaderlessProjectColumns,
                       &line);
      continue;
    }

    int16_t nameColumn = kNoColumn;
    int16_t filterColumn = kNoColumn;
    ProjectColumns columns;
    const std::string_view header = line.text;
    const bool valid =
        row->action == RowAction::kProjectSection
            ? CheckNameHeader(header, &columns.name, row->filterName, &columns.hidden)
            : CheckNameHeader(header, &nameColumn, row->filterName, &filterColumn);
    if (!valid) {
      LogDetailOf(*file, header);
      continue;
    }
    if (row->action == RowAction::kProjectSection) {
      FindColumn(header, "RATE", &columns.rate);
      FindColumn(header, "CLIENT", &columns.client);
      FindColumn(header, "WORKORDER", &columns.workOrder);
      FindColumn(header, "OTHER", &columns.other);
    }
    SectionKind kind;
    const LinePart kindPart[] = {{field0.substr(1), &kind.text}};
    TakeParts(&line, kindPart);

    switch (row->action) {
      case RowAction::kNameSection:
        ReadNameLines(file, lists.*(row->list), std::move(kind), nameColumn, filterColumn,
                      row->value1, row->value2, &line);
        break;
      case RowAction::kAccountsAndTypes: {
        const ListFile::Position firstData = file->GetPosition();
        if ((usable & list_bit::kAccounts) != 0) {
          ReadNameLines(file, lists.accounts, kind, nameColumn, filterColumn, "BANK", "CCARD",
                        &line);
        }
        if ((usable & list_bit::kExpenseTypes) != 0 && filterColumn != kNoColumn) {
          line.held = false;
          file->SetPosition(firstData);
          ReadNameLines(file, lists.expenseTypes, kind, nameColumn, filterColumn, "EXP", "", &line);
        }
        break;
      }
      case RowAction::kProjectSection:
        ReadProjectLines(file, lists.projects, std::move(kind), columns, &line);
        break;
      case RowAction::kHeaderlessNames:
      case RowAction::kHeaderlessProjects:
        break;
    }
  }
  return known;
}

}  // namespace vornsync
