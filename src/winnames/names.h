// Names as Windows takes them, as code page 932 byte strings with
// backslashes: which names it refuses (device names among them), how it
// counts their characters and splits paths, and the conversion to code page
// 932 that comes back unchanged. Host only (the maker and the tests).
#ifndef UPDATE_WINNAMES_NAMES_H
#define UPDATE_WINNAMES_NAMES_H

#include <string>
#include <vector>

namespace host {

// ToCp932(utf8, out): the text in code page 932; false when some character
// has no code there (out then holds nothing useful).
bool ToCp932(const std::string& utf8, std::string* out);

// FromCp932(cp932, utf8): the code page 932 text in UTF-8, as Windows reads
// it back; false when the bytes are no code page 932 text.
bool FromCp932(const std::string& cp932, std::string* utf8);

// ToCp932Exact(utf8, out, problem): like ToCp932, and also false when the
// text would not come back unchanged from code page 932 (U+203E arrives as
// "~"); problem then names the first such character and what becomes of it.
bool ToCp932Exact(const std::string& utf8, std::string* out, std::string* problem);

// NameProblem(cp932): why the bytes cannot be one file or folder name on
// Windows, or "" when they can: empty, a control byte, one of
// \ / : * ? " < > |, "." or "..", ending in a dot or a space, or a device
// name (IsDeviceName).
std::string NameProblem(const std::string& cp932);

// IsUsableName(cp932): NameProblem(cp932) is "".
bool IsUsableName(const std::string& cp932);

// IsDeviceName(cp932): whether Windows takes the name for a device: the
// name up to its first dot (trailing spaces dropped) is CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, CLOCK$, COM1-COM9 or LPT1-LPT9 in any case. (The
// superscript digits that Windows also takes after COM and LPT have no code
// page 932 form, so no record path can hold them.)
bool IsDeviceName(const std::string& cp932);

// CharacterCount(cp932): the characters of the text as Windows counts them
// in a path (one per single-byte or double-byte character).
size_t CharacterCount(const std::string& cp932);

// SplitPath(cp932): the parts of a path between its backslashes (a
// backslash that is the second byte of a double-byte character is no
// separator).
std::vector<std::string> SplitPath(const std::string& cp932);

}  // namespace host

#endif
