// Names compared as Windows compares them: case-insensitively, every letter
// of the Basic Multilingual Plane upper-cased by its simple Unicode mapping
// where that maps back (as the file system's upcase table does), so that
// full-width Latin, Greek and Cyrillic letters fold as ASCII ones do, and
// U+017F, U+0131 or U+01C5 do not. Host only: the POSIX body resolves
// paths by it, the maker and the tests compare names by it.
#ifndef UPDATE_WINNAMES_FOLD_H
#define UPDATE_WINNAMES_FOLD_H

#include <string>

namespace host {

// FoldName(utf8): the text with every character upper-cased; bytes that are
// no UTF-8 are kept as they are.
std::string FoldName(const std::string& utf8);

// SameWindowsName(a, b): whether Windows takes two UTF-8 names (or paths)
// for the same.
inline bool SameWindowsName(const std::string& a, const std::string& b) {
  return FoldName(a) == FoldName(b);
}

// FoldCase(cp932): a key by which Windows compares code page 932 names: the
// UTF-8 text folded by FoldName. Two names are one file on Windows exactly
// when their keys are equal. Bytes that are no code page 932 text get ASCII
// folding only.
std::string FoldCase(const std::string& cp932);

}  // namespace host

#endif
