#!/bin/bash
# Sets the machine up and runs every test: the Windows builds (with the image
# rule), the host unit tests, the end-to-end tests of the real update.exe
# under Wine, and the host tests again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --with-wine
jobs=$(nproc)

for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
ls -l build/win32/update.exe build/win64/update.exe

cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host

# The release build as a vendor installs it: mkupdate and both stubs, the
# installed and the packaged maker tested, the .deb made.
cmake --workflow --preset release

cmake --preset host-asan >/dev/null
cmake --build --preset host-asan -j "$jobs"
ctest --preset host-asan
