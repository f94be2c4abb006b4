// Every platform call of a multi-record run made to fail in turn, once and
// from then on: whatever fails, the run shows one failure box, releases
// every image once, closes every handle and the window, exits with 0, and
// leaves each target wholly old or wholly new.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_state.h"
#include "support/product.h"
#include "ui/messages.h"

namespace {

using support::Bytes;
using support::BytesOf;
using support::Product;
using support::RandomBytes;

const uint32_t FAULT_ERROR = 5;
const uint32_t MAX_CALLS = 5000;

struct Contents {
  Bytes a, a2, n2, t, d, b, b2;
  time_t tTime;  // T.DAT's time before the run
};

Contents MakeContents() {
  Contents c;
  c.a = RandomBytes(3000, 1);
  c.a2 = c.a;
  for (size_t i = 100; i < 200; i++) c.a2[i] ^= 0x5A;  // copies around a literal
  c.a2.insert(c.a2.end(), 500, 7);
  c.n2 = RandomBytes(1500, 2);
  c.t = RandomBytes(700, 3);
  c.d = BytesOf("delete me");
  c.b = RandomBytes(2500, 4);
  c.b2 = RandomBytes(2600, 5);
  c.tTime = 1000000000;
  return c;
}

// SetUpRun(p, c): the five files and the update executable.
void SetUpRun(Product* p, const Contents& c) {
  p->Write("A.DAT", c.a);
  p->Write("T.DAT", c.t);
  p->SetTimes("T.DAT", c.tTime, c.tTime);
  p->Write("D.DAT", c.d);
  p->Write("B.DAT", c.b);
  p->PackRecords({fixture::ContentRecord("A.DAT", c.a, c.a2, 0),
                  fixture::CreateRecord("N.DAT", c.n2),
                  fixture::TouchRecord("T.DAT", c.t),
                  fixture::DeleteRecord("D.DAT"),
                  fixture::ContentRecord("B.DAT", c.b, c.b2, RF_NO_BACKUP)});
}

// RowOf(p, i): the first row that box i matches in every respect; 0: none.
int RowOf(const Product& p, size_t i) {
  for (int row = 1; row < BOX_COUNT_PLUS_ONE; row++) {
    if (p.MatchesBox(i, {(BoxId)row, p.Boxes()[i].text})) return row;
  }
  return 0;
}

bool IsTimeStampBox(const Product& p, size_t i) {
  return p.Boxes()[i].caption == support::LookOf(BOX_TIME_STAMP).caption;
}

bool IsSuccessBox(const Product& p, size_t i) {
  return p.MatchesBox(i, {BOX_SUCCESS, ""});
}

// State of one content target: 'o' old, 'n' new, 'm' missing (then
// UPDATE.TMP must hold the new content), '?' anything else.
char ContentState(const Product& p, const std::string& name, const Bytes& old,
                  const Bytes& now) {
  if (!p.Exists(name)) return p.Read("UPDATE.TMP") == now ? 'm' : '?';
  Bytes there = p.Read(name);
  if (there == old) return 'o';
  if (there == now) return 'n';
  return '?';
}

// CheckResourcesAndBoxes(p, exitCode, persistent): every handle closed,
// every block freed once, the window gone, at most one fault fired (unless
// persistent), and one final box after at most one time-stamp box that let
// its record go on. False, with the failure reported, when the boxes cannot
// be read further.
bool CheckResourcesAndBoxes(const Product& p, int exitCode, bool persistent) {
  EXPECT_EQ(0, exitCode);
  EXPECT_EQ(0, host::OpenFileCount());
  EXPECT_EQ(0, host::HeldBlockCount());
  EXPECT_EQ(host::BlocksAllocated(), host::BlocksFreed());
  EXPECT_FALSE(host::Dialog().exists);
  EXPECT_EQ(host::Dialog().created, host::Dialog().destroyed);
  if (!persistent) { EXPECT_LE(host::FaultsFired(), 1u); }

  const std::vector<host::BoxRecord>& boxes = p.Boxes();
  EXPECT_GE(boxes.size(), 1u) << "no box at all";
  EXPECT_LE(boxes.size(), 2u) << p.DescribeBoxes();
  if (boxes.empty() || boxes.size() > 2) return false;
  for (size_t i = 0; i < boxes.size(); i++)
    EXPECT_NE(0, RowOf(p, i)) << "box " << i << " matches no row\n" << p.DescribeBoxes();
  if (boxes.size() == 2) { EXPECT_TRUE(IsTimeStampBox(p, 0)) << p.DescribeBoxes(); }
  return true;
}

void CheckOneRun(const Product& p, const Contents& c, int exitCode, bool persistent) {
  ASSERT_TRUE(CheckResourcesAndBoxes(p, exitCode, persistent));
  const std::vector<host::BoxRecord>& boxes = p.Boxes();
  size_t last = boxes.size() - 1;
  EXPECT_FALSE(IsTimeStampBox(p, last)) << p.DescribeBoxes();
  bool success = IsSuccessBox(p, last);
  if (!persistent && boxes.size() == 2) { EXPECT_TRUE(success) << p.DescribeBoxes(); }

  // Disk: each target wholly old or wholly new.
  char a = ContentState(p, "A.DAT", c.a, c.a2);
  char b = ContentState(p, "B.DAT", c.b, c.b2);
  bool nNew = p.Exists("N.DAT");
  if (nNew) { EXPECT_EQ(c.n2, p.Read("N.DAT")); }
  EXPECT_EQ(c.t, p.Read("T.DAT"));
  time_t tTime = p.MTime("T.DAT");
  bool tStamped = tTime == support::LocalEpoch(2003, 3, 15, 3, 4, 56);
  EXPECT_TRUE(tStamped || tTime == c.tTime) << "T.DAT time " << tTime;
  if (p.Exists("D.DAT")) { EXPECT_EQ(c.d, p.Read("D.DAT")); }
  if (p.Exists("A.OLD")) { EXPECT_EQ(c.a, p.Read("A.OLD")); }
  EXPECT_FALSE(p.Exists("B.OLD"));
  EXPECT_NE('?', a) << p.DescribeBoxes();
  EXPECT_NE('?', b) << p.DescribeBoxes();

  // A missing target only after its final rename failed, with its backup
  // (A) or without any (B).
  if (a == 'm') {
    EXPECT_TRUE(p.MatchesBox(last, {BOX_MOVE_TO_TARGET, p.WinPath("A.DAT")})) << p.DescribeBoxes();
    EXPECT_EQ(c.a, p.Read("A.OLD"));
  }
  if (b == 'm') {
    EXPECT_TRUE(p.MatchesBox(last, {BOX_MOVE_TO_TARGET, p.WinPath("B.DAT")})) << p.DescribeBoxes();
  }

  // Records are applied in order: a later one done means the earlier done.
  if (nNew) { EXPECT_EQ('n', a); }
  if (tStamped) { EXPECT_TRUE(nNew); }
  if (b != 'o') {
    EXPECT_TRUE(nNew);
    EXPECT_EQ('n', a);
  }
  // The success box only when everything is done.
  if (success) {
    EXPECT_EQ('n', a);
    EXPECT_EQ('n', b);
    EXPECT_TRUE(nNew);
    EXPECT_FALSE(p.Exists("UPDATE.TMP"));
    if (!persistent && boxes.size() == 1) { EXPECT_TRUE(tStamped); }
  } else {
    EXPECT_FALSE(a == 'n' && nNew && b == 'n' && !p.Exists("D.DAT")) << p.DescribeBoxes();
  }
}

void RunFaultLoop(bool persistent) {
  Contents c = MakeContents();
  uint32_t clean = 0;
  {
    Product p;
    SetUpRun(&p, c);
    int code = p.Run();
    ASSERT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    CheckOneRun(p, c, code, persistent);
    EXPECT_FALSE(p.Exists("D.DAT"));
    clean = host::CallCount(host::OP_ANY);
  }
  ASSERT_GT(clean, 50u);
  uint32_t n = 1;
  int failures = 0, silent = 0, wentOn = 0;
  for (; n < MAX_CALLS; n++) {
    SCOPED_TRACE(testing::Message() << "call " << n << (persistent ? " and later" : ""));
    Product p;
    SetUpRun(&p, c);
    host::FailCall(host::OP_ANY, n, persistent, FAULT_ERROR);
    int code = p.Run();
    if (host::FaultsFired() == 0) break;
    CheckOneRun(p, c, code, persistent);
    if (p.Boxes().size() == 2) wentOn++;
    if (IsSuccessBox(p, p.Boxes().size() - 1))
      silent++;
    else
      failures++;
    // One broken outcome is reported, not the thousand that follow it.
    if (::testing::Test::HasFailure()) return;
  }
  // The loop went past the last call of the clean run.
  EXPECT_EQ(clean + 1, n);
  EXPECT_GT(failures, 0);
  EXPECT_GT(silent, 0);
  EXPECT_GT(wentOn, 0);  // some time stamp failed and its record went on
  printf("%s faults: %u calls, %d failure outcomes, %d silent, %d after a time stamp box\n",
         persistent ? "persistent" : "single", n - 1, failures, silent, wentOn);
}

TEST(FaultLoop, EveryCallFailingOnce) { RunFaultLoop(false); }

TEST(FaultLoop, EveryCallFailingFromThenOn) { RunFaultLoop(true); }

}  // namespace

