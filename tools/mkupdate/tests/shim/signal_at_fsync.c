/* A stand-in for fsync, preloaded into the maker by its tests: when the file
 * being flushed is the output's partial file (".partial-" in its name), what
 * the environment asks for happens right then, while the partial file
 * stands and the handlers are in place:
 *   MKUPDATE_SHIM_SIGNAL=N   signal N arrives;
 *   MKUPDATE_SHIM_MKDIR=P    a folder is made at P (the output path turns
 *                            into a folder under the maker's hands);
 *   MKUPDATE_SHIM_ERRNO=E    the flush fails with errno E.
 * Every other flush is the C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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
  if (IsPartial(fd)) {
    const char* signal = getenv("MKUPDATE_SHIM_SIGNAL");
    const char* folder = getenv("MKUPDATE_SHIM_MKDIR");
    const char* error = getenv("MKUPDATE_SHIM_ERRNO");
    if (signal) raise(atoi(signal));
    if (folder) mkdir(folder, 0755);
    if (error) {
      errno = atoi(error);
      return -1;
    }
  }
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}
