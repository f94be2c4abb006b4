/* A stand-in for fsync, preloaded into the maker by its tests: when the file
 * being flushed is the output's partial file (".partial-" in its name), the
 * signal numbered by MKUPDATE_SHIM_SIGNAL arrives right then, while the
 * partial file stands and the handlers are in place. Every other flush is
 * the C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char PARTIAL_MARK[] = ".partial-";

/* IsPartial(fd): whether fd is open on the output's partial file. */
static int IsPartial(int fd) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  return strstr(path, PARTIAL_MARK) != NULL;
}

int fsync(int fd) {
  const char* signal = getenv("MKUPDATE_SHIM_SIGNAL");
  if (signal && IsPartial(fd)) raise(atoi(signal));
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}
