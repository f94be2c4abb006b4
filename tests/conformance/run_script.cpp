// The interpreter of the conformance scripts over the platform boundary.
#include <stdio.h>

#include "conformance/script.h"
#include "platform/platform.h"

namespace conformance {
namespace {

const int SLOT_COUNT = 4;
const uint32_t MAX_READ = 64;
const uint32_t FOUND_ATTRIBUTES = platform::ATTRIBUTE_DIRECTORY | 0x01;  // folder, read-only

const char* const STEP_NAMES[] = {"open", "close", "read", "write", "size", "flush",
                                  "stamp", "remove", "move", "find", "mkdir", "rmdir"};

std::string Number(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%u", value);
  return text;
}

// Outcome(ok): "ok" or "fail <last error>".
std::string Outcome(bool ok) {
  return ok ? std::string("ok") : "fail " + Number(platform::LastErrorCode());
}

// Printable(bytes, count): the bytes up to the first zero, others as \xNN.
std::string Printable(const uint8_t* bytes, uint32_t count) {
  std::string out;
  for (uint32_t i = 0; i < count && bytes[i] != 0; i++) {
    char c = (char)bytes[i];
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
      out += c;
    } else {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i]);
      out += escaped;
    }
  }
  return out;
}

struct Runner {
  std::string folder;
  platform::File slots[SLOT_COUNT];
  bool open[SLOT_COUNT];

  std::string PathOf(const std::string& name) const { return folder + "\\" + name; }

  // Handle(slot): the slot's handle (the invalid one when empty).
  platform::File Handle(int slot) const { return slots[slot]; }

  std::string Run(const Step& step) {
    switch (step.op) {
      case STEP_OPEN: {
        platform::File file = platform::OpenFileFor(PathOf(step.path).c_str(), step.access, step.share,
                                                    step.disposition, platform::ATTRIBUTE_NORMAL);
        bool ok = file != PLATFORM_INVALID_FILE;
        if (ok) {
          slots[step.slot] = file;
          open[step.slot] = true;
        }
        // A successful open reports whether it replaced a file (183) or not (0).
        return ok ? "ok " + Number(platform::LastErrorCode()) : Outcome(false);
      }
      case STEP_CLOSE: {
        // The slot keeps the closed handle: a second close or a later
        // call must meet a closed handle, not INVALID_HANDLE_VALUE (which
        // Windows takes for the current process).
        open[step.slot] = false;
        return Outcome(platform::CloseFile(Handle(step.slot)));
      }
      case STEP_READ: {
        uint8_t bytes[MAX_READ + 1] = {0};
        bool ok = platform::ReadBytes(Handle(step.slot), bytes, step.count);
        return ok ? "ok '" + Printable(bytes, step.count) + "'" : Outcome(false);
      }
      case STEP_WRITE:
        return Outcome(platform::WriteBytes(Handle(step.slot), step.other.data(), (uint32_t)step.other.size()));
      case STEP_SIZE: {
        uint32_t size = platform::GetFileSize32(Handle(step.slot));
        return size == platform::INVALID_FILE_SIZE ? Outcome(false) : "ok " + Number(size);
      }
      case STEP_FLUSH:
        return Outcome(platform::FlushBytes(Handle(step.slot)));
      case STEP_STAMP: {
        platform::FileTime time = {STAMP_LOW, STAMP_HIGH};
        return Outcome(platform::SetLastWriteTime(Handle(step.slot), &time));
      }
      case STEP_REMOVE:
        return Outcome(platform::RemoveFile(PathOf(step.path).c_str()));
      case STEP_MOVE:
        return Outcome(platform::RenameFile(PathOf(step.path).c_str(), PathOf(step.other).c_str()));
      case STEP_FIND: {
        platform::FindData found = {0};
        bool ok = platform::LookUpPath(PathOf(step.path).c_str(), &found);
        return ok ? "ok " + Number(found.attributes & FOUND_ATTRIBUTES) : Outcome(false);
      }
      case STEP_MAKE_FOLDER:
        return Outcome(platform::MakeFolder(PathOf(step.path).c_str()));
      case STEP_REMOVE_FOLDER:
        return Outcome(platform::RemoveFolder(PathOf(step.path).c_str()));
    }
    return "unknown step";
  }
};

}  // namespace

std::vector<std::string> RunRow(const Row& row, const std::string& folder) {
  Runner runner;
  runner.folder = folder;
  for (int i = 0; i < SLOT_COUNT; i++) {
    runner.slots[i] = PLATFORM_INVALID_FILE;
    runner.open[i] = false;
  }
  std::vector<std::string> lines;
  for (const Step& step : row.steps) {
    std::string line = STEP_NAMES[step.op];
    bool onHandle = step.op >= STEP_OPEN && step.op <= STEP_STAMP;
    if (onHandle) line += "#" + Number((uint32_t)step.slot);
    if (!onHandle || step.op == STEP_OPEN)
      line += " '" + Printable((const uint8_t*)step.path.c_str(), (uint32_t)step.path.size()) + "'";
    if (step.op == STEP_MOVE)
      line += " '" + Printable((const uint8_t*)step.other.c_str(), (uint32_t)step.other.size()) + "'";
    lines.push_back(line + ": " + runner.Run(step));
  }
  for (int i = 0; i < SLOT_COUNT; i++) {
    if (runner.open[i]) platform::CloseFile(runner.slots[i]);
  }
  return lines;
}

}  // namespace conformance
