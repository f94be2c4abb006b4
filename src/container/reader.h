// Reading the patch container in place from the SelfImage held in g_run;
// the structure itself is read by container/walk.h.
#ifndef UPDATE_CONTAINER_READER_H
#define UPDATE_CONTAINER_READER_H

#include <stdint.h>

#include "container/walk.h"

// LocateFirstRecord(): scans g_run.self from RECORD_SCAN_START for the magic
// and returns DecodeRecordHeader's result for it. No magic: the box for
// missing patch data (module path as text), false.
bool LocateFirstRecord();

// DecodeRecordHeader(): with g_run.recordOffset at a magic, applies the
// version gate, finds the strings, resolves g_run.targetPath and decodes the
// kind flags. False: the record was refused (its box shown) or it is a
// document record (g_run.openDocument set, no box).
bool DecodeRecordHeader();

// FindLastSeparator(path): index of the last backslash of a Shift-JIS path
// that is not the second byte of a double-byte character; 0 when none.
uint32_t FindLastSeparator(const char* path);

#endif
