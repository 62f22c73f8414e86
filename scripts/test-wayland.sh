#!/usr/bin/env bash
# Runs the Wayland tests against compositors of their own: a headless sway (as root it runs sway as
# an unprivileged user it makes) for the wlroots backend, then a headless KWin for the KDE backend
# and a second one with a German layout for the characters typed with AltGr, a third with US and
# German layouts for following the user's switch between them, then a headless mutter
# with PipeWire for the GNOME (remote-desktop) backend.
# Expects a build (scripts/build.sh); ZEM_BUILD_DIR names another one. When a compositor cannot
# start, its tests are skipped and the reason is printed; that is not a failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEM_BUILD_DIR:-$root/build}"

# Each compositor in a shell of its own, which stops it on exit.
(
  source "$root/scripts/wayland-session.sh"
  if ! start_sway; then
    echo "SKIPPED: the wlroots tests need a headless sway, which did not start (see above)."
    exit 0
  fi
  echo "Wayland tests on headless sway: WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=${DISPLAY:-}"
  cd "$build"
  ctest --output-on-failure --timeout 300 -R '^(Wlr|VirtualKeymap|WaylandEndToEnd|WaylandCompositorLoss)' "$@"
)
(
  source "$root/scripts/wayland-session.sh"
  if ! start_kwin; then
    echo "SKIPPED: the KWin tests need a headless kwin_wayland, which did not start (see above)."
    exit 0
  fi
  echo "Wayland tests on headless KWin: WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=${DISPLAY:-}"
  cd "$build"
  ctest --output-on-failure --timeout 300 -R '^(Kde|KWinEndToEnd)' "$@"
)
(
  source "$root/scripts/wayland-session.sh"
  if ! start_kwin de; then
    echo "SKIPPED: the KWin German-layout tests need a headless kwin_wayland, which did not start (see above)."
    exit 0
  fi
  echo "Wayland tests on headless KWin with a German layout: WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
  cd "$build"
  ctest --output-on-failure --timeout 300 -R '^(KdeGermanLayout|KWinGermanEndToEnd|PortalGermanLayout)' "$@"
)
(
  source "$root/scripts/wayland-session.sh"
  if ! start_kwin us,de; then
    echo "SKIPPED: the KWin two-layout tests need a headless kwin_wayland, which did not start (see above)."
    exit 0
  fi
  echo "Wayland tests on headless KWin with the layouts us,de: WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
  cd "$build"
  ctest --output-on-failure --timeout 300 -R '^(KdeTwoLayouts|KWinTwoLayoutsEndToEnd)' "$@"
)
(
  source "$root/scripts/wayland-session.sh"
  if ! start_mutter; then
    echo "SKIPPED: the GNOME tests need a headless mutter, which did not start (see above)."
    exit 0
  fi
  echo "Wayland tests on headless mutter: WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=${DISPLAY:-}"
  cd "$build"
  ctest --output-on-failure --timeout 300 -R '^(MutterSession|PortalSession|MutterEndToEnd)' "$@"
)
