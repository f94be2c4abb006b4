#!/bin/sh
# Refreshes docs/window.png and docs/box.png from the e2e screenshot
# scenario: the progress window at 40 % and the success box over it.
#
#   tests/e2e/screenshots.sh [BUILD_DIR]     (default build/host)
#
# The dialog stands at a fixed place (its template's position from the top
# left of the screen), so fixed crops of the 1024x768 screen frame it.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/host}" && pwd)
ctest --test-dir "$BUILD" -R 'E2e\.Screenshots/win32$' --output-on-failure
RUN=$BUILD/e2e-runs/Screenshots_win32
convert "$RUN/window.png" -crop 440x160+75+50 +repage "$ROOT/docs/window.png"
convert "$RUN/box.png" -crop 520x400+70+45 +repage "$ROOT/docs/box.png"
echo "screenshots.sh: wrote docs/window.png and docs/box.png"
