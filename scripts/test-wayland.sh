#!/usr/bin/env bash
# Runs the Wayland tests against a headless sway of their own (as root it runs sway as an
# unprivileged user it makes). Expects a build (scripts/build.sh); ZEM_BUILD_DIR names another one.
# When sway cannot start, the tests are skipped and the reason is printed; that is not a failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEM_BUILD_DIR:-$root/build}"

source "$root/scripts/wayland-session.sh"
if ! start_sway; then
  echo "SKIPPED: the Wayland tests need a headless sway, which did not start (see above)."
  exit 0
fi
echo "Wayland tests on headless sway: WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=${DISPLAY:-}"
cd "$build"
ctest --output-on-failure --timeout 300 -R '^(Wlr|VirtualKeymap|WaylandEndToEnd|WaylandCompositorLoss)' "$@"
