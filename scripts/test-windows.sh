#!/usr/bin/env bash
# Builds ZEM for Windows with MinGW-w64 and runs the Windows tests under Wine: the core's tests, the
# Win32 backend's tests, the installer (silent install and uninstall) and the end-to-end test of
# zempc.exe against the Linux zem-handheld.
# Installs what is missing first (as root on Debian 12). Exits non-zero when anything fails.
#
#   ZEM_WINDOWS_BUILD_DIR   build folder (build-windows)
#   ZEM_BUILD_DIR           the Linux build, for zem-handheld (build)
#   ZEM_WINEPREFIX          the private Wine prefix (<build folder>/wineprefix)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEM_WINDOWS_BUILD_DIR:-$root/build-windows}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

packages=(g++-mingw-w64-x86-64-posix wine wine64 nsis xvfb googletest)
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
install_missing_packages "${packages[@]}"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# GoogleTest for Windows, from Debian's sources, once.
if [ ! -e "$build/deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$build/deps" "${launcher[@]}" >/dev/null
  cmake --build "$build/googletest" -j2 >/dev/null
  cmake --install "$build/googletest" >/dev/null
fi

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGTest_DIR="$build/deps/lib/cmake/GTest" "${launcher[@]}" >/dev/null
cmake --build "$build" -j2

# A virtual display (Windows input needs one) and a private Wine prefix with a lasting server.
source "$root/scripts/xvfb.sh"
source "$root/scripts/wine-env.sh"
start_xvfb
start_wine "${ZEM_WINEPREFIX:-$build/wineprefix}"
peer_pid=""
trap 'stop_wine; kill "$ZEM_XVFB_PID" $peer_pid 2>/dev/null || true' EXIT

# COM2 of the prefix is a pseudo-terminal whose other end echoes, for the serial port's tests.
peer_out="$build/pty-peer.out"
python3 "$root/backends/win32/tests/pty_peer.py" "$WINEPREFIX/dosdevices/com2" >"$peer_out" &
peer_pid=$!
for _ in $(seq 1 100); do
  grep -q ready "$peer_out" 2>/dev/null && break
  sleep 0.05
done
export ZEM_TEST_COM=2

failed=()
run_tests() {
  local exe=$1
  echo "== $(basename "$exe")"
  if ! wine_run 600 "$exe" --gtest_brief=1; then
    failed+=("$(basename "$exe")")
  fi
}

# The core's tests and the backend's own.
while IFS= read -r exe; do
  run_tests "$exe"
done < <(find "$build" -name '*_tests.exe' -not -path '*/googletest/*' | sort)

# The installer: built, installed and uninstalled silently.
echo "== installer"
if setup=$(ZEM_WINDOWS_BUILD_DIR="$build" bash "$root/scripts/build-windows-installer.sh"); then
  bash "$root/scripts/test-windows-installer.sh" "$setup" || failed+=("installer")
else
  failed+=("installer build")
fi

# End to end: zempc.exe against the Linux simulated handheld.
echo "== end to end"
ZEM_WINDOWS_BUILD_DIR="$build" bash "$root/scripts/test-windows-e2e.sh" || failed+=("end-to-end")

if ((${#failed[@]})); then
  echo "FAILED under Wine: ${failed[*]}" >&2
  exit 1
fi
echo "All Windows tests passed under Wine."
