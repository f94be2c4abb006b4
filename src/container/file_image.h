// A file held whole in one fixed, zero-initialised global memory block.
#ifndef UPDATE_CONTAINER_FILE_IMAGE_H
#define UPDATE_CONTAINER_FILE_IMAGE_H

#include <stdint.h>

#include "platform/platform.h"

struct FileImage {
  uint32_t size;          // bytes of the file when it was opened
  platform::Block block;  // the block; null while no image is held
  uint8_t* bytes;         // the locked address of the first byte
};

// LoadFileImage(path, image): reads the whole file into a new block. True:
// the image is held and the caller releases it once. False: one box (no
// owner, the path as text, the failing step's caption) has been shown and
// nothing is held.
bool LoadFileImage(const char* path, FileImage* image);

// The wanted size of a load that takes a file of any size.
const uint32_t ANY_FILE_SIZE = platform::INVALID_FILE_SIZE;

// Which failures of a whole-file load show their box.
enum LoadReport {
  REPORT_ALL,       // every one (LoadFileImage)
  REPORT_BUT_OPEN,  // all but a failed open, which the caller decides on
  REPORT_NONE       // none
};

// ReadFileImage(path, wantedSize, report, image): LoadFileImage with a
// choice of boxes. 0: the image is held. Otherwise the BoxId of the step
// that failed, its box shown (as the report says) before what was held is
// released, and nothing held. A file of another size than wantedSize
// (unless ANY_FILE_SIZE) fails at the size step, before any allocation.
int ReadFileImage(const char* path, uint32_t wantedSize, LoadReport report,
                  FileImage* image);

// FreeFileImage(image): unlocks and frees a held image and empties it.
void FreeFileImage(FileImage* image);

// IsImageHeld(image): whether the image holds a block.
inline bool IsImageHeld(const FileImage* image) { return image->block != 0; }

#endif
