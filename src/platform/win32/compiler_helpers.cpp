// The memory routines that the compiler may call on its own (for copies and
// fills of records and buffers) in an executable without a C runtime. Each
// is written once here, as plain byte loops; this file is compiled with
// -fno-builtin and without loop-pattern replacement, so that the loops are
// never turned back into calls to themselves.
#include <stddef.h>

extern "C" {

// memset(destination, value, count): count bytes of value; destination.
void* memset(void* destination, int value, size_t count) {
  unsigned char* d = (unsigned char*)destination;
  while (count-- > 0) *d++ = (unsigned char)value;
  return destination;
}

// memcpy(destination, source, count): count bytes copied (apart ranges).
void* memcpy(void* destination, const void* source, size_t count) {
  unsigned char* d = (unsigned char*)destination;
  const unsigned char* s = (const unsigned char*)source;
  while (count-- > 0) *d++ = *s++;
  return destination;
}

// memmove(destination, source, count): count bytes copied, the ranges
// may overlap; destination.
void* memmove(void* destination, const void* source, size_t count) {
  unsigned char* d = (unsigned char*)destination;
  const unsigned char* s = (const unsigned char*)source;
  if (d < s) {
    while (count-- > 0) *d++ = *s++;
  } else {
    while (count-- > 0) d[count] = s[count];
  }
  return destination;
}

// memcmp(a, b, count): <0, 0 or >0 as the first differing byte of a is
// below, none, or above b's.
int memcmp(const void* a, const void* b, size_t count) {
  const unsigned char* x = (const unsigned char*)a;
  const unsigned char* y = (const unsigned char*)b;
  for (size_t i = 0; i < count; i++)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

}  // extern "C"
