// Time zones through the C library's TZ rules and the installed tz database.
#include "plan/time_zone.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace mkupdate {
namespace {

const char DEFAULT_ZONE_FOLDER[] = "/usr/share/zoneinfo";
const char TZIF_MAGIC[] = "TZif";
// Where the machine names its own zone: a link into the database, whose
// path holds ZONEINFO_PART before the name, or a file holding the name.
const char LOCALTIME_LINK[] = "/etc/localtime";
const char ZONEINFO_PART[] = "zoneinfo/";
const char TIMEZONE_FILE[] = "/etc/timezone";

// ZoneFolder(): where the tz database lies ($TZDIR, else the usual folder).
std::string ZoneFolder() {
  const char* dir = getenv("TZDIR");
  return dir && *dir ? dir : DEFAULT_ZONE_FOLDER;
}

// IsZoneName(zone): whether zone can only name a file of the tz database:
// letters, digits and "/_+-", no empty, "." or ".." component, not absolute.
bool IsZoneName(const std::string& zone) {
  if (zone.empty() || zone[0] == '/' || zone.back() == '/') return false;
  for (char c : zone) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '/' || c == '_' || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return zone.find("//") == std::string::npos && zone.find("..") == std::string::npos &&
         zone[0] != '.' && zone.find("/.") == std::string::npos;
}

// The database's names that look like zones but are none of the users':
// the machine's own zone, whatever it is, and the zones that count leap
// seconds, which Windows' file times do not (their record times would be
// some 27 seconds off).
const char MACHINE_ZONE_LINK[] = "localtime";
const char LEAP_SECOND_FOLDER[] = "right/";

// NotAUsersZone(zone): why zone, a file of the database, is no zone to give
// the users' times in; "" when it is one.
std::string NotAUsersZone(const std::string& zone) {
  if (zone == MACHINE_ZONE_LINK)
    return zone + " is this machine's own zone, whichever it is, not the users' one";
  if (zone.compare(0, strlen(LEAP_SECOND_FOLDER), LEAP_SECOND_FOLDER) == 0)
    return zone + " counts leap seconds, which Windows' file times do not; give " +
           zone.substr(strlen(LEAP_SECOND_FOLDER));
  return "";
}

// IsZoneFile(path): whether path is a compiled zone (begins with "TZif").
bool IsZoneFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char magic[4] = {0, 0, 0, 0};
  bool ok = fread(magic, 1, sizeof magic, f) == sizeof magic &&
            memcmp(magic, TZIF_MAGIC, sizeof magic) == 0;
  fclose(f);
  return ok;
}

// LocalZoneName(): the name of the machine's zone when TZ is not set.
std::string LocalZoneName() {
  char link[PATH_MAX];
  ssize_t n = readlink(LOCALTIME_LINK, link, sizeof link - 1);
  if (n > 0) {
    std::string target(link, (size_t)n);
    size_t at = target.find(ZONEINFO_PART);
    if (at != std::string::npos) return target.substr(at + strlen(ZONEINFO_PART));
  }
  FILE* f = fopen(TIMEZONE_FILE, "r");
  if (f) {
    char line[256] = "";
    bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    std::string name = got ? line : "";
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    if (!name.empty()) return name;
  }
  // Without /etc/localtime the C library uses UTC.
  return access(LOCALTIME_LINK, F_OK) == 0 ? "the machine's local zone" : "UTC";
}

// DescribeZoneAt(now): the zone's name, abbreviation and offset at now.
std::string DescribeZoneAt(time_t now) {
  const char* tz = getenv("TZ");
  std::string name = tz && *tz ? (tz[0] == ':' ? tz + 1 : tz) : LocalZoneName();
  struct tm local;
  char abbreviation[64] = "", offset[32] = "";
  if (localtime_r(&now, &local)) {
    strftime(abbreviation, sizeof abbreviation, "%Z", &local);
    long east = local.tm_gmtoff;
    char sign = east < 0 ? '-' : '+';
    if (east < 0) east = -east;
    snprintf(offset, sizeof offset, "UTC%c%02d:%02d", sign, (int)(east / 3600),
             (int)(east / 60 % 60));
  }
  return name + " (" + abbreviation + ", " + offset + " now)";
}

// OffsetAt(t): the zone's offset east of UTC at t, in seconds.
long OffsetAt(time_t t) {
  struct tm local;
  return localtime_r(&t, &local) ? local.tm_gmtoff : 0;
}

// Duration(seconds): "1 hour", "30 minutes", "1 hour 30 minutes".
std::string Duration(long seconds) {
  long hours = seconds / 3600, minutes = seconds / 60 % 60;
  std::string text;
  if (hours) text = std::to_string(hours) + (hours == 1 ? " hour" : " hours");
  if (minutes) {
    text += (text.empty() ? "" : " ") + std::to_string(minutes) +
            (minutes == 1 ? " minute" : " minutes");
  }
  return text.empty() ? std::to_string(seconds) + " seconds" : text;
}

}  // namespace

bool UseTimeZone(const std::string& zone, std::string* error) {
  if (!IsZoneName(zone) || !IsZoneFile(ZoneFolder() + "/" + zone)) {
    *error = "--time-zone: no such time zone: " + (zone.empty() ? "''" : zone) +
             " (give an IANA name such as Asia/Tokyo or UTC; see " + ZoneFolder() + ")";
    return false;
  }
  std::string notUsers = NotAUsersZone(zone);
  if (!notUsers.empty()) {
    *error = "--time-zone: " + notUsers;
    return false;
  }
  if (setenv("TZ", zone.c_str(), 1) != 0) {
    *error = "--time-zone: cannot set the zone " + zone;
    return false;
  }
  tzset();
  return true;
}

std::string DescribeTimeZone() { return DescribeZoneAt(time(nullptr)); }


int64_t StampShift(int64_t mtime, int64_t now) {
  return (int64_t)OffsetAt((time_t)mtime) - OffsetAt((time_t)now);
}

std::string TimeShiftWarning(const std::vector<int64_t>& mtimes, int64_t now) {
  size_t shifted = 0;
  long least = 0, most = 0;  // update.exe's time minus the file's, in seconds
  for (int64_t mtime : mtimes) {
    long shift = (long)StampShift(mtime, now);
    if (shift == 0) continue;
    least = shifted == 0 || shift < least ? shift : least;
    most = shifted == 0 || shift > most ? shift : most;
    shifted++;
  }
  if (shifted == 0) return "";
  std::string amount;
  if (least == most) {
    amount = Duration(least < 0 ? -least : least) + (least > 0 ? " late" : " early");
  } else {
    long largest = -least > most ? -least : most;
    amount = "up to " + Duration(largest) + " off";
  }
  return std::to_string(shifted) + (shifted == 1 ? " file is" : " files are") +
         " dated when " + DescribeZoneAt((time_t)now) +
         " had another UTC offset, as in daylight saving time; update.exe converts record times "
         "with the offset in force when it runs, so run now it sets " + (shifted == 1 ? "its time " : "their times ") + amount;
}

}  // namespace mkupdate
