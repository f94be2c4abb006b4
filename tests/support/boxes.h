// How every message box of the update executable must look, written out
// here as literal values (UTF-8 in the source, compared as the code page 932
// bytes the program shows), so that a test fails when a caption, text, type
// or owner in the program's own table changes.
#ifndef UPDATE_TESTS_SUPPORT_BOXES_H
#define UPDATE_TESTS_SUPPORT_BOXES_H

#include <stdint.h>

#include <string>

#include "ui/messages.h"

namespace support {

// MessageBoxA types the boxes use.
const uint32_t MB_OK_TYPE = 0x00;          // MB_OK, no icon
const uint32_t MB_OK_WARNING_TYPE = 0x30;  // MB_OK | MB_ICONWARNING

struct BoxLook {
  bool subjectIsText;   // the text is the box's subject (a path, "[n]")
  std::string text;     // code page 932; empty when subjectIsText
  std::string caption;  // code page 932
  std::string textUtf8, captionUtf8;  // the same in UTF-8, as a driver reports them
  uint32_t type;
  bool dialogOwned;     // owned by the progress dialog, else by no window
};

// LookOf(row): the expected look of the box of that row.
const BoxLook& LookOf(BoxId row);

}  // namespace support

#endif
