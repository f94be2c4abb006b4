// Loading whole files into fixed, zero-initialised global memory blocks.
#include "container/file_image.h"

#include "ui/messages.h"

using namespace platform;

namespace {

// Failed(step, path, report): shows the step's box unless the report keeps
// it quiet; the step, for the caller to return.
int Failed(int step, const char* path, LoadReport report) {
  bool quiet = report == REPORT_NONE ||
               (report == REPORT_BUT_OPEN && step == BOX_LOAD_OPEN);
  if (!quiet) ShowBox((BoxId)step, path);
  return step;
}

}  // namespace

int ReadFileImage(const char* path, uint32_t wantedSize, LoadReport report,
                  FileImage* image) {
  image->size = 0;
  image->block = 0;
  image->bytes = 0;

  File file = OpenFileFor(path, ACCESS_READ, SHARE_READ,
                          DISPOSITION_OPEN_EXISTING, 0);
  if (file == PLATFORM_INVALID_FILE) return Failed(BOX_LOAD_OPEN, path, report);
  uint32_t size = GetFileSize32(file);
  if (size == INVALID_FILE_SIZE ||
      (wantedSize != ANY_FILE_SIZE && size != wantedSize)) {
    Failed(BOX_LOAD_SIZE, path, report);
    CloseFile(file);
    return BOX_LOAD_SIZE;
  }
  Block block = AllocBlock(BLOCK_FIXED_ZEROED, size);
  if (block == 0) {
    Failed(BOX_LOAD_ALLOC, path, report);
    CloseFile(file);
    return BOX_LOAD_ALLOC;
  }
  uint8_t* bytes = LockBlock(block);
  if (bytes == 0) {
    Failed(BOX_LOAD_LOCK, path, report);
    FreeBlock(block);
    CloseFile(file);
    return BOX_LOAD_LOCK;
  }
  // A short read leaves the rest of the zeroed block as 0 bytes.
  if (!ReadBytes(file, bytes, size)) {
    Failed(BOX_LOAD_READ, path, report);
    UnlockBlock(block);
    FreeBlock(block);
    CloseFile(file);
    return BOX_LOAD_READ;
  }
  CloseFile(file);
  image->size = size;
  image->block = block;
  image->bytes = bytes;
  return 0;
}

bool LoadFileImage(const char* path, FileImage* image) {
  return ReadFileImage(path, ANY_FILE_SIZE, REPORT_ALL, image) == 0;
}

void FreeFileImage(FileImage* image) {
  UnlockBlock(image->block);
  FreeBlock(image->block);
  image->size = 0;
  image->block = 0;
  image->bytes = 0;
}
