#!/bin/bash
# The maker and the host update at a vendor's scale, on products made from a
# seed (make_product.py): tens of thousands of small files in one folder and
# a few large binaries. In one run it reports
#   - the host update applying SMALL_FILES and FILES changed folders (no
#     large binaries), and the ratio of their times per file;
#   - mkupdate's wall time, CPU time and peak memory for each thread count of
#     THREADS, as ratios to the one-thread run, with every output compared
#     byte for byte with the one-thread output;
#   - the baseline: the sum of xdelta3 -e -9 run on each changed file.
#
#   bench/manyfiles/run.sh      SEED=1 FILES=20000 SMALL_FILES=2000 LARGE=4 LARGE_MB=40
#                               THREADS="1 2 4 6 all" REPEAT=1 MEMORY= (a --memory value)
#                               BUDGET_MIB=768 (one more run of all threads within it; '' for none)
#
# Needs the host build (build/host, or BUILD=...), python3, /usr/bin/time
# and xdelta3 (apt-get install -y xdelta3 time).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build/host}
SEED=${SEED:-1}
FILES=${FILES:-20000}
SMALL_FILES=${SMALL_FILES:-2000}
LARGE=${LARGE:-4}
LARGE_MB=${LARGE_MB:-40}
THREADS=${THREADS:-"1 2 4 6 all"}
REPEAT=${REPEAT:-1}
MEMORY=${MEMORY:-}
BUDGET_MIB=${BUDGET_MIB-768}
WORK=${WORK:-$BUILD/bench-manyfiles}
MKUPDATE=$BUILD/mkupdate
HOST_UPDATE=$BUILD/update
HERE=$ROOT/bench/manyfiles
ALL=$(nproc)

die() { echo "bench/manyfiles: $*" >&2; exit 1; }
for f in "$MKUPDATE" "$HOST_UPDATE"; do [ -x "$f" ] || die "missing $f (build the host preset)"; done
[ -x /usr/bin/time ] || die "missing /usr/bin/time (apt-get install -y time)"
command -v xdelta3 >/dev/null || die "missing xdelta3 (apt-get install -y xdelta3)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<< "$1"; }

# product NAME FILES LARGE: WORK/NAME/old and WORK/NAME/new, made once per
# seed and counts.
product() {
  local dir=$WORK/$1 stamp="seed $SEED files $2 large $3 of $LARGE_MB MB"
  if [ "$(cat "$dir/made" 2>/dev/null)" != "$stamp" ]; then
    python3 "$HERE/make_product.py" "$dir" --seed "$SEED" --files "$2" --large "$3" \
      --large-mb "$LARGE_MB" >&2
    echo "$stamp" > "$dir/made"
  fi
}

