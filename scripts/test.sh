#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test. Tests that need a display get a
# virtual X server of their own; the end-to-end tests (label "window_manager") and the frame
# window's tests run again under each real window manager, each on a fresh server (ZEM_TEST_WM
# names it to the tests). The Wayland backends run under headless compositors, the Windows build
# under Wine; each fuzz target runs briefly; the whole X11 suite runs last, without a window manager.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEM_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
ZEM_BUILD_DIR="$build" bash "$root/scripts/build.sh"

source "$root/scripts/xvfb.sh"
cd "$build"

status=0
for wm in openbox icewm; do
  echo "== under $wm"
  start_xvfb
  start_window_manager "$wm"
  ZEM_TEST_WM="$wm" ctest --output-on-failure --timeout 600 -L window_manager "$@" || status=1
  ZEM_TEST_WM="$wm" ctest --output-on-failure --timeout 600 -R '^QtWindowSurfaceTest\.' "$@" ||
    status=1
  stop_xvfb
done

echo "== Wayland compositors: headless sway and KWin"
ZEM_BUILD_DIR="$build" bash "$root/scripts/test-wayland.sh" || status=1

echo "== the Windows build under Wine"
bash "$root/scripts/test-windows.sh" || status=1

echo "== fuzzing, a short run of each target"
bash "$root/scripts/test-fuzz-smoke.sh" || status=1

echo "== without a window manager"
start_xvfb
ctest --output-on-failure --timeout 600 "$@" || status=1
exit "$status"
