// The table of every message box. Texts and captions are code page 932
// bytes; the gloss beside each gives its meaning.
#include "ui/messages.h"

#include "app/run_state.h"
#include "platform/platform.h"

namespace {

// "ファイルがオープンできません": the file cannot be opened.
const char CAPTION_CANNOT_OPEN[] =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x83I\x81[\x83v\x83\x93\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1";
// "ファイルサイズが取得できません": the file size cannot be obtained.
const char CAPTION_NO_SIZE[] =
    "\x83t\x83@\x83" "C\x83\x8b\x83T\x83" "C\x83Y\x82\xaa\x8e\xe6\x93\xbe\x82\xc5"
    "\x82\xab\x82\xdc\x82\xb9\x82\xf1";
// "メモリが確保できません": memory cannot be allocated.
const char CAPTION_NO_MEMORY[] =
    "\x83\x81\x83\x82\x83\x8a\x82\xaa\x8am\x95\xdb\x82\xc5\x82\xab\x82\xdc\x82"
    "\xb9\x82\xf1";
// "メモリが取得できません": memory cannot be obtained.
const char CAPTION_NO_LOCK[] =
    "\x83\x81\x83\x82\x83\x8a\x82\xaa\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc"
    "\x82\xb9\x82\xf1";
// "ファイルが読めません": the file cannot be read.
const char CAPTION_CANNOT_READ[] =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x93\xc7\x82\xdf\x82\xdc\x82\xb9\x82\xf1";
// "差分データが確認できません": the patch data cannot be found.
const char CAPTION_NO_PATCH_DATA[] =
    "\x8d\xb7\x95\xaa\x83" "f\x81[\x83^\x82\xaa\x8am\x94" "F\x82\xc5\x82\xab\x82"
    "\xdc\x82\xb9\x82\xf1";
// "この差分データは使用できません": this patch data cannot be used.
const char TEXT_UNUSABLE_DATA[] =
    "\x82\xb1\x82\xcc\x8d\xb7\x95\xaa\x83" "f\x81[\x83^\x82\xcd\x8eg\x97p\x82\xc5"
    "\x82\xab\x82\xdc\x82\xb9\x82\xf1";
const char CAPTION_ERROR[] = "Error";
// "CRCが一致しません": the CRC does not match.
const char CAPTION_CRC_MISMATCH[] =
    "CRC\x82\xaa\x88\xea\x92v\x82\xb5\x82\xdc\x82\xb9\x82\xf1";
// "ファイルに書き込みできません": the file cannot be written.
const char CAPTION_CANNOT_WRITE[] =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc5"
    "\x82\xab\x82\xdc\x82\xb9\x82\xf1";
// "差分情報に問題があります": there is a problem in the patch information.
const char TEXT_DAMAGED[] =
    "\x8d\xb7\x95\xaa\x8f\xee\x95\xf1\x82\xc9\x96\xe2\x91\xe8\x82\xaa\x82\xa0"
    "\x82\xe8\x82\xdc\x82\xb7";
// "異常終了": abnormal end.
const char CAPTION_ABNORMAL_END[] = "\x88\xd9\x8f\xed\x8fI\x97\xb9";
// "ファイル時刻変更不能": the file time cannot be changed.
const char CAPTION_NO_TIME[] =
    "\x83t\x83@\x83" "C\x83\x8b\x8e\x9e\x8d\x8f\x95\xcf\x8dX\x95s\x94\x5c";
// "ファイルが削除できません": the file cannot be deleted.
const char CAPTION_CANNOT_DELETE[] =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x8d\xed\x8f\x9c\x82\xc5\x82\xab\x82\xdc"
    "\x82\xb9\x82\xf1";
// "ファイル名が変更できません": the file name cannot be changed.
const char CAPTION_CANNOT_RENAME[] =
    "\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x82\xaa\x95\xcf\x8dX\x82\xc5\x82\xab\x82"
    "\xdc\x82\xb9\x82\xf1";
// "正常終了": normal end.
const char TEXT_NORMAL_END[] = "\x90\xb3\x8f\xed\x8fI\x97\xb9";
// "ファイルアップデート": file update.
const char CAPTION_FILE_UPDATE[] =
    "\x83t\x83@\x83" "C\x83\x8b\x83" "A\x83" "b\x83v\x83" "f\x81[\x83g";
// "ドキュメントを表示します": the document will now be shown.
const char TEXT_SHOWING_DOCUMENT[] =
    "\x83h\x83L\x83\x85\x83\x81\x83\x93\x83g\x82\xf0\x95\x5c\x8e\xa6\x82\xb5\x82"
    "\xdc\x82\xb7";

const uint32_t WARN = platform::BOX_OK_WARNING;
const uint32_t PLAIN = platform::BOX_OK;

// Indexed by BoxId; row 0 is unused.
const BoxSpec kBoxes[BOX_COUNT_PLUS_ONE] = {
    {0, 0, 0, OWNER_NONE},
    {0, CAPTION_CANNOT_OPEN, WARN, OWNER_NONE},             // 1
    {0, CAPTION_NO_SIZE, WARN, OWNER_NONE},                 // 2
    {0, CAPTION_NO_MEMORY, WARN, OWNER_NONE},               // 3
    {0, CAPTION_NO_LOCK, WARN, OWNER_NONE},                 // 4
    {0, CAPTION_CANNOT_READ, WARN, OWNER_NONE},             // 5
    {0, CAPTION_NO_PATCH_DATA, WARN, OWNER_NONE},           // 6
    {TEXT_UNUSABLE_DATA, CAPTION_ERROR, WARN, OWNER_NONE},  // 7
    {0, CAPTION_CRC_MISMATCH, WARN, OWNER_NONE},            // 8
    {0, CAPTION_CANNOT_OPEN, WARN, OWNER_NONE},             // 9
    {0, CAPTION_CANNOT_OPEN, WARN, OWNER_NONE},             // 10
    {0, CAPTION_CANNOT_WRITE, WARN, OWNER_NONE},            // 11
    {TEXT_DAMAGED, CAPTION_ABNORMAL_END, WARN, OWNER_DIALOG},  // 12
    {0, CAPTION_NO_TIME, PLAIN, OWNER_DIALOG},              // 13
    {0, CAPTION_CRC_MISMATCH, WARN, OWNER_DIALOG},          // 14
    {0, CAPTION_CANNOT_DELETE, WARN, OWNER_DIALOG},         // 15
    {0, CAPTION_CANNOT_RENAME, WARN, OWNER_DIALOG},         // 16
    {0, CAPTION_CANNOT_DELETE, WARN, OWNER_DIALOG},         // 17
    {0, CAPTION_CANNOT_DELETE, WARN, OWNER_DIALOG},         // 18
    {0, CAPTION_CANNOT_RENAME, WARN, OWNER_DIALOG},         // 19
    {0, CAPTION_CANNOT_RENAME, WARN, OWNER_DIALOG},         // 20
    {TEXT_NORMAL_END, CAPTION_FILE_UPDATE, PLAIN, OWNER_DIALOG},   // 21
    {TEXT_DAMAGED, CAPTION_ABNORMAL_END, WARN, OWNER_DIALOG},      // 22
    {TEXT_SHOWING_DOCUMENT, TEXT_NORMAL_END, PLAIN, OWNER_NONE},   // 23
};

}  // namespace

const BoxSpec* BoxSpecFor(BoxId id) { return &kBoxes[id]; }

void ShowBox(BoxId id, const char* subject) {
  const BoxSpec* spec = BoxSpecFor(id);
  platform::Window owner = spec->owner == OWNER_DIALOG ? g_run.window : 0;
  const char* text = spec->text ? spec->text : subject;
  platform::ShowMessageBox(owner, text, spec->caption, spec->type);
}
