// Fuzz target: the container reader on arbitrary bytes, with no file
// touched. The input is
//   u8 M, M bytes   the module path (0 bytes become 'x')
//   u8 W, W bytes   the Windows directory (at most 255 bytes)
//   rest            the container, behind RECORD_SCAN_START zero bytes
// LocateFirstRecord runs once; then DecodeRecordHeader runs at every magic.
// Each call shows one box exactly when it refuses a record, a resolved path
// is the one the directory rule gives, and FindLastSeparator agrees with a
// plain reference on every path and on the raw input.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/run_state.h"
#include "container/format.h"
#include "container/reader.h"
#include "fuzz_support.h"
#include "platform/posix/host_control.h"

namespace {

// ReferenceLastSeparator(path): the last backslash that is not the trail
// byte of a double-byte character; 0 when none.
uint32_t ReferenceLastSeparator(const std::string& path) {
  uint32_t last = 0;
  bool trail = false;
  for (size_t i = 0; i < path.size(); i++) {
    uint8_t c = (uint8_t)path[i];
    if (trail) {
      trail = false;
    } else if (IsLeadByte(c)) {
      if (i + 1 == path.size()) break;  // a lead byte cut by the end
      trail = true;
    } else if (c == '\\') {
      last = (uint32_t)i;
    }
  }
  return last;
}

void CheckSeparator(const std::string& path) {
  uint32_t found = FindLastSeparator(path.c_str());
  if (found != ReferenceLastSeparator(path))
    fuzzsupport::Fail("FindLastSeparator differs from the reference");
}

std::string TakeString(const uint8_t** data, size_t* size, size_t limit) {
  if (*size == 0) return std::string();
  size_t length = **data;
  (*data)++;
  (*size)--;
  if (length > limit) length = limit;
  if (length > *size) length = *size;
  std::string s((const char*)*data, length);
  for (char& c : s) {
    if (c == 0) c = 'x';
  }
  *data += length;
  *size -= length;
  return s;
}

std::string CString(const uint8_t* image, uint32_t size, uint32_t at) {
  std::string s;
  while (at < size && image[at] != 0) s += (char)image[at++];
  return s;
}

// ExpectedTarget(at): the target path that the record at `at` resolves to
// by the directory rule; "" when its strings do not end inside the image.
std::string ExpectedTarget(const std::vector<uint8_t>& image, uint32_t at) {
  uint32_t size = (uint32_t)image.size();
  const uint8_t* h = image.data() + at;
  bool hasDirectory = h[RH_VERSION_MAJOR] * 100u + h[RH_VERSION_MINOR] >
                      DIRECTORY_MIN_VERSION_EXCLUSIVE;
  uint32_t nameAt = at + RECORD_HEADER_SIZE;
  std::string name = CString(image.data(), size, nameAt);
  std::string description = CString(image.data(), size, nameAt + name.size() + 1);
  std::string directory;
  if (hasDirectory)
    directory = CString(image.data(), size, nameAt + name.size() + description.size() + 2);
  std::string module = g_run.modulePath;
  uint32_t folderLength = ReferenceLastSeparator(module) + 1;
  if (folderLength > module.size()) folderLength = (uint32_t)module.size();
  std::string folder = module.substr(0, folderLength);
  if (!directory.empty() && directory[0] == WINDOWS_DIR_MARK) {
    std::string rest = directory.substr(1);
    return std::string(g_run.windowsDir) + rest + "\\" + name;
  }
  if (!directory.empty()) return folder + directory + "\\" + name;
  return folder + name;
}

// CheckDecode(image, result, boxesBefore): the box rule and the path.
void CheckDecode(const std::vector<uint8_t>& image, bool result, size_t boxesBefore) {
  size_t shown = host::Boxes().size() - boxesBefore;
  bool document = !result && g_run.openDocument && shown == 0;
  if (!result && !document && shown != 1) fuzzsupport::Fail("refusal without one box");
  if (result && shown != 0) fuzzsupport::Fail("box shown for a usable record");
  if (!result && !document) return;
  size_t length = strnlen(g_run.targetPath, PATH_BUFFER_SIZE);
  if (length >= PATH_BUFFER_SIZE) fuzzsupport::Fail("target path unterminated");
  if (ExpectedTarget(image, g_run.recordOffset) != g_run.targetPath)
    fuzzsupport::Fail("target path differs from the directory rule");
  CheckSeparator(g_run.targetPath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckSeparator(std::string((const char*)data, strnlen((const char*)data, size)));

  host::Reset();
  memset(&g_run, 0, sizeof g_run);
  std::string module = TakeString(&data, &size, PATH_BUFFER_SIZE - 1);
  std::string windows = TakeString(&data, &size, WINDOWS_DIR_BUFFER_SIZE - 1);
  memcpy(g_run.modulePath, module.c_str(), module.size() + 1);
  memcpy(g_run.windowsDir, windows.c_str(), windows.size() + 1);
  CheckSeparator(module);

  // The image exactly as large as the file: the sanitizer sees any read
  // past its end.
  std::vector<uint8_t> image(RECORD_SCAN_START, 0);
  image.insert(image.end(), data, data + size);
  uint8_t* copy = new uint8_t[image.size()];
  memcpy(copy, image.data(), image.size());
  g_run.self.bytes = copy;
  g_run.self.size = (uint32_t)image.size();

  size_t boxes = host::Boxes().size();
  bool located = LocateFirstRecord();
  if (host::Boxes().size() - boxes > 1) fuzzsupport::Fail("two boxes from one locate");
  if (g_run.recordOffset < image.size() &&
      IsRecordMagicAt(copy, g_run.self.size, g_run.recordOffset))
    CheckDecode(image, located, boxes);
  else if (located)
    fuzzsupport::Fail("located a record without its magic");

  for (uint32_t at = RECORD_SCAN_START; at + RECORD_MAGIC_SIZE <= image.size(); at++) {
    if (!IsRecordMagicAt(copy, g_run.self.size, at)) continue;
    g_run.recordOffset = at;
    boxes = host::Boxes().size();
    bool decoded = DecodeRecordHeader();
    CheckDecode(image, decoded, boxes);
  }
  delete[] copy;
  memset(&g_run, 0, sizeof g_run);
  return 0;
}
