// Numbers of the resource script update.rc. The script is read by the
// resource compiler's preprocessor only, so everything here is a plain
// #define. The dialog's control ids are in control_ids.h, which the code
// shares.
#ifndef UPDATE_UI_RESOURCES_RESOURCE_H
#define UPDATE_UI_RESOURCES_RESOURCE_H

// Language of every resource: Japanese, default sublanguage (1041).
#define RES_LANG_JAPANESE 0x11
#define RES_SUBLANG_DEFAULT 0x01

// Resource types and ids without a name.
#define RES_TYPE_DIALOG 5
#define RES_TYPE_MANIFEST 24
#define RES_MANIFEST_ID 1
#define RES_VERSION_ID 1

// Controls of PATCHDLG.
#include "control_ids.h"

// Window styles, as numbers so that the compiler adds no default bits.
//   dialog: WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
//           DS_SETFONT
#define PATCHDLG_STYLE 0x90C800C0L
//   labels: WS_CHILD | WS_VISIBLE | WS_GROUP, with SS_LEFT or SS_RIGHT
#define LABEL_LEFT_STYLE 0x50020000L
#define LABEL_RIGHT_STYLE 0x50020002L
//   bar: WS_CHILD | WS_VISIBLE | WS_BORDER; neither smooth nor vertical
#define PROGRESS_BAR_STYLE 0x50800000L

// Dialog template data.
//   the class of a label: 0xFFFF followed by the atom of the static class
#define CLASS_ATOM_PREFIX 0xFFFF
#define CLASS_ATOM_STATIC 0x0082
//   a zero word that brings the next control to a 4-byte boundary
#define ALIGN_PAD 0
//   the number of controls
#define PATCHDLG_CONTROL_COUNT 5
//   the font face, MS P Gothic in full-width letters and katakana, 0-ended
#define PATCHDLG_FONT_FACE L"\xFF2D\xFF33 \xFF30\x30B4\x30B7\x30C3\x30AF\0"

// Version block.
#define UPDATE_FILE_VERSION 1,0,5,0
#define UPDATE_FILE_VERSION_TEXT "1, 0, 5, 0"
#define UPDATE_PRODUCT_VERSION 1,0,0,0
#define UPDATE_PRODUCT_VERSION_TEXT "1, 0, 0, 0"
#define VERSION_FLAGS_MASK 0x3F
#define VERSION_FLAGS 0
#define VERSION_OS_NT_WINDOWS32 0x40004
#define VERSION_TYPE_APP 1
#define VERSION_SUBTYPE 0
#define VERSION_CODE_PAGE_UNICODE 1200
#define VERSION_LANGUAGE 0x0411

#endif
