// The list parser: turns the sections of a list file into list items appended to the desktop
// lists, in file order. It never removes, merges or reorders items.
//
// A section is a header line ("!CUST\tNAME\t...") whose first field names the record type and
// whose other fields name the columns, followed by data lines whose first field is the record
// type without the exclamation mark ("CUST"). The conduit's own list file may also hold
// headerless lines whose first field alone says what they are ("TRIP\tLondon").
//
// Every complaint goes to the synchronization log with activity code -1; none stops the
// parsing of the file.
#ifndef VORNSYNC_IMPORT_LIST_PARSER_H_
#define VORNSYNC_IMPORT_LIST_PARSER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "handheld/layouts.h"
#include "handheld/list_item.h"
#include "import/list_file.h"

namespace vornsync {

// The list bits (list_bit::kProjects, ...) are those of handheld/layouts.h.

enum class ParseMode {
  kIif,      // a QuickBooks export: header-led sections only
  kOwnFile,  // the conduit's own list file: also headerless lines
};

// The seven desktop lists that the parser appends to. A null list is never filled: a section
// for it is skipped as if its bit were not in the mask.
struct DesktopLists {
  ItemList* projects = nullptr;
  ItemList* employees = nullptr;
  ItemList* items = nullptr;
  ItemList* accounts = nullptr;
  ItemList* expenseTypes = nullptr;
  ItemList* payees = nullptr;
  ItemList* trips = nullptr;
};

// A project's rate: whole part, fraction digits (low 8 bits), sign +1 or -1.
struct Rate {
  int32_t whole = 0;
  uint8_t fraction = 0;
  int8_t sign = 1;
  bool operator==(const Rate&) const = default;
};

// Reads file from its position to its end; sections whose list bit is in mask go into lists.
// True when a line read belongs to a section that mode reads, whatever the mask: its field 0
// passes the test of one of the mode's rows (a section header in either mode, a headerless line
// in own-file mode) and a field follows it, where a header names its columns and a data line
// holds its values. A text without such a line is no list file of that mode.
bool ParseLists(ListFile* file, uint16_t mask, ParseMode mode, const DesktopLists& lists);

// Finds the "NAME" column of header into *nameColumn and, when filterName is not empty, the
// filter column into *filterColumn (kNoColumn when absent, which is no error). Both start at
// kNoColumn. Without a "NAME" column logs the header complaint and returns false.
bool CheckNameHeader(std::string_view header, int16_t* nameColumn, std::string_view filterName,
                     int16_t* filterColumn);

// Reads the data lines of one section (field 0 exactly kind) into new name items. With a
// filter column, only lines whose filter field is exactly value1 or value2 are taken. Returns
// with the file at the first line that is not of the section, or after a line in error.
void ReadNameRecords(ListFile* file, ItemList* list, std::string_view kind, int16_t nameColumn,
                     int16_t filterColumn, std::string_view value1, std::string_view value2);

// The columns of a project section; every one but name may be kNoColumn.
struct ProjectColumns {
  int16_t name = kNoColumn;
  int16_t hidden = kNoColumn;
  int16_t rate = kNoColumn;
  int16_t client = kNoColumn;
  int16_t workOrder = kNoColumn;
  int16_t other = kNoColumn;
};

// Reads the data lines of one section (field 0 exactly kind) into new project items, as
// ReadNameRecords does.
void ReadProjectRecords(ListFile* file, ItemList* list, std::string_view kind,
                        const ProjectColumns& columns);

// The rate of a rate text that is not empty: "-3.25" gives whole 3, fraction 25, sign -1.
Rate ParseRate(std::string_view text);

// The decimal value of text: leading blanks skipped, an optional sign, digits up to the first
// other character; 0 without leading digits. Clamped to the signed 32-bit range.
int32_t DecimalValue(std::string_view text);

}  // namespace vornsync

#endif  // VORNSYNC_IMPORT_LIST_PARSER_H_
