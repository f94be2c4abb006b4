// Writing the update executable so that its path never holds a partial
// file and no partial file outlives a failed or interrupted build.
#ifndef MKUPDATE_OUTPUT_H
#define MKUPDATE_OUTPUT_H

#include <string>

#include "host_only/writer.h"

namespace mkupdate {

// WriteOutput(path, bytes, error): bytes at path, through a temporary file
// "PATH.partial-XXXXXX" beside it and a rename, which is made only while
// path is a regular file or absent. The temporary file is removed when the
// write fails (a file size limit included: SIGXFSZ is ignored meanwhile)
// and when SIGINT, SIGTERM or SIGHUP arrives meanwhile (the signal then
// ends the program as it would have).
bool WriteOutput(const std::string& path, const writer::Bytes& bytes, std::string* error);

}  // namespace mkupdate

#endif
