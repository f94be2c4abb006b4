// The maker's one table of what each box means, and the box check.
#include "check/boxes.h"

#include <stddef.h>

#include <string>
#include <vector>

#include "platform/posix/host_control.h"
#include "ui/messages.h"
#include "winnames/cp932.h"

namespace mkupdate {
namespace {

// What each box of the update executable means, for the maker's messages:
// one row per box, in the order of BoxId.
struct BoxMeaning {
  BoxId id;
  const char* meaning;
};

constexpr char DAMAGED_DATA[] =
    "damaged data: a chunk does not fit the data or copies from beyond the old file,"
    " or the bytes after a record are neither the end nor a record";

constexpr BoxMeaning BOX_MEANINGS[] = {
    {BOX_LOAD_OPEN, "the file cannot be opened"},
    {BOX_LOAD_SIZE, "the size of the file cannot be obtained"},
    {BOX_LOAD_ALLOC, "no memory for the file"},
    {BOX_LOAD_LOCK, "no memory for the file"},
    {BOX_LOAD_READ, "the file cannot be read"},
    {BOX_NO_PATCH_DATA, "no record found"},
    {BOX_BAD_VERSION, "a record of an unusable format version, or a path too long"},
    {BOX_OLD_CRC_MISMATCH, "the CRC of the file differs from the record's (the run ends)"},
    {BOX_TOUCH_OPEN, "the file to stamp cannot be opened"},
    {BOX_TEMP_OPEN, "the temporary file cannot be created"},
    {BOX_TEMP_WRITE, "the temporary file cannot be written"},
    {BOX_DAMAGED_BODY, DAMAGED_DATA},
    {BOX_TIME_STAMP, "the time cannot be set"},
    {BOX_NEW_CRC_MISMATCH, "the rebuilt file's CRC differs from the record's"},
    {BOX_DELETE_OLD, "the old file cannot be deleted"},
    {BOX_BACKUP_IS_FOLDER, "a folder stands where the backup goes"},
    {BOX_DELETE_OLD_LENIENT, "the old file cannot be deleted"},
    {BOX_DELETE_BACKUP, "the earlier backup cannot be deleted"},
    {BOX_MOVE_TO_BACKUP, "the old file cannot become the backup"},
    {BOX_MOVE_TO_TARGET, "the new file cannot take the target's name"},
    {BOX_SUCCESS, "the normal end"},
    {BOX_DAMAGED_AFTER_RECORD, DAMAGED_DATA},
    {BOX_DOCUMENT, "the document is opened"},
};
constexpr size_t BOX_MEANING_COUNT = sizeof BOX_MEANINGS / sizeof BOX_MEANINGS[0];

// InBoxOrder(i): whether rows i on are the boxes from i + 1 on, in order.
constexpr bool InBoxOrder(size_t i) {
  return i == BOX_MEANING_COUNT || (BOX_MEANINGS[i].id == (int)i + 1 && InBoxOrder(i + 1));
}
static_assert(BOX_MEANING_COUNT == BOX_COUNT_PLUS_ONE - 1 && InBoxOrder(0),
              "every box has its row in BOX_MEANINGS, in the order of BoxId");

// What a shown box that is no row of the table is reported as.
const char UNKNOWN_BOX[] = "an unknown box";

// Matches(id, box): whether a shown box is row id of the box table (a row
// whose text is the subject takes any text).
bool Matches(BoxId id, const host::BoxRecord& box) {
  const BoxSpec* spec = BoxSpecFor(id);
  bool owned = box.owner != nullptr;
  return box.caption == spec->caption && box.type == spec->type &&
         (spec->text == nullptr || box.text == spec->text) &&
         owned == (spec->owner == OWNER_DIALOG);
}

// BoxRow(box): the first row of the box table a shown box is, 0 when none.
int BoxRow(const host::BoxRecord& box) {
  for (const BoxMeaning& row : BOX_MEANINGS) {
    if (Matches(row.id, box)) return row.id;
  }
  return 0;
}

// DescribeBox(s, box): the box as the maker reports it: the subject (a
// path below the product folder, shown relative), what it means (each row
// the box can be, as some rows look alike), the caption.
std::string DescribeBox(const Scratch& s, const host::BoxRecord& box) {
  std::string folder = s.productWin + "\\";
  std::string subject, meaning;
  for (const BoxMeaning& row : BOX_MEANINGS) {
    if (!Matches(row.id, box)) continue;
    std::string one = row.meaning;
    if (meaning.find(one) == std::string::npos) meaning += (meaning.empty() ? "" : ", or ") + one;
    if (BoxSpecFor(row.id)->text == nullptr) subject = box.text;
  }
  if (meaning.empty()) meaning = UNKNOWN_BOX;
  if (!subject.empty()) {
    if (subject.compare(0, folder.size(), folder) == 0) subject = subject.substr(folder.size());
    subject = HostRel(subject) + ": ";
  }
  return subject + meaning + " (the update executable shows \"" +
         host::Cp932ToUtf8(box.caption) + "\")";
}

}  // namespace

bool CheckBoxes(const Scratch& s, const WalkedContainer& container) {
  const std::vector<host::BoxRecord>& boxes = host::Boxes();
  int wanted = container.endsWithDocument ? BOX_DOCUMENT : BOX_SUCCESS;
  for (const host::BoxRecord& box : boxes) {
    if (BoxRow(box) != wanted) return Fail(s.outcome, DescribeBox(s, box));
  }
  if (boxes.size() != 1) {
    return Fail(s.outcome, boxes.empty() ? "the run ends without a box"
                                         : "the run shows " + std::to_string(boxes.size()) +
                                               " boxes of its end");
  }
  if (container.endsWithDocument) {
    const WalkedRecord& doc = container.records.back();
    std::string wantedPath = s.productWin + "\\" + doc.rel;
    const std::vector<host::ShellOpen>& opens = host::ShellOpens();
    if (opens.size() != 1 || opens[0].path != wantedPath)
      return Fail(s.outcome, HostRel(doc.rel) + ": the document is not opened");
  }
  if (host::OpenFileCount() != 0 || host::HeldBlockCount() != 0)
    return Fail(s.outcome, "the run leaves a file open or memory held");
  return true;
}

bool CheckStoppedAtLoader(const Scratch& s) {
  const std::vector<host::BoxRecord>& boxes = host::Boxes();
  if (boxes.size() != 1) {
    return Fail(s.outcome, "the run shows " + std::to_string(boxes.size()) +
                               " boxes, not the one box of a file it cannot open");
  }
  if (BoxRow(boxes[0]) != BOX_LOAD_OPEN) return Fail(s.outcome, DescribeBox(s, boxes[0]));
  if (host::OpenFileCount() != 0 || host::HeldBlockCount() != 0)
    return Fail(s.outcome, "the run leaves a file open or memory held");
  return true;
}

}  // namespace mkupdate
