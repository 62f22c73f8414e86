#!/usr/bin/env bash
# A short run of every fuzz target (20 s each unless ZEM_FUZZ_SECONDS says otherwise), from the
# kept corpus: catches a fault that the corpus or a few seconds of mutation reach.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec bash "$root/scripts/fuzz.sh" --seconds "${ZEM_FUZZ_SECONDS:-20}" "$@"
