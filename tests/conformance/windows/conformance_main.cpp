// conformance.exe: the Win32 side of the conformance suite, built with the
// product's Win32 body of the platform boundary.
//
//   conformance.exe scripts ROOT OUT   every row in ROOT\<row>, step lines to OUT
//   conformance.exe fold OUT           how Windows upper-cases each UTF-16 unit
//   conformance.exe pairs IN OUT DIR   whether the file system takes two names
//                                      for one (a file made under the first
//                                      is found under the second)
//
// Paths are ASCII. OUT is written as "row NAME" lines each followed by its
// step lines (scripts), "UNIT RTL CHARUPPER LCMAP ORDINAL" lines in hex
// (fold), or "A B same|differ|error" lines (pairs).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "conformance/script.h"

extern "C" WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR unit);

namespace {

const int UNIT_COUNT = 0x10000;

int RunScripts(const char* root, const char* outPath) {
  FILE* out = fopen(outPath, "wb");
  if (!out) return 1;
  for (const conformance::Row& row : conformance::Rows()) {
    fprintf(out, "row %s\n", row.name.c_str());
    for (const std::string& line : conformance::RunRow(row, std::string(root) + "\\" + row.name))
      fprintf(out, "%s\n", line.c_str());
  }
  return fclose(out) == 0 ? 0 : 1;
}

// Upper(unit, ...): the unit as each API upper-cases it on its own.
WCHAR CharUpperOf(WCHAR unit) { return (WCHAR)(ULONG_PTR)CharUpperW((LPWSTR)(ULONG_PTR)unit); }
WCHAR LcMapOf(WCHAR unit) {
  WCHAR mapped = unit;
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &unit, 1, &mapped, 1, NULL, NULL, 0) != 1)
    return unit;
  return mapped;
}

int DumpFolding(const char* outPath) {
  FILE* out = fopen(outPath, "wb");
  if (!out) return 1;
  for (int u = 0; u < UNIT_COUNT; u++) {
    WCHAR unit = (WCHAR)u;
    WCHAR rtl = RtlUpcaseUnicodeChar(unit);
    // The ordinal comparison ignoring case: whether it takes the unit and
    // its RtlUpcaseUnicodeChar image for equal.
    int ordinal = CompareStringOrdinal(&unit, 1, &rtl, 1, TRUE) == CSTR_EQUAL;
    fprintf(out, "%04X %04X %04X %04X %d\n", u, rtl, CharUpperOf(unit), LcMapOf(unit), ordinal);
  }
  return fclose(out) == 0 ? 0 : 1;
}

// AppendCodePoint(name, c): c in UTF-16.
void AppendCodePoint(std::wstring* name, unsigned long c) {
  if (c < 0x10000) {
    name->push_back((wchar_t)c);
  } else {
    c -= 0x10000;
    name->push_back((wchar_t)(0xD800 + (c >> 10)));
    name->push_back((wchar_t)(0xDC00 + (c & 0x3FF)));
  }
}

std::wstring Widened(const char* ascii) {
  std::wstring wide;
  for (const char* p = ascii; *p; ++p) wide.push_back((wchar_t)(unsigned char)*p);
  return wide;
}

// SameFile(folder, a, b): "same" when a file made as "x<a>" is found as
// "x<b>".
const char* SameFile(const std::wstring& folder, unsigned long a, unsigned long b) {
  std::wstring first = folder + L"\\x", second = folder + L"\\x";
  AppendCodePoint(&first, a);
  AppendCodePoint(&second, b);
  HANDLE file = CreateFileW(first.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return "error";
  CloseHandle(file);
  bool found = GetFileAttributesW(second.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!DeleteFileW(first.c_str())) return "error";
  return found ? "same" : "differ";
}

int TestPairs(const char* inPath, const char* outPath, const char* folder) {
  FILE* in = fopen(inPath, "rb");
  FILE* out = fopen(outPath, "wb");
  if (!in || !out) return 1;
  std::wstring wideFolder = Widened(folder);
  unsigned long a = 0, b = 0;
  while (fscanf(in, "%lx %lx", &a, &b) == 2)
    fprintf(out, "%04lX %04lX %s\n", a, b, SameFile(wideFolder, a, b));
  fclose(in);
  return fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "scripts") == 0) return RunScripts(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "fold") == 0) return DumpFolding(argv[2]);
  if (argc == 5 && strcmp(argv[1], "pairs") == 0) return TestPairs(argv[2], argv[3], argv[4]);
  fprintf(stderr, "usage: conformance.exe scripts ROOT OUT | fold OUT | pairs IN OUT DIR\n");
  return 2;
}
