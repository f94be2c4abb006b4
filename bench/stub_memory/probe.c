/* The free address space of a 32-bit program with the update program's
   DLLs loaded, in the blocks GlobalAlloc hands out: the largest block, then
   with it held the largest beside it, and so on. */
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <stdio.h>

/* LargestNow(): the largest block GlobalAlloc gives now, to 1 MiB. */
static SIZE_T LargestNow(void) {
  SIZE_T lo = 0, hi = (SIZE_T)0xFFF00000u;
  while (hi - lo > (1u << 20)) {
    SIZE_T mid = lo + (hi - lo) / 2;
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, mid);
    if (h) {
      GlobalFree(h);
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

int main(void) {
  SIZE_T total = 0;
  int i;
  InitCommonControls();
  /* the progress bar and the shell, as the update program uses them */
  CreateWindowA("msctls_progress32", "", 0, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
  SHGetFileInfoA("x", 0, NULL, 0, 0);
  for (i = 0; i < 8; i++) {
    SIZE_T size = LargestNow();
    if (size < (16u << 20)) break;
    GlobalAlloc(GMEM_FIXED, size);
    printf("block %d: %lu MiB\n", i, (unsigned long)(size >> 20));
    total += size >> 20;
  }
  printf("total %lu MiB\n", (unsigned long)total);
  return 0;
}
