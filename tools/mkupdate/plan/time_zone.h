// The time zone in which record times are written. The update executable
// takes a record's six time fields as the user's local time, so they must be
// the wall-clock time, in the users' zone, of the new file's last write.
#ifndef MKUPDATE_TIME_ZONE_H
#define MKUPDATE_TIME_ZONE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace mkupdate {

// UseTimeZone(zone, error): makes zone (an IANA name such as "Asia/Tokyo")
// the zone of every local time of this process from now on. Call it before
// any thread starts. False with a message when the name is malformed or no
// such zone is installed (the C library would silently use UTC instead), and
// for the database's "localtime" (the machine's own zone) and its "right/"
// zones (they count leap seconds, Windows does not).
bool UseTimeZone(const std::string& zone, std::string* error);

// DescribeTimeZone(): the zone local times use now, for the summary:
// its name (from --time-zone, TZ, /etc/localtime or /etc/timezone), the
// abbreviation and offset in force now, e.g. "Asia/Tokyo (JST, UTC+09:00)".
std::string DescribeTimeZone();

// StampShift(mtime, now): how many seconds after mtime update.exe, run at
// now, stamps a file whose record carries the local calendar time of mtime:
// it converts that calendar time with the offset in force at now (Windows'
// conversion), not with the one of mtime's date.
int64_t StampShift(int64_t mtime, int64_t now);

// TimeShiftWarning(mtimes, now): "" when every last-write time (seconds
// since the epoch) falls at the zone's offset at now; otherwise a warning
// naming how many fall at another offset (daylight saving) and by how much
// update.exe, which converts a record time with the offset in force when it
// runs, sets their times away from the new version's when run at now.
std::string TimeShiftWarning(const std::vector<int64_t>& mtimes, int64_t now);

}  // namespace mkupdate

#endif
