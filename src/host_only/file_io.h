// Whole files read and written at once, for the maker and the tests (never
// part of update.exe, which reads through the platform boundary).
#ifndef UPDATE_HOST_ONLY_FILE_IO_H
#define UPDATE_HOST_ONLY_FILE_IO_H

#include <stdint.h>

#include <string>
#include <vector>

namespace host_only {

typedef std::vector<uint8_t> Bytes;

// ReadWholeFile(hostPath, out): every byte of the file; false when it cannot
// be opened or read.
bool ReadWholeFile(const std::string& hostPath, Bytes* out);

// WriteWholeFile(hostPath, bytes): the file made or emptied and then holding
// bytes; false when it cannot be opened, written or closed.
bool WriteWholeFile(const std::string& hostPath, const Bytes& bytes);

}  // namespace host_only

#endif
