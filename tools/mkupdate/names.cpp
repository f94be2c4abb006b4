// Name conversion and Windows-style comparison.
#include "names.h"

#include "container/format.h"
#include "platform/posix/cp932.h"

namespace mkupdate {

bool ToCp932(const std::string& utf8, std::string* out) {
  if (!host::Encode(host::CP932_CHARSET, host::UTF8_CHARSET, utf8, out)) return false;
  // A 0 byte would end the string in the container.
  return out->find('\0') == std::string::npos;
}

std::string FoldCase(const std::string& cp932) {
  std::string folded = cp932;
  for (size_t i = 0; i < folded.size(); i++) {
    unsigned char c = (unsigned char)folded[i];
    if (IsLeadByte(c)) {
      i++;  // the second byte may look like an ASCII letter
      continue;
    }
    if (c >= 'a' && c <= 'z') folded[i] = (char)(c - 'a' + 'A');
  }
  return folded;
}

bool IsUsableName(const std::string& cp932) {
  if (cp932.empty() || cp932 == "." || cp932 == "..") return false;
  for (size_t i = 0; i < cp932.size(); i++) {
    unsigned char c = (unsigned char)cp932[i];
    if (IsLeadByte(c)) {
      if (i + 1 >= cp932.size()) return false;
      i++;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return false;
    if (std::string("\\/:*?\"<>|").find((char)c) != std::string::npos) return false;
  }
  char last = cp932.back();
  return last != '.' && last != ' ';
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "\\" + name;
}

std::string BackupName(const std::string& name) {
  // A dot is never the second byte of a double-byte character.
  size_t dot = name.find('.');
  std::string stem = dot == std::string::npos ? name + "." : name.substr(0, dot + 1);
  return stem + BACKUP_EXTENSION;
}

}  // namespace mkupdate
