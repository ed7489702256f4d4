#include "import/timer_header.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "import/list_parser.h"
#include "util/log.h"

namespace vornsync {
namespace {

bool HeaderError(int number) {
  LogText(Format("  Error parsing Timer IIF file: Invalid Header (%d).", number));
  return false;
}

}  // namespace

bool ReadTimerHeader(ListFile* file, CompanyInfo* companyInfo) {
  std::string header;
  if (!file->ReadLine(&header)) return false;
  std::string field;
  if (!GetField(header, 0, &field) || field != "!TIMERHDR") return HeaderError(1);
  int16_t nameColumn = kNoColumn;
  if (!FindColumn(header, "COMPANYNAME", &nameColumn)) return HeaderError(2);
  int16_t timeColumn = kNoColumn;
  if (!FindColumn(header, "COMPANYCREATETIME", &timeColumn)) return HeaderError(3);

  std::string values;
  if (!file->ReadLine(&values)) {
    // A file that failed to read is reported by its reader, not as a short header.
    return file->failed() ? false : HeaderError(4);
  }
  if (!GetField(values, 0, &field) || field != "TIMERHDR") return HeaderError(6);
  if (!GetField(values, nameColumn, &field)) return HeaderError(7);
  // A longer name is cut to what the field holds, its terminator kept.
  const size_t length = std::min(field.size(), sizeof(companyInfo->companyName) - 1);
  std::memcpy(companyInfo->companyName, field.data(), length);
  companyInfo->companyName[length] = '\0';
  if (!GetField(values, timeColumn, &field)) return HeaderError(8);
  companyInfo->createTime = DecimalValue(field);
  return true;
}

}  // namespace vornsync
