// --exclude: files and folders left out of every tree, by glob patterns on
// the folder-relative path written with '/'.
//
//   *      any run of characters within one name (no '/')
//   ?      one character other than '/'
//   **     any run of characters, '/' included
//   [abc] [a-z] [!abc]   one character of (or not of) the set
//   \x     the character x itself
// A pattern with a '/' in it (a leading one is dropped) matches the whole
// path; one without matches the name at any depth. A pattern ending in '/'
// matches folders only. A matched folder leaves out everything below it.
// Letters match either case as Windows compares names (full-width Latin,
// Greek and Cyrillic as well as ASCII).
#ifndef MKUPDATE_EXCLUDE_H
#define MKUPDATE_EXCLUDE_H

#include <string>
#include <vector>

namespace mkupdate {

// MatchesGlob(pattern, text): whether the whole text matches the pattern
// (the syntax above, without the anchoring rules).
bool MatchesGlob(const std::string& pattern, const std::string& text);

// IsExcluded(patterns, relPath, isFolder): whether some pattern leaves out
// the entry at relPath ("a/b/c", no leading '/').
bool IsExcluded(const std::vector<std::string>& patterns, const std::string& relPath,
                bool isFolder);

}  // namespace mkupdate

#endif
