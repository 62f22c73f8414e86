#!/usr/bin/env bash
# Installs what is missing, builds, and starts ZEM. Without a display that answers, a virtual one
# (Xvfb) is started. Without a device behind the port ZEM would open (the user's settings file),
# a demo runs instead, on settings of its own: on a real display, the handheld window
# (zem-handheld-gui) for trying ZEM by hand; on the virtual display or in CI (CI set), the
# scripted demo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export ZEM_BUILD_DIR="${ZEM_BUILD_DIR:-$root/build}"
build="$ZEM_BUILD_DIR"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

source "$root/scripts/xvfb.sh"
real_display=yes
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "No X display answers: starting a virtual one (Xvfb)."
  start_xvfb
  real_display=no
fi

port_status=0
port="$("$build/tools/zem-run/zem-port-check")" || port_status=$?
echo "ZEM's port: $port"
if [ "$port_status" -eq 0 ]; then
  echo "Starting ZEM on display $DISPLAY."
  "$build/zempc/zempc"
elif [ "$real_display" = yes ] && [ -z "${CI:-}" ]; then
  echo "No device for it: opening the handheld window, with ZEM on its line."
  bash "$root/scripts/demo/demo.sh" --window
else
  echo "No device for it: running the scripted demo with a simulated handheld."
  bash "$root/scripts/demo/demo.sh"
fi
