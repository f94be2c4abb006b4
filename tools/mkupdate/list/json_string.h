// JSON string literals of UTF-8 text, for the maker's --json listing and
// the e2e driver's log (header only, so that the driver, a Windows program
// built on its own, takes it without a library).
#ifndef MKUPDATE_JSON_STRING_H
#define MKUPDATE_JSON_STRING_H

#include <stddef.h>
#include <stdio.h>

#include <string>

namespace json {

// Utf8Length(text, i): the length of the UTF-8 sequence at text[i] (1 to 4),
// or 0 when the bytes there are no well-formed sequence.
inline size_t Utf8Length(const std::string& text, size_t i) {
  unsigned char c = (unsigned char)text[i];
  size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || i + length > text.size() || (length > 1 && c < 0xC2)) return 0;
  for (size_t k = 1; k < length; k++) {
    if (((unsigned char)text[i + k] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// String(text): text as a JSON string literal: '"' and '\' escaped, control
// characters as \u00XX, and each byte that is no UTF-8 as \ufffd.
inline std::string String(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8Length(text, i);
    unsigned char c = (unsigned char)text[i];
    if (length == 0) {
      out += "\\ufffd";
      i++;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out + "\"";
}

}  // namespace json

#endif
