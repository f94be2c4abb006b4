// RF_FOLDERS: a create record makes the folders its directory string names,
// a delete record removes those it leaves empty; only those folders, never
// the product folder or the Windows directory, and nothing for a directory
// string that could reach elsewhere. Other records ignore the bit.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/product.h"
#include "ui/messages.h"

namespace {

using support::Bytes;
using support::BytesOf;
using support::Product;
using support::RandomBytes;
using writer::Record;

const uint8_t CREATE_WITH_FOLDERS = RF_CREATE | RF_FOLDERS;
const uint8_t DELETE_WITH_FOLDERS = RF_DELETE | RF_FOLDERS;

// PlaceEntries(p, entries, content): each entry ending in '/' made as a
// folder, each other one written as a file holding content (its own name
// when content is empty).
void PlaceEntries(Product& p, const std::vector<std::string>& entries, const std::string& content) {
  for (const std::string& entry : entries) {
    if (entry.back() == '/')
      p.MakeFolder(entry.substr(0, entry.size() - 1));
    else
      p.Write(entry, BytesOf(content.empty() ? entry : content));
  }
}

// Tree(p): every entry below the product folder but update.exe, folders
// with a trailing '/', sorted.
void ListInto(const std::string& host, const std::string& prefix, std::vector<std::string>* out) {
  DIR* d = opendir(host.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || (prefix.empty() && name == support::MODULE_NAME)) continue;
    struct stat info;
    std::string path = host + "/" + name;
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      out->push_back(prefix + name + "/");
      ListInto(path, prefix + name + "/", out);
    } else {
      out->push_back(prefix + name);
    }
  }
  closedir(d);
}

std::vector<std::string> Tree(const Product& p) {
  std::vector<std::string> out;
  ListInto(p.dir, "", &out);
  std::sort(out.begin(), out.end());
  return out;
}

Record CreateIn(const std::string& directory, const Bytes& bytes, uint8_t flags) {
  Record r = fixture::CreateRecord("N.DAT", bytes, flags);
  r.directory = directory;
  return r;
}

Record DeleteIn(const std::string& directory, uint8_t flags) {
  Record r = fixture::DeleteRecord("G.DAT");
  r.flags = flags;
  r.directory = directory;
  return r;
}

// ---- Create records --------------------------------------------------------

struct CreateCase {
  const char* name;
  const char* directory;              // the record's directory string (CP932)
  uint8_t flags;
  std::vector<std::string> before;    // folders ("x/") and files made first
  std::vector<std::string> after;     // Tree() after the run
  const char* failedTemp;             // UPDATE.TMP path of the open box, or null
};

