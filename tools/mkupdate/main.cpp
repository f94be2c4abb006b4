// mkupdate: builds a self-applying update executable from old and new files.
#include "cli/cli.h"

int main(int argc, char** argv) { return mkupdate::RunCli(argc, argv); }
