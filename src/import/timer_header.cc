#include "import/timer_header.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "import/list_parser.h"
#include "util/log.h"

namespace vornsync {
namespace {

bool HeaderError(int number) {
  LogText(Format("  Error parsing Timer IIF file: Invalid Header (%d).", number));
  return false;
}

// HeaderError with the detail of the line in error, the last one read.
bool HeaderError(int number, const ListFile& file, std::string_view line) {
  HeaderError(number);
  LogLineDetail(file.name(), file.lineNumber(), line);
  return false;
}

}  // namespace

bool ReadTimerHeader(ListFile* file, CompanyInfo* companyInfo) {
  // One text holds the first line and then the second, and the fields are views into it, so
  // that a line of any length is held once.
  std::string line;
  if (!file->ReadLine(&line)) return false;
  LineFields fields;
  fields.Split(line, 1);
  std::string_view field;
  if (!fields.Get(0, &field) || field != "!TIMERHDR") return HeaderError(1, *file, line);
  int16_t nameColumn = kNoColumn;
  if (!FindColumn(line, "COMPANYNAME", &nameColumn)) return HeaderError(2, *file, line);
  int16_t timeColumn = kNoColumn;
  if (!FindColumn(line, "COMPANYCREATETIME", &timeColumn)) return HeaderError(3, *file, line);

  if (!file->ReadLine(&line)) {
    // A file that failed to read is reported by its reader, not as a short header.
    return file->failed() ? false : HeaderError(4);
  }
  fields.Split(line, static_cast<size_t>(std::max(nameColumn, timeColumn)) + 1);
  if (!fields.Get(0, &field) || field != "TIMERHDR") return HeaderError(6, *file, line);
  if (!fields.Get(nameColumn, &field)) return HeaderError(7, *file, line);
  // A longer name is cut to what the field holds, its terminator kept.
  const size_t length = std::min(field.size(), sizeof(companyInfo->companyName) - 1);
  std::memcpy(companyInfo->companyName, field.data(), length);
  companyInfo->companyName[length] = '\0';
  if (!fields.Get(timeColumn, &field)) return HeaderError(8, *file, line);
  companyInfo->createTime = DecimalValue(field);
  return true;
}

}  // namespace vornsync
