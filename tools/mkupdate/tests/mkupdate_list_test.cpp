// --list: a fixed container of every record kind against its golden
// listings, damaged containers reported where reading stops, and the fuzz
// corpus of the reader read without a crash.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/format.h"
#include "host_only/writer.h"
#include "support/pe_fixture.h"
#include "test_files.h"

namespace mkupdate {
namespace {

using namespace testing_files;
using writer::Bytes;

const std::string GOLDEN = MKUPDATE_SOURCE_DIR "/tests/golden/";
const std::string FUZZ_CORPUS = MKUPDATE_FUZZ_CORPUS;

// "日本語.txt" and "日本語" in code page 932.
const std::string SJIS_NAME = "\x93\xFA\x96\x7B\x8C\xEA.txt";
const std::string SJIS_TEXT = "\x93\xFA\x96\x7B\x8C\xEA";

// StampOf(record, seconds): a fixed record time.
void Stamp(writer::Record* r, uint8_t second) {
  r->year = 2024;
  r->month = 2;
  r->day = 29;
  r->hour = 23;
  r->minute = 59;
  r->second = second;
}

// EveryKind(): one record of each kind, with a folder, the Windows
// directory, a Shift-JIS name, the folder bit on three kinds, and fixed
// CRCs, sizes and times.
Bytes EveryKind() {
  Bytes container, encoded;
  auto add = [&](const writer::Record& r) {
    encoded = writer::EncodeRecord(r);
    container.insert(container.end(), encoded.begin(), encoded.end());
  };
  writer::Record content;
  content.flags = RF_NO_BACKUP | RF_FOLDERS;  // no effect on a content record: listed in hex
  content.oldCrc = 0x11111111;
  content.newCrc = 0x22222222;
  content.oldSize = 100;
  content.newSize = 103;
  content.fileName = "CORE.DLL";
  content.directory = "lib";
  content.description = "Updating CORE.DLL";
  Stamp(&content, 1);
  writer::AppendCopy(&content.body, 0, 100);
  writer::AppendLiteral(&content.body, (const uint8_t*)"abc", 3);
  add(content);
  writer::Record create;
  create.flags = RF_CREATE | RF_LENIENT | RF_FOLDERS;
  create.newCrc = 0x33333333;
  create.newSize = 5;
  create.fileName = SJIS_NAME;
  create.description = SJIS_TEXT;
  Stamp(&create, 2);
  writer::AppendLiteral(&create.body, (const uint8_t*)"hello", 5);
  add(create);
  writer::Record touch;
  touch.oldCrc = touch.newCrc = 0x44444444;
  touch.oldSize = touch.newSize = 7;
  touch.fileName = "README.TXT";
  touch.description = "Checking \"README\"";
  Stamp(&touch, 3);
  writer::AppendTouchMarker(&touch.body);
  add(touch);
  writer::Record remove;
  remove.flags = RF_DELETE | RF_FOLDERS | 0x04;  // an unknown bit is listed in hex
  remove.oldCrc = 0x55555555;
  remove.fileName = "OLD.SYS";
  remove.directory = "*\\system";
  remove.description = "Deleting OLD.SYS";
  add(remove);
  writer::Record document;
  document.flags = RF_DOCUMENT;
  document.fileName = "README.TXT";
  document.description = "Opening README.TXT";
  add(document);
  return container;
}

// PutUpdate(dir, container): up.exe, the container behind a stub of 25000
// bytes without the magic.
void PutUpdate(const ScratchDir& dir, const Bytes& container) {
  Bytes exe = writer::Pack(Bytes(25000, 'S'), container);
  Put(dir / "up.exe", std::string(exe.begin(), exe.end()));
}

TEST(ListTest, EveryRecordKindMatchesTheGoldenListings) {
  ScratchDir dir;
  PutUpdate(dir, EveryKind());
  struct Golden {
    const char* args;
    const char* file;
  } const GOLDENS[] = {{"--list up.exe", "list_every_kind.txt"},
                       {"--list up.exe --json", "list_every_kind.json"},
                       {"--list --json up.exe", "list_every_kind.json"},
                       {"--json --list up.exe", "list_every_kind.json"}};
  for (const Golden& g : GOLDENS) {
    Ran ran = RunMaker(dir, g.args);
    EXPECT_EQ(ran.code, 0) << g.args << ": " << ran.err;
    EXPECT_EQ(ran.err, "") << g.args;
    EXPECT_EQ(ran.out, ReadText(GOLDEN + g.file)) << g.file;
  }
}

// Outside(): records whose targets the update executable joins outside the
// product folder (climbing out with "..", a separator first, a drive), and
// one whose ".." stays inside.
Bytes Outside() {
  Bytes container, encoded;
  struct Target {
    const char* directory;
    const char* name;
  } const TARGETS[] = {{"..\\..", "x.txt"},
                       {"", "../up.ini"},
                       {"\\abs", "y.txt"},
                       {"C:\\data", "z.txt"},
                       {"sub\\..", "inside.txt"}};
  for (const Target& t : TARGETS) {
    writer::Record r;
    r.flags = RF_DELETE;
    r.fileName = t.name;
    r.directory = t.directory;
    r.description = "Deleting";
    encoded = writer::EncodeRecord(r);
    container.insert(container.end(), encoded.begin(), encoded.end());
  }
  return container;
}

// PutSigned(dir, container): up.exe, a PE program of 25000 bytes, the
// container, and a certificate table of 1544 bytes as a signer appends it
// (padding the file to a multiple of 8 first).
void PutSigned(const ScratchDir& dir, const Bytes& container) {
  support::PeBytes exe = support::MinimalPe(false, 25000);
  exe.insert(exe.end(), container.begin(), container.end());
  support::AppendCertificateTable(&exe, false, (8 - exe.size() % 8) % 8, 1544);
  Put(dir / "up.exe", std::string(exe.begin(), exe.end()));
}

TEST(ListTest, OutsideTargetsAndASignedFileMatchTheGoldenListings) {
  struct Golden {
    const char* args;
    const char* file;
    bool signedFile;
  } const GOLDENS[] = {{"--list up.exe", "list_outside.txt", false},
                       {"--list up.exe --json", "list_outside.json", false},
                       {"--list up.exe", "list_signed.txt", true},
                       {"--list up.exe --json", "list_signed.json", true}};
  for (const Golden& g : GOLDENS) {
    ScratchDir dir;
    if (g.signedFile) {
      Bytes container = EveryKind();
      // Up to the time-only record: the document record would end the reading.
      container.resize(25197 - 25000);
      PutSigned(dir, container);
    } else {
      PutUpdate(dir, Outside());
    }
    Ran ran = RunMaker(dir, g.args);
    EXPECT_EQ(ran.code, 0) << g.args << ": " << ran.err;
    EXPECT_EQ(ran.err, "") << g.args;
    EXPECT_EQ(ran.out, ReadText(GOLDEN + g.file)) << g.file;
  }
}

struct DamageCase {
  const char* what;
  size_t keep;            // bytes of the container kept (0: all)
  std::string extra;      // bytes appended after them
  const char* expected;   // the damage line
};

TEST(ListTest, DamageIsReportedAtTheRecordAndOffsetWhereReadingStops) {
  Bytes whole = EveryKind();
  // The records begin at 25000: content (31 + 9 + 18 + 4 + 6 + 2 + 3 = 73
  // bytes), create at 25073.
  const DamageCase CASES[] = {
      {"cut in the first header", 20, "", "damaged: record 1, offset 25000: the header or a string"},
      {"cut in the copy chunk", 66, "", "damaged: record 1, offset 25062: a chunk does not fit"},
      {"garbage after a record", 73, "xyz",
       "damaged: record 1, offset 25073: 3 bytes after the record are neither"},
      {"a version above 104", 73, std::string("Diff\x01\x05", 6) + std::string(40, '\0'),
       "damaged: record 2, offset 25073: format version 105"},
  };
  for (const DamageCase& c : CASES) {
    ScratchDir dir;
    Bytes container(whole.begin(), whole.begin() + c.keep);
    container.insert(container.end(), c.extra.begin(), c.extra.end());
    PutUpdate(dir, container);
    Ran ran = RunMaker(dir, "--list up.exe");
    EXPECT_EQ(ran.code, 1) << c.what;
    EXPECT_NE(ran.out.find(c.expected), std::string::npos) << c.what << ":\n" << ran.out;
    EXPECT_NE(ran.err.find("damaged"), std::string::npos) << c.what;
    Ran json = RunMaker(dir, "--list up.exe --json");
    EXPECT_EQ(json.code, 1) << c.what;
    EXPECT_NE(json.out.find("\"complete\": false"), std::string::npos) << json.out;
  }
}

TEST(ListTest, ABareStubHoldsNoContainerAndIsNotCalledDamaged) {
  ScratchDir none;
  Put(none / "plain.exe", std::string(30000, 'S'));
  Ran ran = RunMaker(none, "--list plain.exe");
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find("\nno container: no record magic from offset 20000 on"), std::string::npos)
      << ran.out;
  EXPECT_EQ(ran.out.find("damaged"), std::string::npos) << ran.out;
  EXPECT_NE(ran.err.find("plain.exe: no container"), std::string::npos) << ran.err;
  EXPECT_EQ(ran.err.find("damaged"), std::string::npos) << ran.err;
  Ran json = RunMaker(none, "--list plain.exe --json");
  EXPECT_EQ(json.code, 1);
  EXPECT_NE(json.out.find("\"container\": null"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"complete\": false"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"end\": \"no container"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("\"damage\""), std::string::npos) << json.out;
}

TEST(ListTest, EveryCutOfTheContainerEndsAtARecordOrIsReportedDamaged) {
  // The file cut after each byte of the container: complete exactly where a
  // record (not the document record) ends, or one byte later (a single
  // trailing byte is ignored), and within the time-only record's marker once
  // its word is whole (its last four bytes are never read); damaged
  // everywhere else. Never a crash.
  ScratchDir dir;
  PutUpdate(dir, EveryKind());
  const size_t START = 25000, END = 25324;
  const size_t RECORD_ENDS[] = {25073, 25130, 25197, 25262};
  const size_t MARKER_WORD_END = 25193;  // the time-only record's body starts at 25191
  Ran ran = RunIn(dir, "for k in $(seq " + std::to_string(START) + " " + std::to_string(END) +
                           "); do head -c $k up.exe > cut.exe; " MKUPDATE_PROGRAM
                           " --list cut.exe > /dev/null 2>&1; echo \"$k $?\"; done");
  ASSERT_EQ(ran.code, 0) << ran.err;
  size_t lines = 0;
  for (size_t at = 0; at < ran.out.size();) {
    size_t nl = ran.out.find('\n', at);
    unsigned long k = 0;
    int code = -1;
    ASSERT_EQ(sscanf(ran.out.c_str() + at, "%lu %d", &k, &code), 2);
    bool complete = k == END;
    for (size_t e : RECORD_ENDS) complete = complete || k == e || k == e + 1;
    complete = complete || (k >= MARKER_WORD_END && k < RECORD_ENDS[2]);
    EXPECT_EQ(code, complete ? 0 : 1) << "cut at " << k;
    lines++;
    at = nl == std::string::npos ? ran.out.size() : nl + 1;
  }
  EXPECT_EQ(lines, END - START + 1);
}

// CorpusFiles(target): the stored inputs of one fuzz target.
std::vector<std::string> CorpusFiles(const std::string& target) {
  std::vector<std::string> files;
  DIR* d = opendir((FUZZ_CORPUS + "/" + target).c_str());
  if (!d) return files;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') files.push_back(FUZZ_CORPUS + "/" + target + "/" + e->d_name);
  }
  closedir(d);
  return files;
}

TEST(ListTest, TheFuzzCorpusIsReadWithoutACrash) {
  // Each input's container part (behind the old file of fuzz_run, behind
  // the two paths of fuzz_reader), packed behind a stub and listed: the
  // listing always ends with its end or its damage, with the matching code.
  size_t listed = 0;
  for (const char* target : {"fuzz_run", "fuzz_reader"}) {
    for (const std::string& path : CorpusFiles(target)) {
      std::string input = ReadText(path);
      size_t skip = 0;
      if (std::string(target) == "fuzz_run" && input.size() >= 2) {
        skip = 2 + ((uint8_t)input[0] | ((uint8_t)input[1] << 8));
      } else if (!input.empty()) {
        skip = 1 + (uint8_t)input[0];
        if (skip < input.size()) skip += 1 + (uint8_t)input[skip];
      }
      if (skip > input.size()) skip = input.size();
      ScratchDir dir;
      PutUpdate(dir, Bytes(input.begin() + skip, input.end()));
      Ran ran = RunMaker(dir, "--list up.exe");
      ASSERT_TRUE(ran.code == 0 || ran.code == 1) << path << " exit " << ran.code;
      bool damaged = ran.out.find("\ndamaged: ") != std::string::npos;
      bool none = ran.out.find("\nno container: ") != std::string::npos;
      EXPECT_FALSE(damaged && none) << path << ":\n" << ran.out;
      EXPECT_EQ(damaged || none, ran.code == 1) << path << ":\n" << ran.out;
      listed++;
    }
  }
  EXPECT_GE(listed, 40u) << "the corpus was not found at " << FUZZ_CORPUS;
}

}  // namespace
}  // namespace mkupdate
