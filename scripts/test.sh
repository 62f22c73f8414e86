#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test. Tests that need a display get a
# virtual X server of their own; every test runs under each real window manager too, each on a
# fresh server (ZEM_TEST_WM names it to the tests). The Wayland backends run under headless
# compositors, the Windows build under Wine; each fuzz target runs briefly; the whole suite runs
# last, without a window manager.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEM_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
ZEM_BUILD_DIR="$build" bash "$root/scripts/build.sh"

source "$root/scripts/xvfb.sh"
cd "$build"

# A test that waits on the X server or a compositor can miss its deadline when the machine is busy:
# such a test gets a second try, and the output of its failed first try stays in the log.
ctest_options="--output-on-failure --timeout 600 --repeat until-pass:2"

# The tests that need a Wayland compositor of their own run in scripts/test-wayland.sh, which
# starts sway, KWin and mutter for them; on an X display alone they would only skip.
compositor_tests='^(Wlr|Kde|KWin|Wayland|Mutter|Portal)'

status=0
for wm in openbox icewm; do
  echo "== under $wm"
  start_xvfb
  start_window_manager "$wm"
  ZEM_TEST_WM="$wm" ctest $ctest_options -E "$compositor_tests" "$@" || status=1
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
ctest $ctest_options -E "$compositor_tests" "$@" || status=1
exit "$status"
