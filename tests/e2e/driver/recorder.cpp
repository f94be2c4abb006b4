// recorder.exe: the program registered for the test document extension.
// Writes the path it was asked to open into that path plus ".opened", so a
// test can see that the shell opened the document, and with which path.
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char marker[1024];
  if (strlen(argv[1]) + 8 > sizeof marker) return 2;
  strcpy(marker, argv[1]);
  strcat(marker, ".opened");
  FILE* file = fopen(marker, "wb");
  if (!file) return 1;
  fputs(argv[1], file);
  int failed = fclose(file) != 0;
  return failed;
}
