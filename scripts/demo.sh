#!/bin/bash
# The main job: builds a sample product in two versions (the new one adds a
# nested folder and drops one), makes an update executable for it with
# mkupdate, applies it to copies of the old version with the host program and
# with the real update.exe under Wine, and checks that both results equal the
# new version byte for byte, time for time and folder for folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/out/demo
jobs=$(nproc)

scripts/setup.sh --with-wine
cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$jobs" >/dev/null
cmake --preset host >/dev/null && cmake --build --preset host -j "$jobs" >/dev/null

rm -rf "$out" && mkdir -p "$out"
export TZ=Asia/Tokyo

# --- The sample product, old and new --------------------------------------
make_old() {
  local d=$1
  mkdir -p "$d/DATA"
  seq 1 40000 | sed 's/$/,alpha,beta,gamma/' > "$d/DATA/TABLE.CSV"
  cp "$root/build/host/update" "$d/APP.DAT"
  printf 'Sample product 1.0\r\n' > "$d/README.TXT"
  printf 'obsolete\r\n' > "$d/OBSOLETE.TXT"
  printf 'same bytes, new time\r\n' > "$d/TOUCH.TXT"
  printf '[settings]\r\nlevel=1\r\n' > "$d/設定.INI"
  mkdir -p "$d/LEGACY/HELP"
  printf 'old plug-in\r\n' > "$d/LEGACY/PLUGIN.DLL"
  printf 'old help\r\n' > "$d/LEGACY/HELP/INDEX.TXT"
  find "$d" -type f -exec touch -d '2024-01-10 09:00:00' {} +
}
make_new() {
  local d=$1
  make_old "$d"
  seq 1 40000 | sed 's/$/,alpha,beta,gamma/; 500~700s/beta/BETA/' > "$d/DATA/TABLE.CSV"
  printf 'PATCHED!' | dd of="$d/APP.DAT" bs=1 seek=4096 conv=notrunc status=none
  head -c 3000 "$root/build/host/update" >> "$d/APP.DAT"
  printf 'Sample product 1.1\r\n' > "$d/README.TXT"
  rm "$d/OBSOLETE.TXT"
  printf 'a new file\r\n' > "$d/NEW.TXT"
  printf '[settings]\r\nlevel=2\r\n' > "$d/設定.INI"
  rm -r "$d/LEGACY"
  mkdir -p "$d/PLUGINS/表示/EXTRA"
  printf 'new plug-in\r\n' > "$d/PLUGINS/表示/EXTRA/VIEW.DLL"
  touch -d '2025-06-01 12:34:56' "$d/DATA/TABLE.CSV" "$d/APP.DAT" "$d/README.TXT" "$d/NEW.TXT" "$d/設定.INI" \
    "$d/PLUGINS/表示/EXTRA/VIEW.DLL"
  touch -d '2025-07-07 07:07:07' "$d/TOUCH.TXT"
}
make_old "$out/old"
make_new "$out/new"

# --- Make the update executables ------------------------------------------
build/host/mkupdate "$out/old" "$out/new" -o "$out/update.exe" \
  --stub build/win32/update.exe --description "Sample product 1.0 -> 1.1"
build/host/mkupdate "$out/old" "$out/new" -o "$out/update-host" --quiet \
  --stub build/host/update --description "Sample product 1.0 -> 1.1"
chmod +x "$out/update-host"

# listing(dir): every folder, every file with its size, last-write time and checksum.
listing() {
  (cd "$1" && find . -mindepth 1 -type d -printf '%P/\n' | sort
   cd "$1" && find . -type f ! -name 'update*' ! -name '*.OLD' -printf '%P %s %TY-%Tm-%Td %TH:%TM:%TS\n' | sed 's/\.[0-9]*$//' | sort
   cd "$1" && find . -type f ! -name 'update*' ! -name '*.OLD' -print0 | sort -z | xargs -0 md5sum)
}
listing "$out/new" > "$out/expected.txt"

# --- Apply natively --------------------------------------------------------
cp -a "$out/old" "$out/applied-host"
cp "$out/update-host" "$out/applied-host/update"
(cd "$out/applied-host" && ./update)
listing "$out/applied-host" > "$out/got-host.txt"
diff -u "$out/expected.txt" "$out/got-host.txt"
echo "demo: host update: the result equals the new version"

# --- Apply the real update.exe under Wine -----------------------------------
cp -a "$out/old" "$out/applied-wine"
cp "$out/update.exe" "$out/applied-wine/update.exe"
tests/e2e/run-under-wine.sh "$out/applied-wine/update.exe" "$out/wine-record.jsonl"
grep "\"ev\":\"box\"" "$out/wine-record.jsonl" || true
listing "$out/applied-wine" > "$out/got-wine.txt"
diff -u "$out/expected.txt" "$out/got-wine.txt"
echo "demo: update.exe under Wine: the result equals the new version"
ls -l "$out/update.exe"
