// Loading whole files into fixed, zero-initialised global memory blocks.
#include "container/file_image.h"

#include "ui/messages.h"

using namespace platform;

int ReadFileImage(const char* path, uint32_t wantedSize, FileImage* image) {
  image->size = 0;
  image->block = 0;
  image->bytes = 0;

  File file = OpenFileFor(path, ACCESS_READ, SHARE_READ,
                          DISPOSITION_OPEN_EXISTING, 0);
  if (file == PLATFORM_INVALID_FILE) return BOX_LOAD_OPEN;
  uint32_t size = GetFileSize32(file);
  if (size == INVALID_FILE_SIZE ||
      (wantedSize != ANY_FILE_SIZE && size != wantedSize)) {
    CloseFile(file);
    return BOX_LOAD_SIZE;
  }
  Block block = AllocBlock(BLOCK_FIXED_ZEROED, size);
  if (block == 0) {
    CloseFile(file);
    return BOX_LOAD_ALLOC;
  }
  uint8_t* bytes = LockBlock(block);
  if (bytes == 0) {
    FreeBlock(block);
    CloseFile(file);
    return BOX_LOAD_LOCK;
  }
  // A short read leaves the rest of the zeroed block as 0 bytes.
  if (!ReadBytes(file, bytes, size)) {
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
  int failed = ReadFileImage(path, ANY_FILE_SIZE, image);
  if (failed != 0) ShowBox((BoxId)failed, path);
  return failed == 0;
}

void FreeFileImage(FileImage* image) {
  UnlockBlock(image->block);
  FreeBlock(image->block);
  image->size = 0;
  image->block = 0;
  image->bytes = 0;
}
