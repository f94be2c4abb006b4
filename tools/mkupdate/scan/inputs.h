// What the maker reads and where it writes, checked before anything is
// built: the stub, the document to open, the output path.
#ifndef MKUPDATE_INPUTS_H
#define MKUPDATE_INPUTS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host_only/writer.h"
#include "plan/target_limits.h"
#include "scan/tree_scan.h"

namespace mkupdate {

// The largest stub read; the update program is some tens of kilobytes.
const uint64_t STUB_MAX_SIZE = 16u << 20;

// ReadStub(path, stub, kind, error): the stub's bytes and kind. False with
// what is wrong when path is no regular file, is larger than STUB_MAX_SIZE,
// is no Windows GUI program (PE image for x86 or x64) nor an ELF program
// (the native update program of the host build), is signed (a container
// packed behind the certificate table would leave the signature in the
// middle of the file), or holds the record
// magic from RECORD_SCAN_START on (the update executable would take it for
// its data).
bool ReadStub(const std::string& path, writer::Bytes* stub, StubKind* kind,
              std::string* error);

// CheckOpenDocument(utf8, neu, cp932, error): the --open document as a code
// page 932 path relative to the product folder; false unless it is a
// relative path without "." or ".." that names a file of the new version.
bool CheckOpenDocument(const std::string& utf8, const Tree& neu, std::string* cp932,
                       std::string* error);

// CheckOutputPath(output, inputs, error): false when the output path is
// something other than a regular file (a folder, a link, a device, a FIFO),
// lies in a folder that does not exist, lies inside one of the input
// folders, or is one of the input files.
bool CheckOutputPath(const std::string& output, const std::vector<std::string>& inputs,
                     std::string* error);

// CheckInputs(output, inputs, openUtf8, neu, openCp932, error):
// CheckOutputPath when an output is given, then CheckOpenDocument when a
// document is.
bool CheckInputs(const std::string& output, const std::vector<std::string>& inputs,
                 const std::string& openUtf8, const Tree& neu, std::string* openCp932,
                 std::string* error);

}  // namespace mkupdate

#endif
