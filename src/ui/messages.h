// Every message box of the update executable, as one table: text, caption,
// type and owner per row. A box is shown by its row.
#ifndef UPDATE_UI_MESSAGES_H
#define UPDATE_UI_MESSAGES_H

#include <stdint.h>

enum BoxId {
  BOX_LOAD_OPEN = 1,         // file to read whole cannot be opened
  BOX_LOAD_SIZE,             // its size cannot be obtained
  BOX_LOAD_ALLOC,            // its block cannot be allocated
  BOX_LOAD_LOCK,             // its block cannot be locked
  BOX_LOAD_READ,             // it cannot be read
  BOX_NO_PATCH_DATA,         // no record magic from offset 20000 on
  BOX_BAD_VERSION,           // FormatVersion above 104 (or unusable record)
  BOX_OLD_CRC_MISMATCH,      // target lacks the record's old CRC
  BOX_TOUCH_OPEN,            // time-only target cannot be opened
  BOX_TEMP_OPEN,             // UPDATE.TMP cannot be created
  BOX_TEMP_WRITE,            // writing a chunk fails
  BOX_DAMAGED_BODY,          // a body does not fit in the data
  BOX_TIME_STAMP,            // the new file's time cannot be set
  BOX_NEW_CRC_MISMATCH,      // rebuilt file lacks the expected CRC
  BOX_DELETE_OLD,            // RF_NO_BACKUP and the old file cannot be deleted
  BOX_BACKUP_IS_FOLDER,      // a folder stands at the backup path, or it is the target's
  BOX_DELETE_OLD_LENIENT,    // backup kept, the old file cannot be deleted
  BOX_DELETE_BACKUP,         // the earlier backup cannot be deleted
  BOX_MOVE_TO_BACKUP,        // the old file cannot become the backup
  BOX_MOVE_TO_TARGET,        // UPDATE.TMP cannot take the target's name
  BOX_SUCCESS,               // the data ends after a record
  BOX_DAMAGED_AFTER_RECORD,  // bytes after a record are neither end nor magic
  BOX_DOCUMENT,              // a document record follows
  BOX_COUNT_PLUS_ONE
};

enum BoxOwner { OWNER_NONE, OWNER_DIALOG };

struct BoxSpec {
  const char* text;     // fixed text; null when the subject is the text
  const char* caption;
  uint32_t type;
  BoxOwner owner;
};

// BoxSpecFor(id): the table row of a box.
const BoxSpec* BoxSpecFor(BoxId id);

// ShowBox(id, subject): shows the row's box; subject is the text of rows
// whose text is a path or an error number, and is ignored otherwise.
void ShowBox(BoxId id, const char* subject);

#endif
