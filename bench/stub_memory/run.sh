#!/bin/sh
# The memory a 32-bit update program can hold at once under Wine, plain and
# large-address-aware (the free blocks that the maker's memory rule uses).
#
#   bench/stub_memory/run.sh [WORK_DIR]     (default build/stub-memory)
#
# Needs i686-w64-mingw32-gcc and wine; makes its own Wine prefix in WORK_DIR.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=${1:-$here/../../build/stub-memory}
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for kind in plain large-address-aware; do
  flags=""
  [ "$kind" = plain ] || flags="-Wl,--large-address-aware"
  i686-w64-mingw32-gcc -O2 -mwindows "$here/probe.c" -o "$work/probe-$kind.exe" \
    -lcomctl32 -lshell32 -luser32 $flags
  echo "== $kind"
  wine "$work/probe-$kind.exe"
done
