// The conformance rows: every kind of call the engine makes on files, with
// the names its records can carry (other spellings, trailing dots and
// spaces, device names, UPDATE.TMP, the empty name, Shift-JIS names whose
// second byte is a backslash or a letter), against the states a product
// folder can be in.
#include "conformance/script.h"
#include "platform/platform.h"

namespace conformance {
namespace {

using platform::ACCESS_READ;
using platform::ACCESS_WRITE;
using platform::DISPOSITION_CREATE_ALWAYS;
using platform::DISPOSITION_OPEN_EXISTING;
using platform::SHARE_NONE;
using platform::SHARE_READ;

const uint32_t READ_WRITE = ACCESS_READ | ACCESS_WRITE;
const uint32_t SHARE_BOTH = SHARE_READ | platform::SHARE_WRITE;

Step Open(int slot, const std::string& path, uint32_t access, uint32_t share, uint32_t disposition) {
  Step s = {STEP_OPEN, slot, path, ""};
  s.access = access;
  s.share = share;
  s.disposition = disposition;
  return s;
}
// The engine's three opens: reading a whole file, the time-only record's
// target, and UPDATE.TMP.
Step OpenToRead(int slot, const std::string& path) {
  return Open(slot, path, ACCESS_READ, SHARE_READ, DISPOSITION_OPEN_EXISTING);
}
Step OpenToStamp(int slot, const std::string& path) {
  return Open(slot, path, ACCESS_WRITE, SHARE_READ, DISPOSITION_OPEN_EXISTING);
}
Step Create(int slot, const std::string& path) {
  return Open(slot, path, ACCESS_WRITE, SHARE_NONE, DISPOSITION_CREATE_ALWAYS);
}
Step OnHandle(StepOp op, int slot) { return Step{op, slot, "", ""}; }
Step Close(int slot) { return OnHandle(STEP_CLOSE, slot); }
Step Size(int slot) { return OnHandle(STEP_SIZE, slot); }
Step Flush(int slot) { return OnHandle(STEP_FLUSH, slot); }
Step Stamp(int slot) { return OnHandle(STEP_STAMP, slot); }
Step Read(int slot, uint32_t count) {
  Step s = OnHandle(STEP_READ, slot);
  s.count = count;
  return s;
}
Step Write(int slot, const std::string& bytes) {
  Step s = OnHandle(STEP_WRITE, slot);
  s.other = bytes;
  return s;
}
Step OnPath(StepOp op, const std::string& path) { return Step{op, 0, path, ""}; }
Step Remove(const std::string& path) { return OnPath(STEP_REMOVE, path); }
Step Find(const std::string& path) { return OnPath(STEP_FIND, path); }
Step MakeDir(const std::string& path) { return OnPath(STEP_MAKE_FOLDER, path); }
Step RemoveDir(const std::string& path) { return OnPath(STEP_REMOVE_FOLDER, path); }
Step Move(const std::string& from, const std::string& to) { return Step{STEP_MOVE, 0, from, to}; }

Given File(const std::string& name, const std::string& content) { return Given{'f', name, content}; }
Given ReadOnly(const std::string& name, const std::string& content) { return Given{'r', name, content}; }
Given Folder(const std::string& name) { return Given{'d', name, ""}; }

// Shift-JIS names: "ソ" and "表" end in 0x5C; full-width "Ａ"/"ａ", Greek
// "Α"/"α", Cyrillic "Д"/"д", Roman numeral one (NEC "Ⅰ", IBM "ⅰ"),
// half-width "ｱ".
const char SO[] = "\x83\x5C";
const char HYOU[] = "\x95\x5C";
const char WIDE_A[] = "\x82\x60";
const char WIDE_SMALL_A[] = "\x82\x81";
const char ALPHA[] = "\x83\x9F";
const char SMALL_ALPHA[] = "\x83\xBF";
const char DE[] = "\x84\x44";
const char SMALL_DE[] = "\x84\x75";
const char ROMAN_ONE[] = "\x87\x54";
const char SMALL_ROMAN_ONE[] = "\xFA\x40";
const char HALF_A[] = "\xB1";

std::string S(const char* a, const char* b = "", const char* c = "") {
  return std::string(a) + b + c;
}

std::vector<Row> MakeRows() {
  std::vector<Row> rows = {
      // Opening and creating.
      {"open_missing", {}, {OpenToRead(0, "A.TXT")}},
      {"open_in_missing_folder", {}, {OpenToRead(0, "NO\\A.TXT"), Create(1, "NO\\A.TXT")}},
      {"open_reads_whole_file", {File("A.TXT", "hello")},
       {OpenToRead(0, "A.TXT"), Size(0), Read(0, 10), Read(0, 4), Close(0)}},
      {"open_other_spelling", {File("A.TXT", "hello")}, {OpenToRead(0, "a.txt"), Read(0, 5)}},
      {"open_folder", {Folder("SUB")}, {OpenToRead(0, "SUB"), OpenToStamp(1, "SUB"), Create(2, "SUB")}},
      {"create_new", {}, {Create(0, "N.TXT"), Write(0, "abc"), Flush(0), Size(0), Close(0)}},
      {"create_replaces_content", {File("A.TXT", "hello")},
       {Create(0, "A.TXT"), Size(0), Write(0, "xy"), Close(0)}},
      {"create_keeps_existing_spelling", {File("A.TXT", "hello")}, {Create(0, "a.txt"), Write(0, "xy"), Close(0)}},
      {"create_read_only", {ReadOnly("RO.TXT", "keep")},
       {Create(0, "RO.TXT"), OpenToStamp(1, "RO.TXT"), OpenToRead(2, "RO.TXT"), Read(2, 4)}},
      {"create_in_missing_folder", {}, {Create(0, "NO\\N.TXT")}},
      {"create_in_subfolder_other_spelling", {Folder("SUB")}, {Create(0, "sub\\N.TXT"), Write(0, "n"), Close(0)}},
      {"read_on_write_handle", {File("A.TXT", "hello")}, {OpenToStamp(0, "A.TXT"), Read(0, 5), Size(0)}},
      {"write_on_read_handle", {File("A.TXT", "hello")}, {OpenToRead(0, "A.TXT"), Write(0, "x"), Flush(0)}},
      {"size_follows_writes", {}, {Create(0, "N.TXT"), Write(0, "abcd"), Size(0), Write(0, "ef"), Size(0)}},
      {"closed_handle", {File("A.TXT", "x")}, {OpenToRead(0, "A.TXT"), Close(0), Close(0), Size(0), Read(0, 1)}},
      // A handle held against a second open, a delete and a move.
      {"held_read_shares_read", {File("A.TXT", "hello")},
       {OpenToRead(0, "A.TXT"), OpenToRead(1, "A.TXT"), Read(1, 5)}},
      {"held_read_refuses_writer", {File("A.TXT", "hello")},
       {OpenToRead(0, "A.TXT"), OpenToStamp(1, "A.TXT"), Create(2, "A.TXT"), Read(0, 5)}},
      {"held_writer_refuses_reader", {File("A.TXT", "hello")},
       {OpenToStamp(0, "A.TXT"), OpenToRead(1, "a.txt"), Open(2, "A.TXT", ACCESS_READ, SHARE_BOTH, DISPOSITION_OPEN_EXISTING)}},
      {"held_unshared_refuses_all", {},
       {Create(0, "UPDATE.TMP"), OpenToRead(1, "UPDATE.TMP"), Create(2, "update.tmp"),
        Open(3, "UPDATE.TMP", READ_WRITE, SHARE_BOTH, DISPOSITION_OPEN_EXISTING)}},
      {"held_refuses_remove_and_move", {File("A.TXT", "hello")},
       {OpenToRead(0, "A.TXT"), Remove("A.TXT"), Move("A.TXT", "B.TXT"), Close(0), Move("A.TXT", "B.TXT")}},
      // Moves.
      {"move_to_new_name", {File("A.TXT", "a")}, {Move("A.TXT", "B.TXT")}},
      {"move_onto_existing", {File("A.TXT", "a"), File("B.TXT", "b")}, {Move("A.TXT", "B.TXT")}},
      {"move_onto_existing_other_spelling", {File("A.TXT", "a"), File("B.TXT", "b")}, {Move("A.TXT", "b.txt")}},
      {"move_to_other_case", {File("A.TXT", "a")}, {Move("A.TXT", "a.txt")}},
      {"move_from_other_case", {File("A.TXT", "a")}, {Move("a.txt", "B.TXT")}},
      {"move_onto_itself", {File("A.TXT", "a")}, {Move("A.TXT", "A.TXT")}},
      {"move_missing", {}, {Move("A.TXT", "B.TXT"), Move("NO\\A.TXT", "B.TXT")}},
      {"move_into_missing_folder", {File("A.TXT", "a")}, {Move("A.TXT", "NO\\A.TXT")}},
      {"move_into_folder", {File("A.TXT", "a"), Folder("SUB")}, {Move("A.TXT", "SUB\\A.TXT")}},
      {"move_onto_folder", {File("A.TXT", "a"), Folder("SUB")}, {Move("A.TXT", "SUB"), Move("A.TXT", "sub")}},
      {"move_folder", {Folder("SUB"), File("SUB\\B.TXT", "b")}, {Move("SUB", "OTHER")}},
      {"move_read_only", {ReadOnly("RO.TXT", "r")}, {Move("RO.TXT", "MOVED.TXT")}},
      // Deletes.
      {"remove_file", {File("A.TXT", "a")}, {Remove("A.TXT")}},
      {"remove_other_spelling", {File("A.TXT", "a")}, {Remove("a.TXT")}},
      {"remove_missing", {}, {Remove("A.TXT"), Remove("NO\\A.TXT")}},
      {"remove_folder", {Folder("SUB")}, {Remove("SUB")}},
      {"remove_read_only", {ReadOnly("RO.TXT", "r")}, {Remove("RO.TXT")}},
      // Look-ups.
      {"find_file", {File("A.TXT", "a")}, {Find("A.TXT"), Find("a.txt")}},
      {"find_folder", {Folder("SUB")}, {Find("SUB"), Find("sub"), Find("SUB\\")}},
      {"find_missing", {}, {Find("A.TXT"), Find("NO\\A.TXT")}},
      {"find_read_only", {ReadOnly("RO.TXT", "r")}, {Find("RO.TXT")}},
      {"find_in_file", {File("A.TXT", "a")}, {Find("A.TXT\\B.TXT")}},
      // File times.
      {"stamp_then_keep", {File("A.TXT", "a")}, {OpenToStamp(0, "A.TXT"), Stamp(0), Close(0)}},
      {"stamp_created_file", {}, {Create(0, "N.TXT"), Write(0, "n"), Flush(0), Stamp(0), Close(0)}},
      {"stamp_on_read_handle", {File("A.TXT", "a")}, {OpenToRead(0, "A.TXT"), Stamp(0)}},
      // Names Windows changes or takes for something else.
      {"trailing_dot_and_space_create", {},
       {Create(0, "D.TXT."), Close(0), Create(1, "S.TXT "), Close(1), Create(2, "B.."), Close(2)}},
      {"trailing_dot_and_space_find", {File("A.TXT", "a")}, {Find("A.TXT."), Find("A.TXT "), Find("A.TXT. .")}},
      {"trailing_dot_and_space_remove", {File("A.TXT", "a"), File("B.TXT", "b")}, {Remove("A.TXT."), Remove("B.TXT ")}},
      {"trailing_dot_move", {File("A.TXT", "a")}, {Move("A.TXT", "B.TXT.")}},
      {"dot_segments", {Folder("SUB"), File("SUB\\A.TXT", "a")},
       {Find("SUB\\.\\A.TXT"), Find("NO\\..\\SUB\\A.TXT"), Find("SUB\\\\A.TXT"), Find("SUB.\\A.TXT"),
        Find("SUB \\A.TXT"), OpenToRead(0, "SUB\\..\\SUB\\a.txt."), Read(0, 1)}},
      {"device_create", {}, {Create(0, "CON"), Write(0, ""), Close(0), Create(1, "NUL"), Write(1, "x"), Close(1)}},
      {"device_with_extension", {}, {Create(0, "NUL.txt"), Close(0), Create(1, "COM1.txt"), Close(1), Create(2, "aux.dat")}},
      {"device_find", {}, {Find("NUL"), Find("CON"), Find("COM1.txt")}},
      {"device_remove", {}, {Remove("NUL"), Remove("CON.TXT")}},
      {"console_names", {}, {Create(0, "CONIN$"), Close(0), Create(1, "CONOUT$"), Close(1)}},
      {"device_move", {File("A.TXT", "a")}, {Move("A.TXT", "NUL"), Move("A.TXT", "PRN.txt")}},
      // What the engine does for a create record named UPDATE.TMP, and for
      // one with an empty name.
      {"update_tmp_create_record", {},
       {Find("UPDATE.TMP"), Create(0, "UPDATE.TMP"), Write(0, "new"), Flush(0), Stamp(0), Close(0),
        OpenToRead(1, "UPDATE.TMP"), Read(1, 3), Close(1), Move("UPDATE.TMP", "UPDATE.TMP")}},
      {"update_tmp_other_case_create_record", {},
       {Create(0, "UPDATE.TMP"), Write(0, "new"), Close(0), Move("UPDATE.TMP", "update.tmp"), Find("UPDATE.TMP")}},
      {"empty_name_create_record", {},
       {Find(""), Create(0, "UPDATE.TMP"), Write(0, "new"), Close(0), Move("UPDATE.TMP", "")}},
      {"empty_name_open_remove", {}, {OpenToRead(0, ""), Create(1, ""), Remove("")}},
      // Shift-JIS names.
      {"sjis_backslash_trail_byte", {Folder(SO), File(S(SO, "\\", HYOU), "x")},
       {Find(SO), OpenToRead(0, S(SO, "\\", HYOU)), Read(0, 1), Create(1, S(HYOU, ".TXT")), Close(1)}},
      {"sjis_full_width_letters", {File(WIDE_A, "w")}, {Find(WIDE_SMALL_A), Create(0, WIDE_SMALL_A), Close(0)}},
      {"sjis_greek_cyrillic", {File(ALPHA, "g"), File(DE, "c")},
       {Find(SMALL_ALPHA), Find(SMALL_DE), Move(SMALL_ALPHA, SMALL_DE)}},
      {"sjis_roman_numerals", {File(ROMAN_ONE, "r")}, {Find(SMALL_ROMAN_ONE), Create(0, SMALL_ROMAN_ONE), Close(0)}},
      {"sjis_half_width", {File(HALF_A, "h")}, {Find(HALF_A), Move(HALF_A, S(HALF_A, HALF_A))}},
      // Folders, made and removed.
      {"folder_make", {}, {MakeDir("NEW"), Find("NEW"), MakeDir("NEW\\DEEP")}},
      {"folder_make_existing", {Folder("SUB"), File("A.TXT", "a")}, {MakeDir("SUB"), MakeDir("sub"), MakeDir("A.TXT")}},
      {"folder_make_in_missing_folder", {}, {MakeDir("NO\\NEW")}},
      {"folder_make_odd_names", {}, {MakeDir("DOT."), MakeDir("NUL"), RemoveDir("NUL"), MakeDir(""), MakeDir(SO),
                                     MakeDir("TRAIL "), MakeDir("com1.dat")}},
      // A create record that makes its folders, and a delete record that
      // removes them once empty, step by step as the engine calls them.
      {"folder_create_record_path", {},
       {MakeDir("A"), MakeDir("a\\B"), Create(0, "A\\B\\UPDATE.TMP"), Write(0, "n"), Close(0),
        Move("A\\B\\UPDATE.TMP", "a\\b\\N.TXT"), RemoveDir("A\\B")}},
      {"folder_delete_record_path", {Folder("A"), Folder("A\\B"), File("A\\B\\N.TXT", "n")},
       {Remove("a\\b\\n.txt"), RemoveDir("a\\b"), RemoveDir("A"), RemoveDir("A")}},
      {"folder_remove_held", {Folder("SUB"), File("SUB\\A.TXT", "a")},
       {OpenToRead(0, "SUB\\A.TXT"), RemoveDir("SUB"), Remove("SUB\\A.TXT"), Close(0), Remove("SUB\\A.TXT"),
        RemoveDir("SUB")}},
      {"folder_remove_empty", {Folder("SUB"), Folder("TWO")}, {RemoveDir("SUB"), RemoveDir("two")}},
      {"folder_remove_not_empty", {Folder("SUB"), File("SUB\\A.TXT", "a")}, {RemoveDir("SUB")}},
      {"folder_remove_file_missing", {File("A.TXT", "a")}, {RemoveDir("A.TXT"), RemoveDir("NO"), RemoveDir("NO\\SUB")}},
      {"folder_remove_trailing", {Folder("SUB"), Folder("TWO")}, {RemoveDir("SUB."), RemoveDir("TWO\\")}},
  };
  return rows;
}

}  // namespace

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = MakeRows();
  return rows;
}

}  // namespace conformance