namespace {

// One record (or two, for the document case) with one chosen call failing.
enum Scenario { CONTENT, TOUCH, DELETE, CONTENT_THEN_DOCUMENT };

struct TargetedFault {
  const char* name;
  Scenario scenario;
  uint8_t flags;
  bool backupBefore;
  int op;
  uint32_t nth;
  bool persistent;
  BoxId box;
  const char* boxSubject;  // file named in the box: "A.DAT", "A.OLD", "UPDATE.TMP", "" or "-"
  const char* targetAfter; // "old", "new", "missing"
};

TEST(TargetedFaults, EachFailureItsBoxAndDisk) {
  const TargetedFault cases[] = {
      {"old file cannot become the backup", CONTENT, 0, false, host::OP_RENAME, 1, false,
       BOX_MOVE_TO_BACKUP, "A.OLD", "old"},
      {"final rename", CONTENT, 0, false, host::OP_RENAME, 2, false, BOX_MOVE_TO_TARGET,
       "A.DAT", "missing"},
      {"final rename without backup", CONTENT, RF_NO_BACKUP, false, host::OP_RENAME, 1, false,
       BOX_MOVE_TO_TARGET, "A.DAT", "missing"},
      {"earlier backup cannot be deleted", CONTENT, 0, true, host::OP_REMOVE, 1, false,
       BOX_DELETE_BACKUP, "A.OLD", "old"},
      {"lenient: old file cannot be deleted", CONTENT, RF_LENIENT, true, host::OP_REMOVE, 1,
       false, BOX_DELETE_OLD_LENIENT, "A.DAT", "old"},
      {"no backup: old file cannot be deleted", CONTENT, RF_NO_BACKUP, false, host::OP_REMOVE,
       1, false, BOX_DELETE_OLD, "A.DAT", "old"},
      {"look-up of the backup fails", CONTENT, 0, true, host::OP_LOOK_UP, 1, false,
       BOX_MOVE_TO_BACKUP, "A.OLD", "old"},
      {"own file cannot be opened", CONTENT, 0, false, host::OP_OPEN_FILE, 1, false,
       BOX_LOAD_OPEN, "update.exe", "old"},
      {"no module path", CONTENT, 0, false, host::OP_MODULE_PATH, 1, false, BOX_LOAD_OPEN, "",
       "old"},
      {"old file cannot be read", CONTENT, 0, false, host::OP_READ, 2, false, BOX_LOAD_READ,
       "A.DAT", "old"},
      {"UPDATE.TMP cannot be created", CONTENT, 0, false, host::OP_OPEN_FILE, 3, false,
       BOX_TEMP_OPEN, "UPDATE.TMP", "old"},
      {"chunk cannot be written", CONTENT, 0, false, host::OP_WRITE, 2, false, BOX_TEMP_WRITE,
       "UPDATE.TMP", "old"},
      {"flush fails", CONTENT, 0, false, host::OP_FLUSH, 1, false, BOX_TEMP_WRITE,
       "UPDATE.TMP", "old"},
      {"read-back cannot be opened", CONTENT, 0, false, host::OP_OPEN_FILE, 4, false,
       BOX_LOAD_OPEN, "UPDATE.TMP", "old"},
      {"read-back memory", CONTENT, 0, false, host::OP_ALLOC, 3, false, BOX_LOAD_ALLOC,
       "UPDATE.TMP", "old"},
      {"time-only target cannot be opened", TOUCH, 0, false, host::OP_OPEN_FILE, 3, false,
       BOX_TOUCH_OPEN, "A.DAT", "old"},
      {"delete fails silently", DELETE, 0, false, host::OP_REMOVE, 1, false, BOX_SUCCESS, "-",
       "old"},
      {"every pump fails", CONTENT, 0, false, host::OP_PEEK_MESSAGE, 1, true, BOX_SUCCESS, "-",
       "new"},
      {"the box call fails", CONTENT, 0, false, host::OP_SHOW_BOX, 1, false, BOX_SUCCESS, "-",
       "new"},
      {"no dialog", CONTENT, 0, false, host::OP_CREATE_DIALOG, 1, false, BOX_SUCCESS, "-",
       "new"},
      {"close fails", CONTENT, 0, false, host::OP_CLOSE, 1, true, BOX_SUCCESS, "-", "new"},
      {"no Windows directory", CONTENT, 0, false, host::OP_WINDOWS_FOLDER, 1, false,
       BOX_SUCCESS, "-", "new"},
      {"shell cannot open", CONTENT_THEN_DOCUMENT, RF_NO_BACKUP, false,
       host::OP_OPEN_WITH_SHELL, 1, false, BOX_DOCUMENT, "-", "new"},
  };
  for (const TargetedFault& c : cases) {
    SCOPED_TRACE(c.name);
    Product p;
    Bytes old = RandomBytes(4000, 1), now = old;
    for (size_t i = 0; i < 40; i++) now[i * 50] ^= 0x33;
    p.Write("A.DAT", old);
    if (c.backupBefore) p.Write("A.OLD", BytesOf("earlier"));
    std::vector<writer::Record> records;
    if (c.scenario == CONTENT || c.scenario == CONTENT_THEN_DOCUMENT)
      records.push_back(fixture::ContentRecord("A.DAT", old, now, c.flags));
    if (c.scenario == TOUCH) records.push_back(fixture::TouchRecord("A.DAT", old));
    if (c.scenario == DELETE) records.push_back(fixture::DeleteRecord("A.DAT"));
    if (c.scenario == CONTENT_THEN_DOCUMENT) records.push_back(fixture::DocumentRecord("R.TXT"));
    p.PackRecords(records);
    host::FailCall(c.op, c.nth, c.persistent, FAULT_ERROR);
    EXPECT_EQ(0, p.Run());
    EXPECT_GE(host::FaultsFired(), 1u);
    std::string subject = c.boxSubject[0] == 0 ? "" : p.WinPath(c.boxSubject);
    EXPECT_TRUE(p.BoxesAre({{c.box, subject}})) << p.DescribeBoxes();
    std::string after = c.targetAfter;
    if (after == "old") { EXPECT_EQ(old, p.Read("A.DAT")); }
    if (after == "new") { EXPECT_EQ(now, p.Read("A.DAT")); }
    if (after == "missing") {
      EXPECT_FALSE(p.Exists("A.DAT"));
      EXPECT_EQ(now, p.Read("UPDATE.TMP"));
    }
    if (c.backupBefore) {
      // The earlier backup survives every failure here.
      EXPECT_EQ(BytesOf("earlier"), p.Read("A.OLD"));
    }
    if (c.op == host::OP_CREATE_DIALOG) {
      EXPECT_EQ(0, host::Dialog().created);
      EXPECT_EQ(nullptr, p.Boxes()[0].owner);
    }
    if (c.scenario == CONTENT_THEN_DOCUMENT) { EXPECT_TRUE(host::ShellOpens().empty()); }
    EXPECT_EQ(0, host::OpenFileCount());
    EXPECT_EQ(0, host::HeldBlockCount());
    EXPECT_EQ(host::BlocksAllocated(), host::BlocksFreed());
    EXPECT_FALSE(host::Dialog().exists);
  }
}

}  // namespace

