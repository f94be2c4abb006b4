// RunState: the one process-wide record of an update run. Zero-filled at
// start and never re-initialised; per-record fields are overwritten by each
// record's decoding and set-up.
#ifndef UPDATE_APP_RUN_STATE_H
#define UPDATE_APP_RUN_STATE_H

#include <stdint.h>

#include "container/file_image.h"
#include "container/format.h"
#include "container/walk.h"
#include "platform/platform.h"

struct RunState {
  platform::Instance instance;
  char modulePath[PATH_BUFFER_SIZE];
  char windowsDir[WINDOWS_DIR_BUFFER_SIZE];
  FileImage self;  // the executable's own file, held for the whole run
  uint32_t dataEnd;  // where the container ends in self: DataEnd, set by
                     // LocateFirstRecord; every read of the data stays below

  // The current record, as decoded.
  uint32_t recordOffset;  // offset of its magic within self
  uint32_t version;       // FormatVersion
  bool createOnly;        // RF_CREATE
  bool deleteTarget;      // RF_DELETE
  bool openDocument;      // RF_DOCUMENT
  bool lenient;           // RF_LENIENT, set up per record
  bool noBackup;          // RF_NO_BACKUP, set up per record
  uint32_t expectedNewCrc;
  const char* fileName;     // views into self
  const char* description;
  const char* directory;    // past a leading '*'; the body start for <= 100
  char targetPath[PATH_BUFFER_SIZE];
  RecordLayout layout;  // where its parts lie, as DecodeRecordHeader read them

  // Per-record paths beside the target.
  char tempPath[PATH_BUFFER_SIZE];
  char backupPath[PATH_BUFFER_SIZE];
  platform::FindData findData;

  FileImage old;     // the target's current content; empty while none held
  uint32_t oldCrc;   // Crc32 of old
  uint32_t newCrc;   // Crc32 of the rebuilt file, read back

  platform::Window window;  // the progress dialog; null while none exists
};

extern RunState g_run;

// RunUpdate(): the whole run, from loading the own file to releasing it.
void RunUpdate();

// RunEntry(instance): the process entry's work; returns the exit code (0).
int RunEntry(platform::Instance instance);

#endif
