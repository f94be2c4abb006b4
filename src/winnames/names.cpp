// Names as Windows takes them: conversion to and from code page 932 that
// comes back unchanged, the names Windows refuses, and path splitting.
#include "winnames/names.h"

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "container/format.h"
#include "winnames/cp932.h"
#include "winnames/fold.h"

namespace host {
namespace {

const char* const CP932 = CP932_CHARSET;
const char* const UTF8 = UTF8_CHARSET;
const char UTF32[] = "UTF-32LE";

// CodePoints(utf32): the code points of little-endian UTF-32 text.
std::vector<uint32_t> CodePoints(const std::string& utf32) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i + 4 <= utf32.size(); i += 4) {
    const unsigned char* b = (const unsigned char*)utf32.data() + i;
    points.push_back(b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24);
  }
  return points;
}

// Utf32Of(points): little-endian UTF-32 text of the code points.
std::string Utf32Of(const std::vector<uint32_t>& points) {
  std::string text;
  for (uint32_t p : points) {
    for (int shift = 0; shift < 32; shift += 8) text.push_back((char)(p >> shift & 0xFF));
  }
  return text;
}

// Utf8Of(point): one code point as UTF-8 ("?" when it has no form).
std::string Utf8Of(uint32_t point) {
  std::string utf8;
  return Encode(UTF8, UTF32, Utf32Of({point}), &utf8) ? utf8 : "?";
}

// Described(point): the character and its number, as in "'‾' (U+203E)".
std::string Described(uint32_t point) {
  char number[16];
  snprintf(number, sizeof number, "U+%04X", (unsigned)point);
  return "'" + Utf8Of(point) + "' (" + number + ")";
}

// The device names without a number, upper case. CONIN$ and CONOUT$ open the
// console (CreateFile); CLOCK$ was the clock device of MS-DOS and early
// Windows NT, and old programs may still take it for one.
const char* const DEVICE_NAMES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};

// FirstLost(utf8): the first character that code page 932 lacks or changes,
// described with what it becomes; "" when there is none.
std::string FirstLost(const std::string& utf8) {
  std::string utf32;
  if (!Encode(UTF32, UTF8, utf8, &utf32)) return "bytes that are no UTF-8 text";
  for (uint32_t point : CodePoints(utf32)) {
    std::string one = Utf32Of({point}), cp932, back;
    if (!Encode(CP932, UTF32, one, &cp932)) {
      return Described(point) + ", which code page 932 lacks";
    }
    if (!Encode(UTF32, CP932, cp932, &back) || back != one) {
      std::vector<uint32_t> became = CodePoints(back);
      return Described(point) + ", which code page 932 turns into " +
             (became.size() == 1 ? Described(became[0]) : std::string("another character"));
    }
  }
  return "";
}

}  // namespace

bool ToCp932(const std::string& utf8, std::string* out) {
  if (!Encode(CP932, UTF8, utf8, out)) {
    out->clear();
    return false;
  }
  // A 0 byte would end the string in the container.
  return out->find('\0') == std::string::npos;
}

bool FromCp932(const std::string& cp932, std::string* utf8) {
  return Encode(UTF8, CP932, cp932, utf8);
}

bool ToCp932Exact(const std::string& utf8, std::string* out, std::string* problem) {
  problem->clear();
  std::string back;
  if (ToCp932(utf8, out) && FromCp932(*out, &back) && back == utf8) return true;
  std::string lost = FirstLost(utf8);
  *problem = lost.empty() ? "a character that code page 932 cannot hold" : lost;
  return false;
}

bool IsDeviceName(const std::string& cp932) {
  // Device names are ASCII; a stem of any other byte names none.
  std::string stem = cp932.substr(0, cp932.find('.'));
  for (char c : stem) {
    if ((unsigned char)c >= 0x80) return false;
  }
  stem = FoldCase(stem);
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : DEVICE_NAMES) {
    if (stem == device) return true;
  }
  // COM0 and LPT0 are no devices: Windows takes a digit 1 to 9 here (or a
  // superscript 1 to 3, which code page 932 lacks).
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

std::string NameProblem(const std::string& cp932) {
  if (cp932.empty()) return "the name is empty";
  if (cp932 == "." || cp932 == "..") return "\".\" and \"..\" name no file";
  for (size_t i = 0; i < cp932.size(); i++) {
    unsigned char c = (unsigned char)cp932[i];
    if (IsLeadByte(c)) {
      if (i + 1 >= cp932.size()) return "the name ends inside a double-byte character";
      i++;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return "the name holds a control character";
    if (std::string("\\/:*?\"<>|").find((char)c) != std::string::npos) {
      return std::string("Windows allows no ") + (char)c + " in a name";
    }
  }
  char last = cp932.back();
  if (last == '.' || last == ' ') return "Windows drops a dot or a space at the end of a name";
  if (IsDeviceName(cp932)) {
    return "Windows reserves the name for a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, "
           "CLOCK$, COM1-COM9, LPT1-LPT9, with any extension)";
  }
  return "";
}

bool IsUsableName(const std::string& cp932) { return NameProblem(cp932).empty(); }

size_t CharacterCount(const std::string& cp932) {
  size_t count = 0;
  for (size_t i = 0; i < cp932.size(); i++, count++) {
    if (IsLeadByte((unsigned char)cp932[i]) && i + 1 < cp932.size()) i++;
  }
  return count;
}

std::vector<std::string> SplitPath(const std::string& cp932) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < cp932.size(); i++) {
    unsigned char c = (unsigned char)cp932[i];
    if (c == '\\') {
      parts.emplace_back();
      continue;
    }
    parts.back().push_back((char)c);
    if (IsLeadByte(c) && i + 1 < cp932.size()) parts.back().push_back(cp932[++i]);
  }
  return parts;
}

}  // namespace host
