// ANSI string calls of the POSIX body: wsprintfA's formatting for the
// conversions the update uses (%s %d %u %%), lstrcpyA, lstrcatA, lstrlenA.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

namespace {

// wsprintfA writes at most 1024 bytes, its terminating 0 included.
const size_t FORMAT_LIMIT = 1024;

}  // namespace

namespace platform {

int FormatText(char* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = vsnprintf(out, FORMAT_LIMIT, format, args);
  va_end(args);
  if (length < 0) {
    out[0] = 0;
    return 0;
  }
  // Like wsprintfA: the count of bytes stored, not of bytes wanted.
  if ((size_t)length >= FORMAT_LIMIT) length = (int)(FORMAT_LIMIT - 1);
  return length;
}

void CopyText(char* to, const char* from) { strcpy(to, from); }

void AppendText(char* to, const char* from) { strcat(to, from); }

// lstrlenA(NULL) is 0.
uint32_t TextLength(const char* text) { return text == nullptr ? 0 : (uint32_t)strlen(text); }

}  // namespace platform
