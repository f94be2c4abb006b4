// The target's parts walked as Windows walks a path: "\" and "/" separate,
// "." stays, ".." goes up.
#include "list/outside.h"

#include <vector>

#include "container/format.h"
#include "winnames/cp932.h"

namespace mkupdate {
namespace {

// PathParts(cp932): the parts of a path between its separators; Windows
// takes "/" for one as well as "\" (a "\" that is the second byte of a
// double-byte character is none; "/" never is).
std::vector<std::string> PathParts(const std::string& cp932) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < cp932.size(); i++) {
    uint8_t c = (uint8_t)cp932[i];
    if (c == '\\' || c == '/') {
      parts.emplace_back();
      continue;
    }
    parts.back().push_back((char)c);
    if (IsLeadByte(c) && i + 1 < cp932.size()) parts.back().push_back(cp932[++i]);
  }
  return parts;
}

}  // namespace

std::string OutsideOf(const uint8_t* data, const RecordLayout& r) {
  std::string dir(r.hasDirectory ? (const char*)data + r.directoryAt : "",
                  r.hasDirectory ? r.directoryLength : 0);
  if (!dir.empty() && dir[0] == WINDOWS_DIR_MARK) return "below the Windows directory";
  std::string name((const char*)data + r.nameAt, r.nameLength);
  std::vector<std::string> parts = PathParts(dir.empty() ? name : dir + "\\" + name);
  if (parts[0].empty()) {
    return "an absolute path (a separator first), meant for elsewhere; Windows joins it to "
           "the product folder's path";
  }
  int depth = 0;
  for (const std::string& part : parts) {
    if (part.find(':') != std::string::npos) {
      return "a ':' in \"" + host::Cp932ToUtf8(part) + "\" (a drive or a stream, no folder below "
             "the product folder)";
    }
    if (part == "..") {
      depth--;
    } else if (!part.empty() && part != ".") {
      depth++;
    }
    if (depth < 0) return "\"..\" climbs out of the product folder";
  }
  return "";
}

}  // namespace mkupdate
