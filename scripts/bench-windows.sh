#!/usr/bin/env bash
# The link's figures under Wine: link_latency_win32.exe on COM2 of the test prefix, whose other
# end is a pseudo-terminal that echoes (pty_peer.py). Run after test-windows.sh has built the
# Windows programs. The figures measure Wine's serial path and the machine as much as ZEM.
#
#   ZEM_WINDOWS_BUILD_DIR   the Windows build (build-windows)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEM_WINDOWS_BUILD_DIR:-$root/build-windows}"
cmake --build "$build" -j2 --target link_latency_win32 >/dev/null

source "$root/scripts/xvfb.sh"
source "$root/scripts/wine-env.sh"
start_xvfb
start_wine "${ZEM_WINEPREFIX:-$build/wineprefix}"
peer_pid=""
trap 'stop_wine; kill "$ZEM_XVFB_PID" $peer_pid 2>/dev/null || true' EXIT

peer_out="$build/pty-peer-bench.out"
rm -f "$peer_out"
python3 "$root/backends/win32/tests/pty_peer.py" "$WINEPREFIX/dosdevices/com2" >"$peer_out" &
peer_pid=$!
for _ in $(seq 1 100); do
  grep -q ready "$peer_out" 2>/dev/null && break
  sleep 0.05
done
wine_run 120 "$build/backends/win32/link_latency_win32.exe" 2
