// Text conversion between code page 932 (the Shift-JIS bytes of Windows
// paths and messages) and the host's encodings, through iconv. Host side
// only: the POSIX body and the host tools share it.
#ifndef UPDATE_WINNAMES_CP932_H
#define UPDATE_WINNAMES_CP932_H

#include <string>

namespace host {

const char* const CP932_CHARSET = "CP932";
const char* const UTF8_CHARSET = "UTF-8";

// Encode(to, from, in, out): in re-encoded from charset `from` to `to`;
// false when some part of in is no text of `from` or has no form in `to`, or
// when iconv has no such converter (out then holds nothing useful).
bool Encode(const char* to, const char* from, const std::string& in, std::string* out);

// Cp932ToUtf8(bytes): Shift-JIS text as UTF-8; bytes that are no CP932
// character are kept as they are.
std::string Cp932ToUtf8(const std::string& bytes);

// Utf8ToCp932(text): UTF-8 as Shift-JIS; characters CP932 lacks become '?'
// (what the ANSI conversion of Windows does); invalid bytes are kept.
std::string Utf8ToCp932(const std::string& text);

}  // namespace host

#endif
