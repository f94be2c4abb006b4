// What the one-engine check's tests build their hand-made containers from:
// the two versions' file times, byte strings and records stamped with a time.
#ifndef MKUPDATE_TESTS_CHECK_FIXTURES_H
#define MKUPDATE_TESTS_CHECK_FIXTURES_H

#include <time.h>

#include <string>

#include "host_only/writer.h"
#include "pack/builder.h"

namespace mkupdate {
namespace testing_check {

const time_t OLD_TIME = 1500000000;
const time_t NEW_TIME = 1600000000;

inline writer::Bytes B(const std::string& text) { return writer::Bytes(text.begin(), text.end()); }

// Timed(record, mtime): the record carries the maker's time of mtime.
inline writer::Record Timed(writer::Record record, time_t mtime) {
  SetRecordTime(mtime, &record);
  return record;
}

}  // namespace testing_check
}  // namespace mkupdate

#endif
