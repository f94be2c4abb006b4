#!/bin/sh
# The Wine prefix and X display shared by the end-to-end tests of one run.
#
#   prefix.sh setup   BUILD_DIR RECORDER_EXE
#   prefix.sh cleanup BUILD_DIR
#   prefix.sh reap    BUILD_DIR OWNER_PID XVFB_PID   (started by setup)
#
# setup starts a private Xvfb on a display it picks itself, makes the prefix
# BUILD_DIR/wineprefix if it does not exist (wineboot), keeps one wineserver
# running for the run, and sets what the tests rely on: a Japanese font for
# the dialog's face name, no window-manager hand-shake under Xvfb, and the
# ".e2edoc" and ".e2eslow" document types opened by RECORDER_EXE (the
# second with --slow). It writes BUILD_DIR/e2e.env
# (DISPLAY, XVFB_PID) for the tests. cleanup ends the wineserver and the
# Xvfb, each by its own id, and waits for them. A session killed before its
# cleanup leaves its e2e.env: setup then ends that session's Xvfb and
# wineserver first, so killed sessions do not pile up servers; and setup leaves
# a watcher (reap) that ends the session once the test runner that started it
# is gone without its cleanup (killed, or stopped by a time-out). All output goes to files: Wine's services inherit
# whatever the first Wine process holds open, and would keep a pipe alive.
set -eu

ACTION=$1
BUILD=$(cd "$2" && pwd)
LOGS=$BUILD/e2e-logs
ENV_FILE=$BUILD/e2e.env
export WINEPREFIX=$BUILD/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8
export LC_ALL=ja_JP.UTF-8
mkdir -p "$LOGS"

# start_xvfb: Xvfb on a display it picks itself: it takes the first one
# whose lock it can make and writes that number to fd 3 once it accepts
# connections, so two runs starting together never share one server.
start_xvfb() {
  number_file=$LOGS/xvfb.display
  rm -f "$number_file"
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    </dev/null >"$LOGS/xvfb.log" 2>&1 3>"$number_file" &
  pid=$!
  tries=0
  while ! grep -q '^[0-9][0-9]*$' "$number_file" 2>/dev/null && kill -0 "$pid" 2>/dev/null &&
    [ "$tries" -lt 300 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
  n=$(sed -n '1p' "$number_file" 2>/dev/null)
  case "$n" in
    '' | *[!0-9]*)
      kill "$pid" 2>/dev/null || true
      echo "prefix.sh: Xvfb did not start (see $LOGS/xvfb.log)" >&2
      exit 1
      ;;
  esac
  printf 'DISPLAY=:%s\nXVFB_PID=%s\n' "$n" "$pid" >"$ENV_FILE"
  export DISPLAY=":$n"
}

# stop_xvfb PID: ends the Xvfb with that id and waits for it; nothing when
# the id is gone or now names another program.
stop_xvfb() {
  case "$(tr '\000' ' ' <"/proc/$1/cmdline" 2>/dev/null)" in
    Xvfb\ *) ;;
    *) return 0 ;;
  esac
  kill "$1" 2>/dev/null || return 0
  waited=0
  while kill -0 "$1" 2>/dev/null && [ "$waited" -lt 50 ]; do
    waited=$((waited + 1))
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null || true
}

# end_session: ends the wineserver of the prefix (and every Wine process on
# it) and the Xvfb that e2e.env names, then removes e2e.env.
end_session() {
  wineserver -k </dev/null >>"$LOGS/wineserver.log" 2>&1 || true
  if [ -f "$ENV_FILE" ]; then
    pid=$(sed -n 's/^XVFB_PID=//p' "$ENV_FILE")
    if [ -n "$pid" ]; then stop_xvfb "$pid"; fi
    rm -f "$ENV_FILE"
  fi
}

# WriteRegistry: the settings as a registry file (UTF-16 for the Japanese
# face names), imported with regedit.
write_registry() {
  recorder_windows="Z:$(echo "$1" | sed 's|/|\\\\|g')"
  cat >"$LOGS/e2e.reg.utf8" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Managed"="N"
"Decorated"="Y"

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"ＭＳ Ｐゴシック"="IPAPGothic"
"ＭＳ ゴシック"="IPAGothic"
"MS UI Gothic"="IPAPGothic"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]
"ＭＳ Ｐゴシック"="IPAPGothic"
"ＭＳ ゴシック"="IPAGothic"
"MS UI Gothic"="IPAPGothic"

[HKEY_CLASSES_ROOT\\.e2edoc]
@="e2edocfile"

[HKEY_CLASSES_ROOT\\e2edocfile\\shell\\open\\command]
@="\\"$recorder_windows\\" \\"%1\\""

[HKEY_CLASSES_ROOT\\.e2eslow]
@="e2eslowfile"

[HKEY_CLASSES_ROOT\\e2eslowfile\\shell\\open\\command]
@="\\"$recorder_windows\\" --slow \\"%1\\""
REG
  { printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$LOGS/e2e.reg.utf8"; } >"$LOGS/e2e.reg"
  wine regedit /S "$LOGS/e2e.reg" </dev/null >>"$LOGS/wine-setup.log" 2>&1
}

# watch_runner: a detached watcher of the test runner (this script's
# parent); it holds none of the runner's pipes, so the runner never waits on it.
watch_runner() {
  xvfb=$(sed -n 's/^XVFB_PID=//p' "$ENV_FILE")
  setsid sh "$0" reap "$BUILD" "$PPID" "$xvfb" </dev/null >/dev/null 2>&1 &
}

case "$ACTION" in
  reap)
    while kill -0 "$3" 2>/dev/null; do sleep 1; done
    # Ended by cleanup already, or taken over by a later setup: not ours.
    if [ "$(sed -n 's/^XVFB_PID=//p' "$ENV_FILE" 2>/dev/null)" = "$4" ]; then end_session; fi
    ;;
  setup)
    RECORDER=$3
    if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
      echo "prefix.sh: no ja_JP.UTF-8 locale; run tests/e2e/setup.sh as root" >&2
      exit 1
    fi
    end_session
    start_xvfb
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init </dev/null >"$LOGS/wine-setup.log" 2>&1
    fi
    # One wineserver for the whole run, so each test starts no new one.
    setsid wineserver -p </dev/null >"$LOGS/wineserver.log" 2>&1 &
    wineboot </dev/null >>"$LOGS/wine-setup.log" 2>&1
    write_registry "$RECORDER"
    watch_runner
    echo "prefix.sh: prefix $WINEPREFIX ready on $DISPLAY"
    ;;
  cleanup)
    end_session
    ;;
  *)
    echo "usage: prefix.sh setup|cleanup|reap BUILD_DIR [RECORDER_EXE | OWNER_PID XVFB_PID]" >&2
    exit 2
    ;;
esac
