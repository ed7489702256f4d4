#include "hotsync/database/palm_time.h"

#include <cstdio>
#include <ctime>

#include "util/number_text.h"

namespace hotsync::database {

using vornsync::ParseDecimal;

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The date of a day since 1970-01-01; the inverse of DaysFromCivil.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

constexpr int64_t kPalmEpochDays = DaysFromCivil(1904, 1, 1);
constexpr uint32_t kSecondsFrom1904To1970 = static_cast<uint32_t>(-kPalmEpochDays * 86400);
static_assert(kSecondsFrom1904To1970 == 2082844800u);

}  // namespace

std::string PalmTimeText(uint32_t seconds) {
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
  CivilFromDays(days, &y, &m, &d);
  if (m != month || d != day) return false;  // 31 April and the like
  int64_t total = (days - kPalmEpochDays) * 86400 + hour * 3600 + minute * 60 + second;
  if (total < 0 || total > 0xFFFFFFFFLL) return false;
  *seconds = static_cast<uint32_t>(total);
  return true;
}

std::string ReportDateText(uint16_t date) {
  unsigned year = 1904 + (date >> 9);
  unsigned month = (date >> 5) & 0xF;
  unsigned day = date & 0x1F;
  char text[16];
  if (month >= 1 && month <= 12 && day >= 1) {
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
  } else {
    std::snprintf(text, sizeof text, "0x%04x", date);
  }
  return text;
}

bool ParseReportDate(const std::string& text, uint16_t* date) {
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    uint64_t year, month, day;
    if (!ParseDecimal(text.substr(0, 4), 2031, &year) || year < 1904 ||
        !ParseDecimal(text.substr(5, 2), 12, &month) || month < 1 ||
        !ParseDecimal(text.substr(8, 2), 31, &day) || day < 1) {
      return false;
    }
    *date = static_cast<uint16_t>(((year - 1904) << 9) | (month << 5) | day);
    return true;
  }
  uint64_t value;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (text.size() > 6 || !vornsync::ParseHex(text.substr(2), 0xFFFF, &value)) return false;
  } else if (!ParseDecimal(text, 0xFFFF, &value)) {
    return false;
  }
  *date = static_cast<uint16_t>(value);
  return true;
}

uint32_t PalmTimeNow() {
  return static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)) + kSecondsFrom1904To1970);
}

}  // namespace hotsync::database
