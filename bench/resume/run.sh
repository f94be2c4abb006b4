#!/bin/bash
# The resumable default form of mkupdate against --one-shot, on a product of
# many small changed files: container bytes and records per file, and apply
# time natively (the packed host program, best of REPEAT) and under Wine (the
# real win32 update.exe with the e2e driver pressing OK, best of WINE_REPEAT).
# Times are reported as ratios to the one-shot form of the same run.
#
#   bench/resume/run.sh            FILES=200 SIZE=20000 REPEAT=3 WINE_REPEAT=2
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build/host}
STUB=${STUB:-$ROOT/build/win32/update.exe}
FILES=${FILES:-200}
SIZE=${SIZE:-20000}
REPEAT=${REPEAT:-3}
WINE_REPEAT=${WINE_REPEAT:-2}
WORK=$BUILD/bench-resume
MKUPDATE=$BUILD/mkupdate
HOST_UPDATE=$BUILD/update
DRIVER=$BUILD/tests/e2e/driver.exe

die() { echo "bench/resume: $*" >&2; exit 1; }
for f in "$MKUPDATE" "$HOST_UPDATE" "$STUB" "$DRIVER"; do
  [ -e "$f" ] || die "missing $f (build the host and win32 presets)"
done

rm -rf "$WORK" && mkdir -p "$WORK/old" "$WORK/new"
# FILES files of SIZE bytes; each new one with 64 bytes changed in its middle.
for i in $(seq -w 1 "$FILES"); do
  head -c "$SIZE" /dev/urandom > "$WORK/old/F$i.DAT"
  cp "$WORK/old/F$i.DAT" "$WORK/new/F$i.DAT"
  head -c 64 /dev/urandom | dd of="$WORK/new/F$i.DAT" bs=1 seek=$((SIZE / 2)) conv=notrunc status=none
done
touch -d '2024-01-10 09:00:00' "$WORK"/old/*
touch -d '2025-06-01 12:34:56' "$WORK"/new/*

# make FORM STUB OUT: one update executable; prints container bytes and records.
make() {
  local options=$1 stub=$2 out=$3
  # shellcheck disable=SC2086
  "$MKUPDATE" "$WORK/old" "$WORK/new" -o "$out" --stub "$stub" --time-zone UTC $options \
    > "$out.summary" 2>&1 || die "mkupdate failed: $(cat "$out.summary")"
}
container_of() { sed -n 's/^container \([0-9]*\) bytes.*/\1/p' "$1.summary"; }
records_of() { sed -n 's/^records: //p' "$1.summary"; }

# native OUT: best wall time of REPEAT applies of the host program.
native() {
  local exe=$1 best=
  for _ in $(seq "$REPEAT"); do
    rm -rf "$WORK/apply" && cp -a "$WORK/old" "$WORK/apply" && cp "$exe" "$WORK/apply/update"
    local t0 t1
    t0=$(date +%s.%N)
    (cd "$WORK/apply" && ./update > /dev/null 2>&1)
    t1=$(date +%s.%N)
    local t; t=$(echo "$t1 - $t0" | bc)
    cmp -s "$WORK/apply/F$(printf "%0${#FILES}d" 1).DAT" "$WORK/new/F$(printf "%0${#FILES}d" 1).DAT" || die "native apply wrong"
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

winpath() { echo "Z:$1" | sed 's|/|\\|g'; }
# wine OUT: best time under Wine, from the driver's start to the success box.
wine_time() {
  local exe=$1 best=
  for _ in $(seq "$WINE_REPEAT"); do
    rm -rf "$WORK/wapply" && cp -a "$WORK/old" "$WORK/wapply" && cp "$exe" "$WORK/wapply/update.exe"
    wine "$DRIVER" "$(winpath "$WORK/wapply/update.exe")" "$(winpath "$WORK/wapply/run.jsonl")" \
      --timeout=600000 </dev/null >"$WORK/wine.log" 2>&1 || true
    grep -q '"ev":"exit","code":0,"timeout":false' "$WORK/wapply/run.jsonl" || die "Wine run failed"
    local ms; ms=$(grep '"ev":"box"' "$WORK/wapply/run.jsonl" | tail -1 | sed 's/.*"ms":\([0-9]*\).*/\1/')
    local t; t=$(echo "scale=3; $ms / 1000" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

make "--one-shot" "$STUB" "$WORK/oneshot.exe"
make "" "$STUB" "$WORK/default.exe"
make "--one-shot" "$HOST_UPDATE" "$WORK/oneshot-host"
make "" "$HOST_UPDATE" "$WORK/default-host"
chmod +x "$WORK/oneshot-host" "$WORK/default-host"

one_c=$(container_of "$WORK/oneshot.exe"); def_c=$(container_of "$WORK/default.exe")
one_n=$(native "$WORK/oneshot-host"); def_n=$(native "$WORK/default-host")

sh "$ROOT/tests/e2e/prefix.sh" setup "$BUILD" "$BUILD/tests/e2e/recorder.exe" >/dev/null
trap 'sh "$ROOT/tests/e2e/prefix.sh" cleanup "$BUILD"' EXIT
# shellcheck disable=SC1091
. "$BUILD/e2e.env"
export DISPLAY WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
one_w=$(wine_time "$WORK/oneshot.exe"); def_w=$(wine_time "$WORK/default.exe")

echo "product: $FILES files of $SIZE bytes, each with 64 bytes changed"
echo "one-shot records: $(records_of "$WORK/oneshot.exe")"
echo "default  records: $(records_of "$WORK/default.exe")"
printf '| form | container bytes | per file | native apply s | / one-shot | Wine apply s | / one-shot |\n'
printf '|---|---:|---:|---:|---:|---:|---:|\n'
printf '| --one-shot | %s | %s | %s | 1.00 | %s | 1.00 |\n' "$one_c" "$(echo "$one_c / $FILES" | bc)" "$one_n" "$one_w"
printf '| default (resumable) | %s | %s | %s | %s | %s | %s |\n' "$def_c" "$(echo "$def_c / $FILES" | bc)" \
  "$def_n" "$(echo "scale=2; $def_n / $one_n" | bc)" "$def_w" "$(echo "scale=2; $def_w / $one_w" | bc)"
echo "closing records: $(( (def_c - one_c) / FILES )) bytes each;" \
  "under Wine $(echo "scale=1; ($def_w - $one_w) * 1000 / $FILES" | bc) ms each"
