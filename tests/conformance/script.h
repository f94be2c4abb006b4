// The conformance scripts: short sequences of platform operations, each run
// in a folder of its own, once through the POSIX body and once through the
// Win32 body under Wine, so that a host test can compare what each step
// reported and what the folder holds afterwards. Only platform.h and the
// C++ library: the same code is built into both programs.
#ifndef UPDATE_TESTS_CONFORMANCE_SCRIPT_H
#define UPDATE_TESTS_CONFORMANCE_SCRIPT_H

#include <stdint.h>

#include <string>
#include <vector>

namespace conformance {

enum StepOp {
  STEP_OPEN,    // slot = OpenFileFor(path, access, share, disposition, NORMAL)
  STEP_CLOSE,   // CloseFile(slot)
  STEP_READ,    // ReadBytes(slot, count); the bytes as read (buffer zeroed)
  STEP_WRITE,   // WriteBytes(slot, text)
  STEP_SIZE,    // GetFileSize32(slot)
  STEP_FLUSH,   // FlushBytes(slot)
  STEP_STAMP,   // SetLastWriteTime(slot, the row's fixed time)
  STEP_REMOVE,  // RemoveFile(path)
  STEP_MOVE,    // RenameFile(path, other)
  STEP_FIND,    // LookUpPath(path): found, folder or file, read-only or not
  STEP_MAKE_FOLDER,    // MakeFolder(path)
  STEP_REMOVE_FOLDER,  // RemoveFolder(path)
};

// One step. Paths are code page 932 bytes relative to the row's folder;
// "" is the folder itself with a separator after it (what an empty record
// name makes).
struct Step {
  StepOp op;
  int slot;            // handle slot (open, close, read, write, size, flush, stamp)
  std::string path;
  std::string other;   // the target of a move, or the bytes to write
  uint32_t access = 0, share = 0, disposition = 0;
  uint32_t count = 0;  // bytes to read
};

// What a row's folder holds before its script runs.
struct Given {
  char kind;  // 'f' file, 'r' read-only file, 'd' folder
  std::string name;     // code page 932, '\\' between folders
  std::string content;  // of a file
};

struct Row {
  std::string name;  // also the name of its folder (ASCII)
  std::vector<Given> given;
  std::vector<Step> steps;
};

// The time STEP_STAMP sets: 2001-02-03 04:05:06.7 UTC as a file time.
const uint32_t STAMP_LOW = 0x7E1FD4C0u;
const uint32_t STAMP_HIGH = 0x01C08D96u;

// Rows(): every row, in a fixed order.
const std::vector<Row>& Rows();

// RunRow(row, folder): runs the row's steps in folder (a Windows path
// without a separator at its end), closes what stays open, and returns one
// line per step: "<step> ok|fail <details>".
std::vector<std::string> RunRow(const Row& row, const std::string& folder);

}  // namespace conformance

#endif