namespace {

// Folders made and removed (RF_FOLDERS), and a last record whose backup
// path is its own target, which always stops the run: every call failing in
// turn, the run still shows one final box and loses nothing.
struct FolderContents {
  Bytes a, a2, n2, x, x2;
};

const uint8_t CREATE_WITH_FOLDERS = RF_CREATE | RF_FOLDERS;
const uint8_t DELETE_WITH_FOLDERS = RF_DELETE | RF_FOLDERS;

void SetUpFolderRun(Product* p, const FolderContents& c) {
  p->Write("A.DAT", c.a);
  p->MakeFolder("GONE");
  p->MakeFolder("GONE/SUB");
  p->Write("GONE/SUB/G.DAT", BytesOf("removed"));
  p->Write("GONE/USER.TXT", BytesOf("the user's"));
  p->Write("X.OLD", c.x);
  writer::Record create = fixture::CreateRecord("N.DAT", c.n2, CREATE_WITH_FOLDERS);
  create.directory = "NEW\\DEEP";
  writer::Record gone = fixture::DeleteRecord("G.DAT");
  gone.flags = DELETE_WITH_FOLDERS;
  gone.directory = "GONE\\SUB";
  p->PackRecords({fixture::ContentRecord("A.DAT", c.a, c.a2, 0), create, gone,
                  fixture::ContentRecord("X.OLD", c.x, c.x2, 0)});
}

void CheckFolderRun(const Product& p, const FolderContents& c, int exitCode, bool persistent) {
  ASSERT_TRUE(CheckResourcesAndBoxes(p, exitCode, persistent));
  size_t last = p.Boxes().size() - 1;
  // The last record never completes.
  EXPECT_FALSE(IsSuccessBox(p, last)) << p.DescribeBoxes();

  // Nothing lost: X.OLD as it was, A.DAT old, new, or moved aside with its
  // new content in UPDATE.TMP; the user's file and its folder stay.
  EXPECT_EQ(c.x, p.Read("X.OLD"));
  char a = ContentState(p, "A.DAT", c.a, c.a2);
  EXPECT_NE('?', a) << p.DescribeBoxes();
  if (p.Exists("A.OLD")) { EXPECT_EQ(c.a, p.Read("A.OLD")); }
  EXPECT_EQ(BytesOf("the user's"), p.Read("GONE/USER.TXT"));
  bool nNew = p.Exists("NEW/DEEP/N.DAT");
  if (nNew) { EXPECT_EQ(c.n2, p.Read("NEW/DEEP/N.DAT")); }
  if (p.Exists("NEW/DEEP")) { EXPECT_TRUE(p.Exists("NEW")); }
  bool gDeleted = !p.Exists("GONE/SUB/G.DAT");
  if (!gDeleted) { EXPECT_EQ(BytesOf("removed"), p.Read("GONE/SUB/G.DAT")); }
  // In order: a folder goes only after its file, a record only after the
  // ones before it.
  if (p.Exists("NEW")) { EXPECT_EQ('n', a); }
  if (gDeleted) { EXPECT_TRUE(nNew); }
  // A delete that fails passes without a word: its file and folder stay.
  if (p.MatchesBox(last, {BOX_BACKUP_IS_FOLDER, p.WinPath("X.OLD")})) {
    EXPECT_TRUE(nNew);
    EXPECT_EQ(c.x2, p.Read("UPDATE.TMP"));
  }
}

void RunFolderFaultLoop(bool persistent) {
  FolderContents c;
  c.a = RandomBytes(2000, 11);
  c.a2 = c.a;
  for (size_t i = 300; i < 400; i++) c.a2[i] ^= 0x3C;
  c.n2 = RandomBytes(900, 12);
  c.x = RandomBytes(800, 13);
  c.x2 = RandomBytes(850, 14);
  uint32_t clean = 0;
  {
    Product p;
    SetUpFolderRun(&p, c);
    int code = p.Run();
    ASSERT_TRUE(p.BoxesAre({{BOX_BACKUP_IS_FOLDER, p.WinPath("X.OLD")}})) << p.DescribeBoxes();
    CheckFolderRun(p, c, code, persistent);
    EXPECT_FALSE(p.Exists("GONE/SUB"));
    EXPECT_EQ(c.n2, p.Read("NEW/DEEP/N.DAT"));
    EXPECT_EQ(2u, host::CallCount(host::OP_MAKE_FOLDER));
    EXPECT_EQ(2u, host::CallCount(host::OP_REMOVE_FOLDER));  // SUB, then GONE refused
    clean = host::CallCount(host::OP_ANY);
  }
  // Every call of the clean run fails once in turn, the folder calls among them.
  uint32_t n = 1;
  for (; n < MAX_CALLS; n++) {
    SCOPED_TRACE(testing::Message() << "call " << n << (persistent ? " and later" : ""));
    Product p;
    SetUpFolderRun(&p, c);
    host::FailCall(host::OP_ANY, n, persistent, FAULT_ERROR);
    int code = p.Run();
    if (host::FaultsFired() == 0) break;
    CheckFolderRun(p, c, code, persistent);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(clean + 1, n);
}

TEST(FaultLoop, FoldersAndOwnBackupEveryCallFailingOnce) { RunFolderFaultLoop(false); }

TEST(FaultLoop, FoldersAndOwnBackupEveryCallFailingFromThenOn) { RunFolderFaultLoop(true); }

}  // namespace
