// Checks of the maker's inputs and output path with POSIX calls.
#include "scan/inputs.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/limits.h"
#include "container/data_end.h"
#include "container/format.h"
#include "container/pe_layout.h"
#include "winnames/fold.h"
#include "winnames/names.h"

namespace mkupdate {
namespace {

// The PE header fields the stub's kind needs, at offsets from the "PE\0\0"
// signature.
const uint32_t PE_MACHINE = PE_SIGNATURE_SIZE + COFF_MACHINE;
const uint32_t PE_CHARACTERISTICS = PE_SIGNATURE_SIZE + COFF_CHARACTERISTICS;
const uint32_t PE_OPTIONAL_MAGIC = PE_SIGNATURE_SIZE + COFF_HEADER_SIZE;
const uint32_t PE_SUBSYSTEM = PE_OPTIONAL_MAGIC + OPTIONAL_SUBSYSTEM;

// The ELF header of a host program (64-bit, little-endian): its magic and
// its type (u16), an executable or a position-independent one.
const char ELF_MAGIC[] = "\x7F" "ELF";
const size_t ELF_MAGIC_SIZE = 4;
const size_t ELF_HEADER_SIZE = 64;
const size_t ELF_TYPE = 16;
const uint16_t ELF_TYPE_EXEC = 2;
const uint16_t ELF_TYPE_DYN = 3;

// ReadLimited(path, limit, bytes, error): at most limit bytes of a regular
// file; false when it is no regular file or holds more.
bool ReadLimited(const std::string& path, uint64_t limit, writer::Bytes* bytes,
                 std::string* error) {
  struct stat st;
  const char* kind;
  int fd = OpenRegularFile(path, &st, &kind);
  if (fd < 0 && kind) {
    *error = "the stub " + path + " is " + kind +
             ", not a regular file; give the update.exe that was built";
    return false;
  }
  if (fd < 0) {
    *error = "cannot read the stub " + path + ": " + SystemError(errno) +
             " (build the win32 update.exe or give --stub)";
    return false;
  }
  bytes->clear();
  bool ok = true;
  while (ok) {
    uint8_t buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read the stub " + path + ": " + SystemError(errno);
      ok = false;
    } else if (n == 0) {
      break;
    } else if (bytes->size() + (size_t)n > limit) {
      *error = "the stub " + path + " is larger than " + std::to_string(limit >> 20) +
               " MiB; it is not the update program";
      ok = false;
    } else {
      bytes->insert(bytes->end(), buffer, buffer + n);
    }
  }
  close(fd);
  return ok;
}

// ReadKind(stub, kind): false when the bytes are no Windows GUI program for
// x86 or x64.
bool ReadKind(const writer::Bytes& stub, StubKind* kind) {
  if (stub.size() < PE_DOS_HEADER_SIZE || ReadU16(stub.data()) != PE_DOS_MAGIC) return false;
  uint64_t pe = ReadU32(stub.data() + PE_DOS_LFANEW);
  if (pe + PE_SUBSYSTEM + 2 > stub.size()) return false;
  if (ReadU32(stub.data() + pe) != PE_SIGNATURE) return false;
  uint16_t machine = ReadU16(stub.data() + pe + PE_MACHINE);
  uint16_t characteristics = ReadU16(stub.data() + pe + PE_CHARACTERISTICS);
  uint16_t magic = ReadU16(stub.data() + pe + PE_OPTIONAL_MAGIC);
  bool known = (machine == COFF_MACHINE_I386 && magic == OPTIONAL_MAGIC_PE32) ||
               (machine == COFF_MACHINE_AMD64 && magic == OPTIONAL_MAGIC_PE32_PLUS);
  if (!known || !(characteristics & COFF_EXECUTABLE_IMAGE) || (characteristics & COFF_DLL)) {
    return false;
  }
  if (ReadU16(stub.data() + pe + PE_SUBSYSTEM) != OPTIONAL_SUBSYSTEM_WINDOWS_GUI) return false;
  kind->is32Bit = machine == COFF_MACHINE_I386;
  kind->largeAddressAware = (characteristics & COFF_LARGE_ADDRESS_AWARE) != 0;
  return true;
}

// IsHostProgram(stub): whether the bytes are an ELF program: the native
// build of the update program, which tests and the demo pack as well.
bool IsHostProgram(const writer::Bytes& stub) {
  if (stub.size() < ELF_HEADER_SIZE || memcmp(stub.data(), ELF_MAGIC, ELF_MAGIC_SIZE) != 0) {
    return false;
  }
  uint16_t type = ReadU16(stub.data() + ELF_TYPE);
  return type == ELF_TYPE_EXEC || type == ELF_TYPE_DYN;
}

// FindMagic(stub): the first offset from RECORD_SCAN_START that holds the
// record magic, or the size when none does.
size_t FindMagic(const writer::Bytes& stub) {
  for (size_t p = RECORD_SCAN_START; p + RECORD_MAGIC_SIZE <= stub.size(); p++) {
    if (stub[p] == RECORD_MAGIC_0 && stub[p + 1] == RECORD_MAGIC_1 &&
        stub[p + 2] == RECORD_MAGIC_2 && stub[p + 3] == RECORD_MAGIC_3) {
      return p;
    }
  }
  return stub.size();
}

// RealFolder(path): the resolved form of an existing folder; "" if none.
std::string RealFolder(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  std::string folder = resolved ? resolved : "";
  free(resolved);
  return folder;
}

// FolderOf(path): the folder part of a host path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Inside(path, folder): whether the resolved path is folder or below it.
bool Inside(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  std::string prefix = folder == "/" ? folder : folder + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool ReadStub(const std::string& path, writer::Bytes* stub, StubKind* kind,
              std::string* error) {
  if (!ReadLimited(path, STUB_MAX_SIZE, stub, error)) return false;
  if (DataEnd(stub->data(), (uint32_t)stub->size()) != stub->size()) {
    *error = "the stub " + path + " is signed; pack an unsigned stub and sign the update "
             "executable after packing";
    return false;
  }
  if (!ReadKind(*stub, kind) && !IsHostProgram(*stub)) {
    *error = "the stub " + path + " is not a Windows program (PE image for x86 or x64 with the "
             "GUI subsystem) nor the native update program; give the update.exe that was built";
    return false;
  }
  size_t magic = FindMagic(*stub);
  if (magic < stub->size()) {
    *error = "the stub " + path + " holds the record magic at offset " + std::to_string(magic) +
             "; the update executable would take it for its data (is it an update already?)";
    return false;
  }
  return true;
}

bool CheckOpenDocument(const std::string& utf8, const Tree& neu, std::string* cp932,
                       std::string* error) {
  std::string problem;
  if (!host::ToCp932Exact(utf8, cp932, &problem)) {
    *error = "--open " + utf8 + ": the name holds " + problem;
    return false;
  }
  std::replace(cp932->begin(), cp932->end(), '/', '\\');
  bool absolute = (!cp932->empty() && (*cp932)[0] == '\\') ||
                  (cp932->size() >= 2 && (*cp932)[1] == ':');
  if (absolute) {
    *error = "--open " + utf8 + ": give the document relative to the product folder, not an absolute path";
    return false;
  }
  for (const std::string& part : host::SplitPath(*cp932)) {
    if (part == "." || part == "..") {
      *error = "--open " + utf8 + ": \".\" and \"..\" are not allowed; name the document as it lies in the new version";
      return false;
    }
  }
  std::string key = host::FoldCase(*cp932);
  for (const auto& entry : neu.files) {
    if (host::FoldCase(entry.first) == key) return true;
  }
  *error = "--open " + utf8 + ": no such file in the new version " + neu.root +
           "; the document must be one of its files";
  return false;
}

bool CheckOutputPath(const std::string& output, const std::vector<std::string>& inputs,
                     std::string* error) {
  struct stat st;
  bool exists = lstat(output.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    *error = "-o " + output + " is " + KindOf(st.st_mode) +
             "; the output must be a regular file or a new name";
    return false;
  }
  if (!exists && errno != ENOENT) {
    *error = "-o " + output + ": " + SystemError(errno);
    return false;
  }
  std::string folder = RealFolder(FolderOf(output));
  if (folder.empty()) {
    *error = "-o " + output + ": its folder does not exist";
    return false;
  }
  for (const std::string& input : inputs) {
    struct stat in;
    if (stat(input.c_str(), &in) != 0) continue;
    if (S_ISDIR(in.st_mode) && Inside(folder, RealFolder(input))) {
      *error = "-o " + output + " lies inside " + input +
               ", which the build reads (a later build would pack this update); write it elsewhere";
      return false;
    }
    if (exists && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
      *error = "-o " + output + " is the input " + input + "; write the update elsewhere";
      return false;
    }
  }
  return true;
}

bool CheckInputs(const std::string& output, const std::vector<std::string>& inputs,
                 const std::string& openUtf8, const Tree& neu, std::string* openCp932,
                 std::string* error) {
  if (!output.empty() && !CheckOutputPath(output, inputs, error)) return false;
  return openUtf8.empty() || CheckOpenDocument(openUtf8, neu, openCp932, error);
}

}  // namespace mkupdate
