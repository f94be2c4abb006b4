// The record time: the local calendar time of a file's last write, in the
// maker's time zone. The expected fields are written out by hand (from the
// zone rules), never computed with the maker's own conversion; zones with
// and without daylight saving, across its switches, a year's end and a leap
// day.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "pack/builder.h"
#include "host_only/writer.h"
#include "plan/time_zone.h"

namespace mkupdate {
namespace {

// ZoneForTest: TZ set for the scope of one case, the previous value after.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    const char* previous = getenv("TZ");
    hadPrevious_ = previous != nullptr;
    if (hadPrevious_) previous_ = previous;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneForTest() {
    if (hadPrevious_) {
      setenv("TZ", previous_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadPrevious_;
  std::string previous_;
};

TEST(RecordTimeTest, LocalCalendarTimeOfTheLastWrite) {
  struct Case {
    const char* zone;
    int64_t mtime;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {"UTC", 0, 1970, 1, 1, 0, 0, 0},
      {"Asia/Tokyo", 0, 1970, 1, 1, 9, 0, 0},
      {"Asia/Tokyo", 1600000000, 2020, 9, 13, 21, 26, 40},
      {"Asia/Tokyo", 1609426800, 2021, 1, 1, 0, 0, 0},        // the year turns in Tokyo only
      {"Asia/Tokyo", 1709218799, 2024, 2, 29, 23, 59, 59},    // leap day
      {"Asia/Tokyo", 2147483648, 2038, 1, 19, 12, 14, 8},     // past 32-bit time_t
      {"Europe/Berlin", 1600000000, 2020, 9, 13, 14, 26, 40}, // summer time, +2
      {"Europe/Berlin", 1609459200, 2021, 1, 1, 1, 0, 0},     // winter time, +1
      {"America/New_York", 1615705199, 2021, 3, 14, 1, 59, 59},  // last second of EST
      {"America/New_York", 1615705200, 2021, 3, 14, 3, 0, 0},    // first of EDT
      {"America/New_York", 1636263000, 2021, 11, 7, 1, 30, 0},   // 01:30 EDT
      {"America/New_York", 1636266600, 2021, 11, 7, 1, 30, 0},   // 01:30 EST, an hour on
      {"Australia/Sydney", 1704027600, 2024, 1, 1, 0, 0, 0},     // southern summer, +11
  };
  for (const Case& c : cases) {
    ZoneForTest zone(c.zone);
    writer::Record r;
    SetRecordTime(c.mtime, &r);
    std::string what = std::string(c.zone) + " " + std::to_string((long long)c.mtime);
    EXPECT_EQ(r.year, c.year) << what;
    EXPECT_EQ(r.month, c.month) << what;
    EXPECT_EQ(r.day, c.day) << what;
    EXPECT_EQ(r.hour, c.hour) << what;
    EXPECT_EQ(r.minute, c.minute) << what;
    EXPECT_EQ(r.second, c.second) << what;
  }
}

// update.exe converts a record time with the offset in force when it runs,
// so a file dated at another offset than the zone has then is set off by
// the difference; the maker warns of it. The times are fixed instants:
// 2025-01-15, 2025-07-01 and 2025-08-01 12:00 UTC, 2026-12-18 12:00 UTC, and
// in Moscow 2012-07-01 (+04:00) and 1992-01-15 (+02:00, now +03:00).
TEST(RecordTimeTest, FilesDatedAtAnotherOffsetThanNowAreWarnedOf) {
  const int64_t JAN_2025 = 1736942400, JUL_2025 = 1751371200, AUG_2025 = 1754049600;
  const int64_t DEC_2026 = 1797595200, JUL_2012 = 1341144000, JAN_1992 = 695476800;
  const int64_t JUL_2026 = 1782907200;
  struct Case {
    const char* zone;
    std::vector<int64_t> mtimes;
    int64_t now;
    std::vector<std::string> parts;  // of the warning; none: no warning
  } const CASES[] = {
      {"Asia/Tokyo", {JAN_2025, JUL_2025}, DEC_2026, {}},
      {"UTC", {JAN_2025, JUL_2025}, DEC_2026, {}},
      {"America/New_York", {JAN_2025}, DEC_2026, {}},
      {"America/New_York", {JAN_2025, JUL_2025, AUG_2025}, DEC_2026,
       {"2 files are dated when America/New_York (EST, UTC-05:00 now) had another UTC offset",
        "their times 1 hour late"}},
      {"America/New_York", {JAN_2025}, JUL_2025,
       {"1 file is dated when America/New_York (EDT, UTC-04:00 now)", "its time 1 hour early"}},
      {"Australia/Lord_Howe", {JUL_2025}, JAN_2025, {"1 file", "its time 30 minutes early"}},
      {"Europe/Moscow", {JUL_2012, JAN_1992}, JUL_2026, {"2 files", "their times up to 1 hour off"}},
  };
  for (const Case& c : CASES) {
    ZoneForTest zone(c.zone);
    std::string warning = TimeShiftWarning(c.mtimes, c.now);
    if (c.parts.empty()) {
      EXPECT_EQ(warning, "") << c.zone;
    }
    for (const std::string& part : c.parts) {
      EXPECT_NE(warning.find(part), std::string::npos) << c.zone << ": " << part << " in " << warning;
    }
  }
}

}  // namespace
}  // namespace mkupdate
