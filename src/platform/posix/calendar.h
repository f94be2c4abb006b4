// Calendar arithmetic of Windows' file times (100-nanosecond ticks since
// 1601-01-01 UTC) for the POSIX body: Gregorian dates, the zone's bias now,
// and Unix times. Not for use outside src/platform/posix.
#ifndef UPDATE_PLATFORM_POSIX_CALENDAR_H
#define UPDATE_PLATFORM_POSIX_CALENDAR_H

#include <stdint.h>
#include <time.h>

#include "platform/platform.h"

namespace host_detail {

// The largest file time the time calls accept.
const uint64_t MAX_FILE_TIME = 0x7FFFFFFFFFFFFFFFULL;

// ValidCalendar(t): whether SystemTimeToFileTime takes t: a Gregorian date
// of the years 1601 to 30827 and a time of day.
bool ValidCalendar(const platform::CalendarTime& t);

// TicksOfCalendar(t): the file time of a valid calendar time, no zone shift.
uint64_t TicksOfCalendar(const platform::CalendarTime& t);

// BiasTicksNow(): local time minus UTC now, as the zone says today, in ticks.
int64_t BiasTicksNow();

// UnixTimeOfTicks(ticks): the file time as a Unix time, nanoseconds
// non-negative before 1970 too.
struct timespec UnixTimeOfTicks(uint64_t ticks);

// JoinFileTime(t), SplitFileTime(ticks): the two halves of a file time.
uint64_t JoinFileTime(const platform::FileTime& t);
platform::FileTime SplitFileTime(uint64_t ticks);

}  // namespace host_detail

#endif
