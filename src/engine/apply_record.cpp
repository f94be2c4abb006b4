// Applying one record: old-file decision, rebuild through UPDATE.TMP, time
// stamp, read-back check, backup or deletion, and the final rename.
#include "engine/apply_record.h"

#include "app/run_state.h"
#include "container/format.h"
#include "container/reader.h"
#include "container/walk.h"
#include "engine/crc32.h"
#include "engine/file_check.h"
#include "engine/folders.h"
#include "engine/side_files.h"
#include "ui/messages.h"
#include "ui/progress_window.h"

using namespace platform;

namespace {

// One application in progress.
struct Application {
  uint32_t newSize;
  bool skipped;
  bool timeOnly;
  uint32_t position;  // offset in the SelfImage, never past g_run.dataEnd
  File output;        // PLATFORM_INVALID_FILE while none is open
};

const uint8_t* Header() { return g_run.self.bytes + g_run.recordOffset; }

void CloseOutput(Application* a) {
  if (a->output == PLATFORM_INVALID_FILE) return;
  CloseFile(a->output);
  a->output = PLATFORM_INVALID_FILE;
}

// StopDamaged(a): the damaged-data box, the output closed; always false.
bool StopDamaged(Application* a) {
  ShowBox(BOX_DAMAGED_BODY, 0);
  CloseOutput(a);
  return false;
}

// StopWriteFailed(a): the write-failure box, the output closed; false.
bool StopWriteFailed(Application* a) {
  ShowBox(BOX_TEMP_WRITE, g_run.tempPath);
  CloseOutput(a);
  return false;
}

// DecideOnOldFile(a): false when the run must end on a mismatching old file.
bool DecideOnOldFile(Application* a) {
  bool matches = g_run.layout.oldCrc == g_run.oldCrc;
  if (!matches && !g_run.createOnly && !g_run.deleteTarget) {
    if (!g_run.lenient) {
      ProgressWindow::PumpMessages();
      ShowBox(BOX_OLD_CRC_MISMATCH, g_run.targetPath);
      return false;
    }
    a->skipped = true;
  }
  // A create record never replaces what is there, file or folder.
  bool createRecord = g_run.createOnly && !g_run.deleteTarget;
  if (createRecord && LookUpPath(g_run.targetPath, &g_run.findData))
    a->skipped = true;
  return true;
}

// OpenOutput(a): opens the file the record writes to. False: its box shown.
bool OpenOutput(Application* a) {
  if (a->timeOnly) {
    a->output = OpenFileFor(g_run.targetPath, ACCESS_WRITE, SHARE_READ,
                            DISPOSITION_OPEN_EXISTING, 0);
    if (a->output == PLATFORM_INVALID_FILE) {
      ShowBox(BOX_TOUCH_OPEN, g_run.targetPath);
      return false;
    }
  } else {
    if (g_run.createOnly && (g_run.layout.flags & RF_FOLDERS)) MakeTargetFolders();
    a->output = OpenFileFor(g_run.tempPath, ACCESS_WRITE, SHARE_NONE,
                            DISPOSITION_CREATE_ALWAYS, ATTRIBUTE_NORMAL);
    if (a->output == PLATFORM_INVALID_FILE) {
      ShowBox(BOX_TEMP_OPEN, g_run.tempPath);
      return false;
    }
  }
  return true;
}

// WriteChunk(a, bytes, length): one write straight from where the bytes lie.
bool WriteChunk(Application* a, const uint8_t* bytes, uint32_t length) {
  if (a->skipped || length == 0) return true;
  return WriteBytes(a->output, bytes, length);
}

// WalkChunks(a, bodyAt): writes (or, skipped, only walks) the chunk stream
// until the running total reaches the new size. False: a box was shown.
bool WalkChunks(Application* a, uint32_t bodyAt) {
  ChunkWalk walk;
  StartChunkWalk(&walk, g_run.self.bytes, g_run.dataEnd, bodyAt, a->newSize);
  ChunkView chunk;
  do {
    if (!NextChunk(&walk, &chunk)) return StopDamaged(a);
    if (chunk.copy && !a->skipped) {
      const FileImage& old = g_run.old;
      if (!IsImageHeld(&old) || (uint64_t)chunk.source + chunk.length > old.size)
        return StopDamaged(a);
      if (!WriteChunk(a, old.bytes + chunk.source, chunk.length))
        return StopWriteFailed(a);
    } else if (!chunk.copy &&
               !WriteChunk(a, g_run.self.bytes + chunk.source, chunk.length)) {
      return StopWriteFailed(a);
    }
    a->position = walk.position;
    ProgressWindow::AdvanceTo(ProgressWindow::PercentOf(walk.total, a->newSize));
    ProgressWindow::PumpMessages();
  } while (!ChunkWalkEnded(&walk));
  return true;
}

// StampTime(a): the record's local time as the output's last-write time. A
// time that cannot be formed or set gets the time-stamp box; the record goes
// on either way, and no other time is ever set.
void StampTime(Application* a) {
  const uint8_t* h = Header();
  CalendarTime calendar;
  calendar.year = ReadU16(h + RH_YEAR);
  calendar.month = h[RH_MONTH];
  calendar.dayOfWeek = 0;
  calendar.day = h[RH_DAY];
  calendar.hour = h[RH_HOUR];
  calendar.minute = h[RH_MINUTE];
  calendar.second = h[RH_SECOND];
  calendar.milliseconds = 0;
  FileTime local, universal;
  if (CalendarToFileTime(&calendar, &local) &&
      LocalToUniversalTime(&local, &universal) &&
      SetLastWriteTime(a->output, &universal))
    return;
  char text[16];
  FormatText(text, "[%d]", (int)LastErrorCode());
  ShowBox(BOX_TIME_STAMP, text);
}

// TrimmedLength(path): its length without the dots and spaces at its end,
// which Windows drops from a name (no trail byte is either).
uint32_t TrimmedLength(const char* path) {
  uint32_t n = TextLength(path);
  while (n > 0 && (path[n - 1] == '.' || path[n - 1] == ' ')) n--;
  return n;
}

// FoldedAscii(c): c with an ASCII small letter made capital.
uint8_t FoldedAscii(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 0x20) : c; }

