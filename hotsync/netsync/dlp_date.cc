#include "hotsync/netsync/dlp_date.h"

namespace hotsync::netsync {
namespace {

// Days between 0000-03-01 and the date of the proleptic Gregorian calendar, counting years
// from March so that the leap day falls at the end of a year.
int64_t DayNumber(int64_t year, unsigned month, unsigned day) {
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  const unsigned shifted = month - 3;  // March is 0
  // The term with 153 gives the days before the month, counted from March: April gives 155 / 5 =
  // 31, January (shifted 10) gives 1532 / 5 = 306.
  return 365 * year + year / 4 - year / 100 + year / 400 + (153 * shifted + 2) / 5 + day - 1;
}

const int64_t kEpochDay = DayNumber(1904, 1, 1);

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(int64_t year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

void AppendDlpDate(const DlpDate& date, Bytes* out) {
  out->push_back(static_cast<uint8_t>(date.year >> 8));
  out->push_back(static_cast<uint8_t>(date.year));
  out->push_back(date.month);
  out->push_back(date.day);
  out->push_back(date.hour);
  out->push_back(date.minute);
  out->push_back(date.second);
  out->push_back(date.unused);
}

// Must keep the field order of AppendDlpDate. The chain stops at the first failed read, so on
// false the date may be partly filled.
bool ReadDlpDate(vornsync::BoundedReader* reader, DlpDate* date) {
  return reader->ReadBig16(&date->year) && reader->ReadU8(&date->month) &&
         reader->ReadU8(&date->day) && reader->ReadU8(&date->hour) &&
         reader->ReadU8(&date->minute) && reader->ReadU8(&date->second) &&
         reader->ReadU8(&date->unused);
}

DlpDate DlpDateFromPalmSeconds(uint32_t seconds) {
  DlpDate date;
  if (seconds == 0) return date;
  const uint32_t days = seconds / 86400;
  const uint32_t rest = seconds % 86400;
  date.hour = static_cast<uint8_t>(rest / 3600);
  date.minute = static_cast<uint8_t>(rest / 60 % 60);
  date.second = static_cast<uint8_t>(rest % 60);
  int64_t year = 1904;
  uint32_t left = days;
  for (;;) {
    const uint32_t inYear = IsLeap(year) ? 366 : 365;
    if (left < inYear) break;
    left -= inYear;
    ++year;
  }
  unsigned month = 1;
  // Ends by December, since left is less than the year's days. With 36 left, January takes 31 and
  // 5 remain: 6 February.
  while (left >= DaysInMonth(year, month)) {
    left -= DaysInMonth(year, month);
    ++month;
  }
  date.year = static_cast<uint16_t>(year);
  date.month = static_cast<uint8_t>(month);
  date.day = static_cast<uint8_t>(left + 1);
  return date;
}

bool DlpDateToPalmSeconds(const DlpDate& date, uint32_t* seconds) {
  if (!date.isSet()) {
    *seconds = 0;
    return true;
  }
  if (date.year < 1904 || date.year > 2040 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > DaysInMonth(date.year, date.month) || date.hour > 23 || date.minute > 59 ||
      date.second > 59) {
    return false;
  }
  const int64_t total = (DayNumber(date.year, date.month, date.day) - kEpochDay) * 86400 +
                        date.hour * 3600 + date.minute * 60 + date.second;
  if (total > 0xFFFFFFFFll) return false;
  *seconds = static_cast<uint32_t>(total);
  return true;
}

}  // namespace hotsync::netsync
