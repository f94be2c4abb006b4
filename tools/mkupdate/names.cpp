// Name conversion with iconv and Windows-style comparison.
#include "names.h"

#include <errno.h>
#include <iconv.h>

#include <vector>

#include "container/format.h"

namespace mkupdate {
namespace {

// IsCp932Lead(c): whether c starts a double-byte character.
bool IsCp932Lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace

bool ToCp932(const std::string& utf8, std::string* out) {
  out->clear();
  if (utf8.empty()) return true;
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == (iconv_t)-1) return false;
  std::vector<char> buffer(utf8.size() * 2 + 8);
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* put = buffer.data();
  size_t outLeft = buffer.size();
  bool ok = iconv(cd, &in, &inLeft, &put, &outLeft) != (size_t)-1 && inLeft == 0;
  // Flush any shift state; CP932 has none, but the call is part of the contract.
  if (ok) ok = iconv(cd, nullptr, nullptr, &put, &outLeft) != (size_t)-1;
  iconv_close(cd);
  if (!ok) return false;
  out->assign(buffer.data(), put - buffer.data());
  // A 0 byte would end the string in the container.
  return out->find('\0') == std::string::npos;
}

std::string FoldCase(const std::string& cp932) {
  std::string folded = cp932;
  for (size_t i = 0; i < folded.size(); i++) {
    unsigned char c = (unsigned char)folded[i];
    if (IsCp932Lead(c)) {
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
    if (IsCp932Lead(c)) {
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
