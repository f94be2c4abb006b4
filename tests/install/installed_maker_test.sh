#!/bin/bash
# installed_maker_test.sh prefix|deb BUILD_DIR
#   prefix: cmake --install BUILD_DIR into a scratch prefix, then move it
#   deb:    cpack -G DEB from BUILD_DIR, then dpkg -x into a scratch folder
# Then, with the installed mkupdate alone: the installed stubs are the built
# ones, the default stub is the 32-bit one, --stub win64 picks the other,
# and an update made with it (on this build's native update program) turns
# a copy of the old tree into the new one.
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$mode" in
  prefix)
    cmake --install "$build" --prefix "$scratch/first" >/dev/null
    mv "$scratch/first" "$scratch/moved"
    root=$scratch/moved
    ;;
  deb)
    cpack -G DEB -B "$scratch/pkg" --config "$build/CPackConfig.cmake" >/dev/null
    deb=$(ls "$scratch"/pkg/*.deb)
    dpkg-deb -f "$deb" Package | grep -qx kinoko-update || fail "package name"
    dpkg-deb -f "$deb" Depends | grep -q libdivsufsort || fail "no libdivsufsort dependency"
    dpkg -x "$deb" "$scratch/unpacked"
    root=$scratch/unpacked/usr
    ;;
  *) fail "unknown mode $mode" ;;
esac

maker=$root/bin/mkupdate
data=$root/share/kinoko-update
[ -x "$maker" ] || fail "no bin/mkupdate"
cmp "$data/win32/update.exe" "$build/win32/update.exe" || fail "win32 stub is not the built one"
cmp "$data/win64/update.exe" "$build/win64/update.exe" || fail "win64 stub is not the built one"
"$maker" --version | grep -q '^mkupdate [0-9]' || fail "--version"

# A product in two versions: changed, new, removed and unchanged files, one
# in a subfolder.
mkdir -p "$scratch/old/lib" "$scratch/new/lib"
printf 'version 1 of the program\n%.0s' $(seq 200) > "$scratch/old/APP.DAT"
printf 'version 2 of the program\n%.0s' $(seq 210) > "$scratch/new/APP.DAT"
echo "library 1" > "$scratch/old/lib/CORE.DLL"
echo "library 2, longer" > "$scratch/new/lib/CORE.DLL"
echo "same" > "$scratch/old/README.TXT"
cp -p "$scratch/old/README.TXT" "$scratch/new/README.TXT"
echo "gone" > "$scratch/old/OLD.TXT"
echo "new" > "$scratch/new/lib/NEW.TXT"

# Run from an unrelated folder: nothing may come from the working folder.
cd "$scratch"
"$maker" old new -o up32.exe > out32.txt || fail "default stub"
grep -qF "stub $(realpath "$data/win32/update.exe");" out32.txt || fail "summary names another stub: $(cat out32.txt)"
cmp -n "$(stat -c %s "$data/win32/update.exe")" up32.exe "$data/win32/update.exe" ||
  fail "up32.exe does not begin with the win32 stub"
"$maker" old new -o up64.exe --stub win64 > out64.txt || fail "--stub win64"
cmp -n "$(stat -c %s "$data/win64/update.exe")" up64.exe "$data/win64/update.exe" ||
  fail "up64.exe does not begin with the win64 stub"

# The same records behind the native program, applied here.
"$maker" old new -o update --stub "$build/update" --no-backup --quiet || fail "--stub PATH"
cp -a old product
cp update product/update
(cd product && ./update) || fail "the update did not run"
rm product/update
diff -r new product || fail "the updated tree differs from the new one"
echo "installed maker ($mode): stubs found, update applied"
