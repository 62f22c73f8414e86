#!/usr/bin/env bash
# The end-to-end figures on Wayland: e2e_latency and screen_transfer with zempc's wlroots backend
# on a headless sway, then with its KDE backend on a headless KWin, then with its remote-desktop
# backend (mutter's own session) on a headless mutter, each compositor started here
# (scripts/wayland-session.sh) and stopped when its turn ends. Expects a build (scripts/build.sh);
# ZEM_BUILD_DIR names another one. A compositor that cannot start is skipped, with the reason.
#
#   ZEM_BENCH_BACKENDS   which to run (default "wayland-wlr wayland-kde wayland-portal")
#   ZEM_BENCH_PACKETS    pen packets for e2e_latency (default 2000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEM_BUILD_DIR:-$root/build}"
cmake --build "$build" -j2 --target e2e_latency screen_transfer zempc >/dev/null

for backend in ${ZEM_BENCH_BACKENDS:-wayland-wlr wayland-kde wayland-portal}; do
  (
    source "$root/scripts/wayland-session.sh"
    case "$backend" in
    wayland-wlr) start=start_sway ;;
    wayland-kde) start=start_kwin ;;
    wayland-portal) start=start_mutter; export ZEM_REMOTE_SESSION=mutter ;;
    *) echo "unknown backend $backend" >&2; exit 2 ;;
    esac
    if ! "$start"; then
      echo "SKIPPED: $backend needs a compositor that did not start (see above)."
      exit 0
    fi
    echo "== $backend: WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=${DISPLAY:-}"
    "$build/benchmarks/e2e_latency" --backend "$backend"
    "$build/benchmarks/screen_transfer" --backend "$backend"
  )
done
