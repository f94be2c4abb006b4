// The expected boxes, row by row.
#include "support/boxes.h"

#include <vector>

#include "winnames/cp932.h"

namespace support {
namespace {

// One row as written: texts in UTF-8; a null text is the subject.
struct WrittenLook {
  BoxId row;
  const char* text;
  const char* caption;
  uint32_t type;
  bool dialogOwned;
};

const uint32_t W = MB_OK_WARNING_TYPE;
const uint32_t P = MB_OK_TYPE;
const bool DIALOG = true, NO_OWNER = false;

const WrittenLook WRITTEN[] = {
    {BOX_LOAD_OPEN, nullptr, "ファイルがオープンできません", W, NO_OWNER},
    {BOX_LOAD_SIZE, nullptr, "ファイルサイズが取得できません", W, NO_OWNER},
    {BOX_LOAD_ALLOC, nullptr, "メモリが確保できません", W, NO_OWNER},
    {BOX_LOAD_LOCK, nullptr, "メモリが取得できません", W, NO_OWNER},
    {BOX_LOAD_READ, nullptr, "ファイルが読めません", W, NO_OWNER},
    {BOX_NO_PATCH_DATA, nullptr, "差分データが確認できません", W, NO_OWNER},
    {BOX_BAD_VERSION, "この差分データは使用できません", "Error", W, NO_OWNER},
    {BOX_OLD_CRC_MISMATCH, nullptr, "CRCが一致しません", W, NO_OWNER},
    {BOX_TOUCH_OPEN, nullptr, "ファイルがオープンできません", W, NO_OWNER},
    {BOX_TEMP_OPEN, nullptr, "ファイルがオープンできません", W, NO_OWNER},
    {BOX_TEMP_WRITE, nullptr, "ファイルに書き込みできません", W, NO_OWNER},
    {BOX_DAMAGED_BODY, "差分情報に問題があります", "異常終了", W, DIALOG},
    {BOX_TIME_STAMP, nullptr, "ファイル時刻変更不能", P, DIALOG},
    {BOX_NEW_CRC_MISMATCH, nullptr, "CRCが一致しません", W, DIALOG},
    {BOX_DELETE_OLD, nullptr, "ファイルが削除できません", W, DIALOG},
    {BOX_BACKUP_IS_FOLDER, nullptr, "ファイル名が変更できません", W, DIALOG},
    {BOX_DELETE_OLD_LENIENT, nullptr, "ファイルが削除できません", W, DIALOG},
    {BOX_DELETE_BACKUP, nullptr, "ファイルが削除できません", W, DIALOG},
    {BOX_MOVE_TO_BACKUP, nullptr, "ファイル名が変更できません", W, DIALOG},
    {BOX_MOVE_TO_TARGET, nullptr, "ファイル名が変更できません", W, DIALOG},
    {BOX_SUCCESS, "正常終了", "ファイルアップデート", P, DIALOG},
    {BOX_DAMAGED_AFTER_RECORD, "差分情報に問題があります", "異常終了", W, DIALOG},
    {BOX_DOCUMENT, "ドキュメントを表示します", "正常終了", P, NO_OWNER},
};

// Looks(): the rows in code page 932, indexed by BoxId (row 0 unused).
const std::vector<BoxLook>& Looks() {
  static const std::vector<BoxLook> looks = [] {
    std::vector<BoxLook> all(BOX_COUNT_PLUS_ONE);
    for (const WrittenLook& w : WRITTEN) {
      BoxLook& look = all[w.row];
      look.subjectIsText = w.text == nullptr;
      look.text = w.text == nullptr ? "" : host::Utf8ToCp932(w.text);
      look.caption = host::Utf8ToCp932(w.caption);
      look.textUtf8 = w.text == nullptr ? "" : w.text;
      look.captionUtf8 = w.caption;
      look.type = w.type;
      look.dialogOwned = w.dialogOwned;
    }
    return all;
  }();
  return looks;
}

}  // namespace

const BoxLook& LookOf(BoxId row) { return Looks()[row]; }

}  // namespace support
