// Comparing the files of the trees: whole-file CRC-32s, and equal bytes
// compared block by block, for files too large for the memory too.
#ifndef MKUPDATE_PLAN_FILE_COMPARE_H
#define MKUPDATE_PLAN_FILE_COMPARE_H

#include <stdint.h>

#include <string>

#include "scan/tree_scan.h"

namespace mkupdate {

// What a file too large for the update executable is called in messages.
const char TOO_LARGE_TO_LOAD[] = "larger than 2 GiB - 1 bytes";

// FileCrc(hostPath, crc, error): Crc32 of a whole file; false, before
// reading, for a file larger than DIFF_MAX_FILE_SIZE.
bool FileCrc(const std::string& hostPath, uint32_t* crc, std::string* error);

// SameBytes(a, b, same, error): whether two files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b, bool* same,
               std::string* error);

// SameFile(a, b, crcA, crcB, same, error): whether two files hold equal
// bytes; the bytes are compared only when size and CRC agree.
bool SameFile(const TreeFile& a, const TreeFile& b, uint32_t crcA, uint32_t crcB,
              bool* same, std::string* error);

// EmptyCrc(): the CRC-32 of an empty file.
uint32_t EmptyCrc();

}  // namespace mkupdate

#endif
