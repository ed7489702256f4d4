// Times and dates as the handheld keeps them: seconds since 1904-01-01 00:00 UTC in database
// headers, and the date word of a report record (bits 15-9 years since 1904, 8-5 month, 4-0
// day). Both as text, and the host's clock in handheld seconds.
#ifndef VORNSYNC_HOTSYNC_DATABASE_PALM_TIME_H_
#define VORNSYNC_HOTSYNC_DATABASE_PALM_TIME_H_

#include <cstdint>
#include <string>

#include "host/host_export.h"

namespace hotsync::database {

// Seconds since 1904-01-01 as YYYY-MM-DDTHH:MM:SS (UTC), and back; false for another text or
// a time outside 1904-2040.
HOTSYNC_API std::string PalmTimeText(uint32_t seconds);
HOTSYNC_API bool ParsePalmTime(const std::string& text, uint32_t* seconds);

// The date word as YYYY-MM-DD when its month is 1-12 and its day 1-31, else as 0xHHHH.
HOTSYNC_API std::string ReportDateText(uint16_t date);
// Reads YYYY-MM-DD (years 1904-2031) or a number 0-65535; false when it is neither.
HOTSYNC_API bool ParseReportDate(const std::string& text, uint16_t* date);

// The host's clock as seconds since 1904-01-01 (the times that synchronizations write).
HOTSYNC_API uint32_t PalmTimeNow();

}  // namespace hotsync::database

#endif  // VORNSYNC_HOTSYNC_DATABASE_PALM_TIME_H_