// SamePath(a, b): whether Windows takes two paths for one file: the same
// bytes but for the case of ASCII letters (never of a double-byte
// character's second byte) and the dots and spaces at the end. Enough for a
// backup path, which differs from its target only in the name's extension.
bool SamePath(const char* a, const char* b) {
  uint32_t n = TrimmedLength(a);
  if (n != TrimmedLength(b)) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint8_t x = (uint8_t)a[i], y = (uint8_t)b[i];
    if (FoldedAscii(x) != FoldedAscii(y)) return false;
    if (IsLeadByte(x) && i + 1 < n) {
      i++;
      if (a[i] != b[i]) return false;
    }
  }
  return true;
}

// ReplaceOldFile(): turns the old file into the backup, or deletes it.
// False: its box was shown.
bool ReplaceOldFile() {
  if (g_run.noBackup) {
    if (!RemoveFile(g_run.targetPath)) {
      ShowBox(BOX_DELETE_OLD, g_run.targetPath);
      return false;
    }
    return true;
  }
  MakeBackupPath();
  // A target named like its own backup (X.OLD) would be deleted as the
  // earlier backup, or kept as it, and its old content lost.
  if (SamePath(g_run.backupPath, g_run.targetPath)) {
    ShowBox(BOX_BACKUP_IS_FOLDER, g_run.targetPath);
    return false;
  }
  bool found = LookUpPath(g_run.backupPath, &g_run.findData);
  if (found && (g_run.findData.attributes & ATTRIBUTE_DIRECTORY)) {
    ShowBox(BOX_BACKUP_IS_FOLDER, g_run.targetPath);
    return false;
  }
  if (found && g_run.lenient) {
    // The first backup of the file outlives later updates of it.
    if (!RemoveFile(g_run.targetPath)) {
      ShowBox(BOX_DELETE_OLD_LENIENT, g_run.targetPath);
      return false;
    }
    return true;
  }
  if (found && !RemoveFile(g_run.backupPath)) {
    ShowBox(BOX_DELETE_BACKUP, g_run.backupPath);
    return false;
  }
  if (!RenameFile(g_run.targetPath, g_run.backupPath)) {
    ShowBox(BOX_MOVE_TO_BACKUP, g_run.backupPath);
    return false;
  }
  return true;
}

// FinishNewFile(a): flush, stamp and close the rebuilt file, read it back
// and check it, then put it in the target's place. False: a box was shown.
bool FinishNewFile(Application* a) {
  // The old file is removed only once the new content is on disk.
  if (!FlushBytes(a->output)) return StopWriteFailed(a);
  StampTime(a);
  CloseOutput(a);
  if (!ChecksumFile(g_run.tempPath)) return false;
  if (g_run.newCrc != g_run.expectedNewCrc) {
    ShowBox(BOX_NEW_CRC_MISMATCH, g_run.targetPath);
    return false;
  }
  if (!g_run.createOnly && !ReplaceOldFile()) return false;
  if (!RenameFile(g_run.tempPath, g_run.targetPath)) {
    ShowBox(BOX_MOVE_TO_TARGET, g_run.targetPath);
    return false;
  }
  return true;
}

}  // namespace

bool ApplyRecord(uint32_t newSize, uint32_t* end) {
  Application a;
  a.newSize = newSize;
  a.skipped = false;
  a.timeOnly = false;
  a.output = PLATFORM_INVALID_FILE;

  if (!DecideOnOldFile(&a)) return false;
  MakeTempPath();
  const RecordLayout& layout = g_run.layout;
  a.position = layout.bodyAt;
  ProgressWindow::PumpMessages();

  if (g_run.deleteTarget) {
    // A missing or undeletable target passes without a word.
    RemoveFile(g_run.targetPath);
    if (layout.flags & RF_FOLDERS) RemoveEmptiedFolders();
    *end = a.position;
    return true;
  }

  if (!layout.bodyWordPresent) return StopDamaged(&a);
  if (layout.kind == BODY_TOUCH) {
    a.timeOnly = true;
    a.position = TouchMarkerEnd(g_run.dataEnd, layout);
  }

  if (a.skipped) {
    ProgressWindow::SetSkipLine();
  } else {
    if (!OpenOutput(&a)) return false;
    ProgressWindow::SetSizeLine(newSize);
  }
  if (!a.timeOnly && !WalkChunks(&a, layout.bodyAt)) return false;
  ProgressWindow::AdvanceTo(100);
  ProgressWindow::PumpMessages();
  *end = a.position;
  if (a.skipped) return true;

  if (a.timeOnly) {
    StampTime(&a);
    CloseOutput(&a);
    return true;
  }
  return FinishNewFile(&a);
}