# apply NAME: the best wall time of REPEAT host updates of a copy of NAME's
# old version; the result must be the new version.
apply() {
  local dir=$WORK/$1 best=
  "$MKUPDATE" "$dir/old" "$dir/new" -o "$dir/update" --stub "$HOST_UPDATE" \
    --time-zone UTC --quiet || die "mkupdate failed on $1"
  chmod +x "$dir/update"
  for _ in $(seq "$REPEAT"); do
    rm -rf "$dir/apply" && cp -a "$dir/old" "$dir/apply" && cp "$dir/update" "$dir/apply/update"
    local t0 t1
    t0=$(date +%s.%N)
    (cd "$dir/apply" && ./update > /dev/null 2>&1) || die "the host update failed on $1"
    t1=$(date +%s.%N)
    diff -rq -x update -x '*.OLD' "$dir/apply" "$dir/new" > /dev/null || die "applied $1 differs"
    local t; t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

# make THREADS: one mkupdate run under /usr/bin/time -v; prints
# "wall cpu peak_kb".
make_with() {
  local threads=$1 out=$WORK/out-$1.exe log=$WORK/time-$1.log
  local count=$threads
  [ "$threads" = all ] || [ "$threads" = budget ] && count=$ALL
  local memory=()
  [ -n "$MEMORY" ] && memory=(--memory "$MEMORY")
  /usr/bin/time -v "$MKUPDATE" "$WORK/big/old" "$WORK/big/new" -o "$out" --stub "$HOST_UPDATE" \
    --time-zone UTC --threads "$count" --verbose "${memory[@]}" > "$WORK/summary-$1.txt" 2> "$log" ||
    die "mkupdate --threads $count failed: $(tail -3 "$log")"
  local wall user sys peak
  wall=$(seconds "$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$log")")
  user=$(sed -n 's/.*User time (seconds): //p' "$log")
  sys=$(sed -n 's/.*System time (seconds): //p' "$log")
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') $peak"
}

mkdir -p "$WORK"
product small "$SMALL_FILES" 0
product many "$FILES" 0
product big "$FILES" "$LARGE"

echo "== host update, one folder of small files (no large binaries), best of $REPEAT"
small_s=$(apply small)
many_s=$(apply many)
small_per=$(awk -v t="$small_s" -v n="$SMALL_FILES" 'BEGIN { printf "%.3f", t * 1000 / n }')
many_per=$(awk -v t="$many_s" -v n="$FILES" 'BEGIN { printf "%.3f", t * 1000 / n }')
printf '| files | apply s | ms per file | / %s files |\n|---:|---:|---:|---:|\n' "$SMALL_FILES"
printf '| %s | %s | %s | 1.00 |\n' "$SMALL_FILES" "$small_s" "$small_per"
printf '| %s | %s | %s | %s |\n' "$FILES" "$many_s" "$many_per" "$(ratio "$many_per" "$small_per")"

echo
echo "== mkupdate on $FILES small files and $LARGE of $LARGE_MB MB ($ALL processors${MEMORY:+, --memory $MEMORY})"
printf '| threads | wall s | / 1 thread | speed-up | CPU s | / 1 thread | peak MB | / 1 thread | output |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|---|\n'
base_wall= base_cpu= base_peak=
declare -A walls
for t in $THREADS; do
  read -r wall cpu peak < <(make_with "$t")
  walls[$t]=$wall
  if [ -z "$base_wall" ]; then base_wall=$wall base_cpu=$cpu base_peak=$peak base_out=$WORK/out-$t.exe; fi
  same=identical
  cmp -s "$base_out" "$WORK/out-$t.exe" || same=DIFFERENT
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$t" "$wall" "$(ratio "$wall" "$base_wall")" \
    "$(ratio "$base_wall" "$wall")" "$cpu" "$(ratio "$cpu" "$base_cpu")" "$((peak / 1024))" \
    "$(ratio "$peak" "$base_peak")" "$same"
done
grep -h "^container\|^records" "$WORK/summary-${THREADS%% *}.txt" || true
# One more run of all threads within a small budget: its peak against it.
if [ -n "$BUDGET_MIB" ]; then
  saved=$MEMORY; MEMORY=$BUDGET_MIB
  read -r wall cpu peak < <(make_with budget)
  MEMORY=$saved
  same=identical
  cmp -s "$base_out" "$WORK/out-budget.exe" || same=DIFFERENT
  echo "all threads with --memory $BUDGET_MIB: wall $wall s ($(ratio "$wall" "$base_wall") of one thread)," \
    "peak $((peak / 1024)) MB ($(ratio "$((peak / 1024))" "$BUDGET_MIB") of the budget), output $same"
fi
echo
echo "stages (wall s, from --verbose):"
printf '| threads |'; sed -n 's/^mkupdate: stage \([a-z]*\) .*/ \1 |/p' "$WORK/time-${THREADS%% *}.log" | tr -d '\n'; echo
printf '|---|'; sed -n 's/^mkupdate: stage .*/---:|/p' "$WORK/time-${THREADS%% *}.log" | tr -d '\n'; echo
for t in $THREADS; do
  printf '| %s |' "$t"; sed -n 's/^mkupdate: stage [a-z]* \([0-9.]*\) s.*/ \1 |/p' "$WORK/time-$t.log" | tr -d '\n'; echo
done
grep -h "^mkupdate: stage diff" "$WORK/time-${THREADS%% *}.log" | sed 's/^mkupdate: stage diff [0-9.]* s /one thread: /'

echo
echo "== baseline: xdelta3 -e -9 on each changed file, one after another"
read -r _ xfiles _ xwall _ xcpu _ xpeak _ xbytes < <(python3 "$HERE/xdelta_sum.py" "$WORK/big/old" "$WORK/big/new" "$WORK/xdelta")
echo "changed files $xfiles: wall $xwall s, CPU $xcpu s, largest peak $((xpeak / 1024)) MB, deltas $xbytes bytes"

echo
echo "== goals"
last=${THREADS##* }
if [ -n "${walls[6]:-}" ]; then
  echo "6 threads against 1: $(ratio "$base_wall" "${walls[6]}") times as fast (goal: at least 4)"
fi
echo "$last threads against the xdelta3 sum: $(ratio "${walls[$last]}" "$xwall") of its time (goal: at most 0.5)"
echo "host update, time per file, $FILES against $SMALL_FILES files: $(ratio "$many_per" "$small_per") (goal: at most 2)"
