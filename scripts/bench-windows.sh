#!/usr/bin/env bash
# ZEM's figures under Wine. Run after test-windows.sh has built the Windows programs; builds
# zem-handheld for Linux when it is missing. Under Wine every figure measures Wine (its serial
# path, the wineserver, its X11 driver) and the machine as much as ZEM.
#
#   link_latency_win32   the link's round trip on COM2, whose other end is a pseudo-terminal that
#                        echoes (pty_peer.py)
#   e2e_latency          pen packet written to COM2's pseudo-terminal -> the pointer at the mapped
#                        point, seen inside Wine (backends/win32/tests/e2e/windows_bench.py)
#   screen_transfer      a screen answer of zempc.exe to zem-handheld paced at 115000 baud
#
#   ZEM_WINDOWS_BUILD_DIR   the Windows build (build-windows)
#   ZEM_BUILD_DIR           the Linux build, for zem-handheld (build)
#   ZEM_BENCH_PACKETS       pen packets for e2e_latency (500)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEM_WINDOWS_BUILD_DIR:-$root/build-windows}"
linux_build="${ZEM_BUILD_DIR:-$root/build}"
handheld="$linux_build/tools/zem-handheld/zem-handheld"
cmake --build "$build" -j2 --target link_latency_win32 zempc zem_e2e_helper >/dev/null
if [ ! -x "$handheld" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  cmake --build "$linux_build" -j2 --target zem-handheld >/dev/null
fi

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
kill "$peer_pid" 2>/dev/null || true
peer_pid=""

timeout --kill-after=10 900 python3 "$root/backends/win32/tests/e2e/windows_bench.py" \
  "$build/zempc/zempc.exe" "$build/backends/win32/zem_e2e_helper.exe" "$handheld" "$build/bench"
