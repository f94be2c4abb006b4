// Gregorian days by the civil-from-days arithmetic, ticks and Unix times.
#include "platform/posix/calendar.h"

namespace {

// FILETIME of 1970-01-01 00:00:00 UTC, and ticks per second.
const int64_t UNIX_EPOCH_TICKS = 116444736000000000LL;
const int64_t TICKS_PER_SECOND = 10000000LL;
const int64_t TICKS_PER_MILLISECOND = 10000LL;
const int64_t NANOSECONDS_PER_TICK = 100;
const int64_t SECONDS_PER_DAY = 86400;
// Days from 1601-01-01 to 1970-01-01.
const int64_t DAYS_1601_TO_1970 = 134774;
const uint16_t FIRST_YEAR = 1601;
const uint16_t LAST_YEAR = 30827;

// DaysInMonth(year, month): Gregorian month lengths.
uint16_t DaysInMonth(uint16_t year, uint16_t month) {
  static const uint16_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

// DaysFromCivil(y, m, d): days since 1970-01-01 of a Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yearOfEra = y - era * 400;
  int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

namespace host_detail {

bool ValidCalendar(const platform::CalendarTime& t) {
  if (t.year < FIRST_YEAR || t.year > LAST_YEAR) return false;
  if (t.month < 1 || t.month > 12) return false;
  if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  return t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

uint64_t TicksOfCalendar(const platform::CalendarTime& t) {
  int64_t days = DaysFromCivil(t.year, t.month, t.day) + DAYS_1601_TO_1970;
  int64_t seconds = days * SECONDS_PER_DAY + t.hour * 3600 + t.minute * 60 + t.second;
  return (uint64_t)(seconds * TICKS_PER_SECOND + t.milliseconds * TICKS_PER_MILLISECOND);
}

int64_t BiasTicksNow() {
  tzset();
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  return (int64_t)local.tm_gmtoff * TICKS_PER_SECOND;
}

struct timespec UnixTimeOfTicks(uint64_t ticks) {
  // Floor division keeps the nanoseconds non-negative before 1970.
  int64_t sinceEpoch = (int64_t)ticks - UNIX_EPOCH_TICKS;
  int64_t seconds = sinceEpoch / TICKS_PER_SECOND;
  int64_t rest = sinceEpoch % TICKS_PER_SECOND;
  if (rest < 0) {
    rest += TICKS_PER_SECOND;
    seconds -= 1;
  }
  struct timespec out;
  out.tv_sec = (time_t)seconds;
  out.tv_nsec = (long)(rest * NANOSECONDS_PER_TICK);
  return out;
}

uint64_t JoinFileTime(const platform::FileTime& t) { return ((uint64_t)t.high << 32) | t.low; }

platform::FileTime SplitFileTime(uint64_t ticks) {
  platform::FileTime t;
  t.low = (uint32_t)ticks;
  t.high = (uint32_t)(ticks >> 32);
  return t;
}

}  // namespace host_detail
