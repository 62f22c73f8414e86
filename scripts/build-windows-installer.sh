#!/usr/bin/env bash
# Builds zempc.exe with MinGW-w64 and the Windows installer around it with NSIS (Debian package
# nsis): <build folder>/zem-setup-<version>.exe. It puts ZEM in Program Files with a Start-menu
# folder and an uninstaller (backends/win32/installer/zem.nsi). Prints the installer's path.
#
#   ZEM_WINDOWS_BUILD_DIR   build folder (build-windows); configured here without the tests when
#                           test-windows.sh has not configured it before
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEM_WINDOWS_BUILD_DIR:-$root/build-windows}"

for tool in makensis x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing: install nsis and g++-mingw-w64-x86-64-posix (test-windows.sh does)" >&2
    exit 1
  }
done

if [ ! -e "$build/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEM_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j2 --target zempc >/dev/null

version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
exe="$build/zempc/zempc.exe"
# The debugging information stays in the build; the installed program is stripped.
stripped="$build/installer/zempc.exe"
mkdir -p "$build/installer"
x86_64-w64-mingw32-strip -o "$stripped" "$exe"

setup="$build/zem-setup-${version:-0.0}.exe"
makensis -V2 -DZEMPC_EXE="$stripped" -DVERSION="${version:-0.0}" -DOUTFILE="$setup" \
  "$root/backends/win32/installer/zem.nsi" >&2
echo "$setup"
