// The dates of Desktop Link messages: a calendar date and time of the handheld's clock, with
// no time zone, in 8 bytes. A year of 0 means no date (the rest is then whatever the handheld
// left there, kept so that the bytes read back as they came).
//
//   0 year 2 (big-endian), 2 month 1 (1-12), 3 day 1 (1-31), 4 hour 1, 5 minute 1,
//   6 second 1, 7 zero 1
#ifndef HOTSYNC_NETSYNC_DLP_DATE_H_
#define HOTSYNC_NETSYNC_DLP_DATE_H_

#include <cstddef>
#include <cstdint>

#include "hotsync/netsync/transport.h"
#include "util/byte_order.h"

namespace hotsync::netsync {

inline constexpr size_t kDlpDateSize = 8;

struct DlpDate {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t unused = 0;

  bool isSet() const { return year != 0; }
  bool operator==(const DlpDate&) const = default;
};

void AppendDlpDate(const DlpDate& date, Bytes* out);
bool ReadDlpDate(vornsync::BoundedReader* reader, DlpDate* date);

// Seconds since 1904-01-01 00:00 (the handheld's time of databases and of the Sync Manager's
// database list) as a date, 0 as no date.
DlpDate DlpDateFromPalmSeconds(uint32_t seconds);
// The date as seconds since 1904-01-01; 0 for no date. False for a month, day, hour, minute or
// second out of range or a time outside 1904-2040.
bool DlpDateToPalmSeconds(const DlpDate& date, uint32_t* seconds);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_DLP_DATE_H_
