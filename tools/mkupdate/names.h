// Names as the update executable sees them: code page 932 byte strings with
// backslashes, compared the way Windows compares them (ASCII case folded).
#ifndef MKUPDATE_NAMES_H
#define MKUPDATE_NAMES_H

#include <string>

namespace mkupdate {

// ToCp932(utf8, out): the text in code page 932; false when some character
// has no code there (out then holds nothing useful).
bool ToCp932(const std::string& utf8, std::string* out);

// FoldCase(cp932): the text with ASCII letters in upper case; second bytes
// of double-byte characters are left alone.
std::string FoldCase(const std::string& cp932);

// IsUsableName(cp932): whether the bytes can be one file or folder name on
// Windows: not empty, no control byte, none of \ / : * ? " < > |, not "."
// or "..", not ending in a dot or a space.
bool IsUsableName(const std::string& cp932);

// JoinPath(dir, name): dir and name joined by a backslash; name alone when
// dir is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

// BackupName(name): the name the update executable gives the backup: the
// name up to its first dot, then "OLD" (a dot added when there is none).
std::string BackupName(const std::string& name);

}  // namespace mkupdate

#endif
