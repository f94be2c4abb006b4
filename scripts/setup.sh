#!/bin/bash
# Installs what building and testing need, only what is missing (Debian 12,
# as root or with sudo). Usage: scripts/setup.sh [--with-wine]
set -euo pipefail

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

packages=(cmake g++ make pkg-config libgtest-dev clang libclang-rt-14-dev
          mingw-w64 libdivsufsort-dev python3 tzdata dpkg-dev file)
if [ "${1:-}" = "--with-wine" ]; then
  packages+=(xvfb imagemagick fonts-ipafont-gothic locales x11-utils)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

if [ "${1:-}" = "--with-wine" ]; then
  $SUDO sh "$(dirname "$0")/../tests/e2e/setup.sh"
fi
