#!/bin/sh
# Runs one update executable under Wine, headless, with our driver pressing
# OK on every box, and writes the driver's record (JSON lines).
#
#   run-under-wine.sh [--timeout SECONDS] UPDATE_EXE RECORD_JSONL [BUILD_DIR]
#
# BUILD_DIR (default build/host) must hold the built e2e helpers
# (tests/e2e/driver.exe, recorder.exe); its Wine prefix is made on first use.
# --timeout (default 120) is how long the driver lets the update run before
# it ends it; an update of thousands of files under Wine needs more.
set -eu
timeout=120
case "${1:-}" in
  --timeout) timeout=${2:?--timeout needs a number of seconds}; shift 2 ;;
  --timeout=*) timeout=${1#--timeout=}; shift ;;
esac
case "$timeout" in
  ''|*[!0-9]*|0) echo "run-under-wine.sh: --timeout takes whole seconds above 0, not '$timeout'" >&2; exit 2 ;;
esac
[ $# -ge 2 ] || { echo "usage: run-under-wine.sh [--timeout SECONDS] UPDATE_EXE RECORD_JSONL [BUILD_DIR]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
record=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
build=$(cd "${3:-$here/../../build/host}" && pwd)
helpers=$build/tests/e2e

winpath() { echo "Z:$1" | sed 's|/|\\|g'; }

sh "$here/prefix.sh" setup "$build" "$helpers/recorder.exe" >/dev/null
trap 'sh "$here/prefix.sh" cleanup "$build"' EXIT
. "$build/e2e.env"
export DISPLAY WINEPREFIX="$build/wineprefix" WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
wine "$helpers/driver.exe" "$(winpath "$exe")" "$(winpath "$record")" \
  --timeout=$((timeout * 1000)) </dev/null >"$build/e2e-logs/run-under-wine.log" 2>&1
grep -q "\"ev\":\"exit\",\"code\":0,\"timeout\":false" "$record"