TEST(Folders, CreateRecordTable) {
  const CreateCase cases[] = {
      {"one level missing", "NEW", CREATE_WITH_FOLDERS, {}, {"NEW/", "NEW/N.DAT"}, nullptr},
      {"three levels missing", "A\\B\\C", CREATE_WITH_FOLDERS, {},
       {"A/", "A/B/", "A/B/C/", "A/B/C/N.DAT"}, nullptr},
      {"the outer present", "A\\B", CREATE_WITH_FOLDERS, {"A/", "A/KEEP"},
       {"A/", "A/B/", "A/B/N.DAT", "A/KEEP"}, nullptr},
      {"all present", "A\\B", CREATE_WITH_FOLDERS, {"A/", "A/B/"}, {"A/", "A/B/", "A/B/N.DAT"},
       nullptr},
      {"present in another case", "a\\b", CREATE_WITH_FOLDERS, {"A/"},
       {"A/", "A/b/", "A/b/N.DAT"}, nullptr},
      {"Shift-JIS names with a 0x5C second byte", "\x95\x5c\\\x83\x5c", CREATE_WITH_FOLDERS, {},
       {"\xe8\xa1\xa8/", "\xe8\xa1\xa8/\xe3\x82\xbd/", "\xe8\xa1\xa8/\xe3\x82\xbd/N.DAT"},
       nullptr},
      {"a file where a folder should be", "A\\B", CREATE_WITH_FOLDERS, {"A"}, {"A"},
       "A\\B\\UPDATE.TMP"},
      {"without the bit", "A\\B", RF_CREATE, {}, {}, "A\\B\\UPDATE.TMP"},
      {"a '..' component", "A\\..\\B", CREATE_WITH_FOLDERS, {}, {}, "A\\..\\B\\UPDATE.TMP"},
      {"a '.' component", "A\\.\\B", CREATE_WITH_FOLDERS, {}, {}, "A\\.\\B\\UPDATE.TMP"},
      {"an empty component", "A\\\\B", CREATE_WITH_FOLDERS, {}, {}, "A\\\\B\\UPDATE.TMP"},
      {"a trailing backslash", "A\\", CREATE_WITH_FOLDERS, {}, {}, "A\\\\UPDATE.TMP"},
      {"a leading backslash", "\\A", CREATE_WITH_FOLDERS, {}, {}, "\\A\\UPDATE.TMP"},
      {"a drive", "C:\\A", CREATE_WITH_FOLDERS, {}, {}, "C:\\A\\UPDATE.TMP"},
      {"a name ending in a dot", "A.\\B", CREATE_WITH_FOLDERS, {}, {}, "A.\\B\\UPDATE.TMP"},
      {"a slash", "A/B", CREATE_WITH_FOLDERS, {}, {}, "A/B\\UPDATE.TMP"},
      {"Windows directory form", "*\\SYS\\SUB", CREATE_WITH_FOLDERS, {"WINDOWS/"},
       {"WINDOWS/", "WINDOWS/SYS/", "WINDOWS/SYS/SUB/", "WINDOWS/SYS/SUB/N.DAT"}, nullptr},
      {"the Windows directory itself is never made", "*\\SYS", CREATE_WITH_FOLDERS, {}, {},
       "WINDOWS\\SYS\\UPDATE.TMP"},
      {"'*' without its backslash", "*SYS", CREATE_WITH_FOLDERS, {"WINDOWS/"}, {"WINDOWS/"},
       "WINDOWSSYS\\UPDATE.TMP"},
      {"'..' below the Windows directory", "*\\..\\X", CREATE_WITH_FOLDERS, {"WINDOWS/"},
       {"WINDOWS/"}, "WINDOWS\\..\\X\\UPDATE.TMP"},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Product p;
    PlaceEntries(p, c.before, "mine");
    Bytes now = RandomBytes(3000, 5);
    p.PackRecords({CreateIn(c.directory, now, c.flags)});
    EXPECT_EQ(0, p.Run());
    if (c.failedTemp == nullptr) {
      EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
      auto made = std::find_if(c.after.begin(), c.after.end(), [](const std::string& e) {
        return e.size() >= 5 && e.compare(e.size() - 5, 5, "N.DAT") == 0;
      });
      ASSERT_NE(c.after.end(), made);
      EXPECT_EQ(now, p.Read(*made));
    } else {
      // As the record spells it: WinPath would turn its '/' into '\\'.
      std::string temp = p.winDir + "\\" + c.failedTemp;
      EXPECT_TRUE(p.BoxesAre({{BOX_TEMP_OPEN, temp}})) << p.DescribeBoxes();
    }
    EXPECT_EQ(c.after, Tree(p));
    // Nothing was made beside the product folder either.
    EXPECT_FALSE(p.Exists("../B"));
    EXPECT_FALSE(p.Exists("../X"));
    if (!(c.flags & RF_FOLDERS)) { EXPECT_EQ(0u, host::CallCount(host::OP_MAKE_FOLDER)); }
    if (std::string(c.name).find("component") != std::string::npos) {
      EXPECT_EQ(0u, host::CallCount(host::OP_MAKE_FOLDER));
    }
    EXPECT_EQ(0, host::OpenFileCount());
  }
}

// A create record whose file is there already is passed over: no folder is
// looked at or made.
TEST(Folders, SkippedCreateRecordMakesNothing) {
  Product p;
  p.MakeFolder("A");
  p.Write("A/N.DAT", BytesOf("there"));
  p.PackRecords({CreateIn("A", RandomBytes(100, 1), CREATE_WITH_FOLDERS)});
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  EXPECT_EQ(BytesOf("there"), p.Read("A/N.DAT"));
  EXPECT_EQ(0u, host::CallCount(host::OP_MAKE_FOLDER));
}

// MakeFolder failing at its first, second or third call of a three-level
// record: the open box alone, no file but the ones there before changed, and
// a second run finishes.
TEST(Folders, MakeFolderFailingAtItsNthCall) {
  for (uint32_t nth = 1; nth <= 3; nth++) {
    SCOPED_TRACE(nth);
    Product p;
    Bytes keep = RandomBytes(500, 2), now = RandomBytes(700, 3);
    p.Write("KEEP.DAT", keep);
    p.PackRecords({CreateIn("A\\B\\C", now, CREATE_WITH_FOLDERS)});
    host::FailCall(host::OP_MAKE_FOLDER, nth, false, 5);
    EXPECT_EQ(0, p.Run());
    EXPECT_EQ(1u, host::FaultsFired());
    EXPECT_TRUE(p.BoxesAre({{BOX_TEMP_OPEN, p.WinPath("A\\B\\C\\UPDATE.TMP")}}))
        << p.DescribeBoxes();
    EXPECT_EQ(keep, p.Read("KEEP.DAT"));
    EXPECT_FALSE(p.Exists("A/B/C"));
    p.ResetHost();
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    EXPECT_EQ(now, p.Read("A/B/C/N.DAT"));
  }
}

// ---- Delete records --------------------------------------------------------

struct DeleteCase {
  const char* name;
  const char* directory;
  uint8_t flags;
  std::vector<std::string> before;  // folders ("x/") and files; G.DAT is the target
  std::vector<std::string> after;
};

