#!/usr/bin/env bash
# End to end under Wine: zempc.exe with COM2 on a pseudo-terminal, the Linux zem-handheld on the
# other end (backends/win32/tests/e2e/windows_e2e.py says what is checked). test-windows.sh runs it
# after the unit tests, in its own display and Wine prefix; run alone, it starts both itself and
# builds zem-handheld when it is missing.
#
#   ZEM_WINDOWS_BUILD_DIR   the Windows build (build-windows)
#   ZEM_BUILD_DIR           the Linux build, for zem-handheld (build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEM_WINDOWS_BUILD_DIR:-$root/build-windows}"
linux_build="${ZEM_BUILD_DIR:-$root/build}"
handheld="$linux_build/tools/zem-handheld/zem-handheld"

if [ ! -x "$handheld" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  cmake --build "$linux_build" -j2 --target zem-handheld
fi

source "$root/scripts/wine-env.sh"
if [ -z "${DISPLAY:-}" ]; then
  source "$root/scripts/xvfb.sh"
  start_xvfb
fi
if [ -z "${WINEPREFIX:-}" ]; then
  start_wine "$build/wineprefix"
  trap 'stop_wine; kill "${ZEM_XVFB_PID:-}" 2>/dev/null || true' EXIT
fi

timeout --kill-after=10 900 python3 "$root/backends/win32/tests/e2e/windows_e2e.py" \
  "$build/zempc/zempc.exe" "$build/backends/win32/zem_e2e_helper.exe" "$handheld" "$build/e2e"
