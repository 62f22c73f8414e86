#!/usr/bin/env bash
# Installs what the fuzzing build needs: clang 14 and its runtime with libFuzzer. Run as root.
set -euo pipefail
packages=(clang-14 libclang-rt-14-dev)
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
install_missing_packages "${packages[@]}"
