// Loading whole files into fixed, zero-initialised global memory blocks.
#include "container/file_image.h"

#include "ui/messages.h"

using namespace platform;

bool LoadFileImage(const char* path, FileImage* image) {
  image->size = 0;
  image->block = 0;
  image->bytes = 0;

  File file = OpenFileFor(path, ACCESS_READ, SHARE_READ,
                          DISPOSITION_OPEN_EXISTING, 0);
  if (file == PLATFORM_INVALID_FILE) {
    ShowBox(BOX_LOAD_OPEN, path);
    return false;
  }
  uint32_t size = GetFileSize32(file);
  if (size == INVALID_FILE_SIZE) {
    ShowBox(BOX_LOAD_SIZE, path);
    CloseFile(file);
    return false;
  }
  Block block = AllocBlock(BLOCK_FIXED_ZEROED, size);
  if (block == 0) {
    ShowBox(BOX_LOAD_ALLOC, path);
    CloseFile(file);
    return false;
  }
  uint8_t* bytes = LockBlock(block);
  if (bytes == 0) {
    ShowBox(BOX_LOAD_LOCK, path);
    FreeBlock(block);
    CloseFile(file);
    return false;
  }
  // A short read leaves the rest of the zeroed block as 0 bytes.
  if (!ReadBytes(file, bytes, size)) {
    ShowBox(BOX_LOAD_READ, path);
    UnlockBlock(block);
    FreeBlock(block);
    CloseFile(file);
    return false;
  }
  CloseFile(file);
  image->size = size;
  image->block = block;
  image->bytes = bytes;
  return true;
}

void FreeFileImage(FileImage* image) {
  UnlockBlock(image->block);
  FreeBlock(image->block);
  image->size = 0;
  image->block = 0;
  image->bytes = 0;
}
