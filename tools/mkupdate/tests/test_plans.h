// Plans and update executables for the maker's tests: a tree scanned, a
// plan written out line by line, a container packed behind a plain stub.
#ifndef MKUPDATE_TESTS_TEST_PLANS_H
#define MKUPDATE_TESTS_TEST_PLANS_H

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "host_only/writer.h"
#include "plan/planner.h"
#include "plan/record_paths.h"
#include "scan/tree_scan.h"
#include "winnames/cp932.h"

namespace mkupdate {
namespace testing_plans {

// The stand-in stub: this many bytes without the record magic.
const size_t PLAIN_STUB_SIZE = 1000;
const uint8_t PLAIN_STUB_FILLER = 0x90;

// Scan(path): the tree below path; fails the test when it cannot be scanned.
inline Tree Scan(const std::string& path) {
  Tree tree;
  std::string error;
  EXPECT_TRUE(ScanFolder(path, &tree, &error)) << error;
  return tree;
}

// PlanLines(plan): one "kind flags path" line per record, flags in hex and
// the path (dir\name) in UTF-8.
inline std::vector<std::string> PlanLines(const Plan& plan) {
  std::vector<std::string> lines;
  for (const PlannedRecord& r : plan.records) {
    char flags[8];
    snprintf(flags, sizeof flags, "%02X", r.flags);
    lines.push_back(std::string(KindName(r.kind)) + " " + flags + " " +
                    host::Cp932ToUtf8(JoinPath(r.dir, r.name)));
  }
  return lines;
}

// BehindPlainStub(container, start): the update executable of the container
// behind the stand-in stub; start gets where the records begin.
inline writer::Bytes BehindPlainStub(const writer::Bytes& container, size_t* start) {
  writer::Bytes exe =
      writer::Pack(writer::Bytes(PLAIN_STUB_SIZE, PLAIN_STUB_FILLER), container);
  *start = exe.size() - container.size();
  return exe;
}

}  // namespace testing_plans
}  // namespace mkupdate

#endif