TEST(Folders, DeleteRecordTable) {
  const DeleteCase cases[] = {
      {"emptied: removed up to the product folder", "A\\B", DELETE_WITH_FOLDERS,
       {"A/", "A/B/", "A/B/G.DAT"}, {}},
      {"not empty: stays", "A\\B", DELETE_WITH_FOLDERS,
       {"A/", "A/B/", "A/B/G.DAT", "A/B/OTHER.DAT"}, {"A/", "A/B/", "A/B/OTHER.DAT"}},
      {"a user's own file above: that folder stays", "A\\B", DELETE_WITH_FOLDERS,
       {"A/", "A/USER.TXT", "A/B/", "A/B/G.DAT"}, {"A/", "A/USER.TXT"}},
      {"an empty folder inside: stays", "A\\B", DELETE_WITH_FOLDERS,
       {"A/", "A/B/", "A/B/C/", "A/B/G.DAT"}, {"A/", "A/B/", "A/B/C/"}},
      {"without the bit the emptied folder stays", "A\\B", RF_DELETE,
       {"A/", "A/B/", "A/B/G.DAT"}, {"A/", "A/B/"}},
      {"file gone already (a second run)", "A\\B", DELETE_WITH_FOLDERS, {"A/", "A/B/"}, {}},
      {"named in another case", "a\\b", DELETE_WITH_FOLDERS, {"A/", "A/B/", "A/B/G.DAT"}, {}},
      {"a '..' component removes nothing", "A\\..\\A", DELETE_WITH_FOLDERS, {"A/", "A/G.DAT"},
       {"A/"}},
      {"Windows directory form: the Windows directory stays", "*\\SYS", DELETE_WITH_FOLDERS,
       {"WINDOWS/", "WINDOWS/SYS/", "WINDOWS/SYS/G.DAT"}, {"WINDOWS/"}},
      {"a top-level file: the product folder stays", "", DELETE_WITH_FOLDERS, {"G.DAT"}, {}},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Product p;
    PlaceEntries(p, c.before, "");
    p.PackRecords({DeleteIn(c.directory, c.flags)});
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    EXPECT_EQ(c.after, Tree(p));
    EXPECT_TRUE(p.Exists(support::MODULE_NAME));
    if (!(c.flags & RF_FOLDERS)) { EXPECT_EQ(0u, host::CallCount(host::OP_REMOVE_FOLDER)); }
  }
}

// RemoveFolder failing at its first or second call: the file is deleted,
// the run ends with its success box alone, and the folders from the failed
// one up stay.
TEST(Folders, RemoveFolderFailingAtItsNthCall) {
  const std::vector<std::string> left[] = {{"A/", "A/B/"}, {"A/"}};
  for (uint32_t nth = 1; nth <= 2; nth++) {
    SCOPED_TRACE(nth);
    Product p;
    p.MakeFolder("A");
    p.MakeFolder("A/B");
    p.Write("A/B/G.DAT", BytesOf("gone"));
    p.PackRecords({DeleteIn("A\\B", DELETE_WITH_FOLDERS)});
    host::FailCall(host::OP_REMOVE_FOLDER, nth, false, 5);
    EXPECT_EQ(0, p.Run());
    EXPECT_EQ(1u, host::FaultsFired());
    EXPECT_EQ(nth, host::CallCount(host::OP_REMOVE_FOLDER));  // it stopped there
    EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    EXPECT_EQ(left[nth - 1], Tree(p));
  }
}

// ---- Other records ---------------------------------------------------------

// The bit on a content or time-only record changes nothing: the same calls,
// the same outcome as without it.
TEST(Folders, ContentAndTimeOnlyRecordsIgnoreTheBit) {
  for (bool timeOnly : {false, true}) {
    uint32_t calls[2] = {0, 0};
    for (int withBit = 0; withBit < 2; withBit++) {
      SCOPED_TRACE(testing::Message() << (timeOnly ? "time-only" : "content") << ", bit "
                                      << withBit);
      Product p;
      Bytes old = RandomBytes(2000, 1), now = RandomBytes(2100, 2);
      p.MakeFolder("A");
      p.Write("A/F.DAT", old);
      Record r = timeOnly ? fixture::TouchRecord("F.DAT", old)
                          : fixture::ContentRecord("F.DAT", old, now, 0);
      r.directory = "A";
      if (withBit) r.flags |= RF_FOLDERS;
      p.PackRecords({r});
      EXPECT_EQ(0, p.Run());
      EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
      EXPECT_EQ(timeOnly ? old : now, p.Read("A/F.DAT"));
      EXPECT_EQ(0u, host::CallCount(host::OP_MAKE_FOLDER) + host::CallCount(host::OP_REMOVE_FOLDER));
      calls[withBit] = host::CallCount(host::OP_ANY);
    }
    EXPECT_EQ(calls[0], calls[1]);
  }
}

// A whole folder's life: made by one update, removed by the next.
TEST(Folders, MadeThenRemoved) {
  Product p;
  Bytes now = RandomBytes(900, 4);
  p.PackRecords({CreateIn("A\\B", now, CREATE_WITH_FOLDERS)});
  EXPECT_EQ(0, p.Run());
  EXPECT_EQ((std::vector<std::string>{"A/", "A/B/", "A/B/N.DAT"}), Tree(p));
  p.ResetHost();
  Record gone = DeleteIn("A\\B", DELETE_WITH_FOLDERS);
  gone.fileName = "N.DAT";
  p.PackRecords({gone});
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  EXPECT_TRUE(Tree(p).empty());
}

}  // namespace
