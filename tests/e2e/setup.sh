#!/bin/sh
# Prepares a Debian machine for the end-to-end tests: Wine (32 and 64 bit),
# a virtual X server, ImageMagick, a Japanese font, the ja_JP.UTF-8 locale,
# the mingw-w64 cross compilers, and openssl with osslsigncode for the signed
# updates. Installs only what is missing; safe to run again. Needs root.
set -eu

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root" >&2
  exit 1
fi

# apt-get may be held by another install; wait for the lock instead of failing.
apt_get() {
  tries=0
  until apt-get -o DPkg::Lock::Timeout=120 "$@"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 5 ]; then
      echo "setup.sh: apt-get $* failed" >&2
      exit 1
    fi
    sleep 10
  done
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  NEED_UPDATE=1
fi

PACKAGES="wine wine64 wine32:i386 xvfb imagemagick fonts-ipafont-gothic locales mingw-w64
  openssl osslsigncode"
MISSING=""
for package in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    MISSING="$MISSING $package"
  fi
done

if [ -n "$MISSING" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt_get update
  # shellcheck disable=SC2086
  apt_get install -y $MISSING
elif [ "${NEED_UPDATE:-0}" = 1 ]; then
  apt_get update
fi

# Wine creates and opens Japanese file names only when glibc knows the locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  localedef -i ja_JP -c -f UTF-8 -A /usr/share/locale/locale.alias ja_JP.UTF-8
fi

echo "setup.sh: machine ready for the e2e tests"
