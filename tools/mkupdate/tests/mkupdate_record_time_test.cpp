// The record time: the local calendar time of a file's last write, in the
// maker's time zone. The expected fields are written out by hand (from the
// zone rules), never computed with the maker's own conversion; zones with
// and without daylight saving, across its switches, a year's end and a leap
// day.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "builder.h"
#include "container/writer.h"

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

}  // namespace
}  // namespace mkupdate
