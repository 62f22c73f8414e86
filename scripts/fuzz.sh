#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour checks) into build-fuzz/ and
# runs each for a while, starting from its kept corpus in fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [--seconds N] [--runs N] [--keep] [--fast] [target...]
#
#   --seconds N  run each target for N seconds (default 60)
#   --runs N     stop each target after N executions instead (whichever comes first)
#   --keep       merge what the run found into fuzz/corpus/<target>/ (minimised), for committing
#   --fast       undefined-behaviour checks only, without the address check, in build-fuzz-fast/:
#                several times the executions per second, for long runs
#   target       dispatcher, settings, script (default: all three)
#
# Ends with one line per target: "fuzz <target> execs=<n> crashes=<n>". A crash leaves its input in
# build-fuzz/crashes/<target>/ and makes the script end with status 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sanitizers=address,undefined
seconds=60
runs=0
keep=0
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --fast) sanitizers=undefined; shift ;;
    -h | --help) sed -n '2,15p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
((${#targets[@]})) || targets=(dispatcher settings script)
default_build="$root/build-fuzz"
[[ $sanitizers == undefined ]] && default_build="$root/build-fuzz-fast"
build="${ZEM_FUZZ_BUILD_DIR:-$default_build}"

if ! command -v clang++-14 >/dev/null; then
  if [[ $(id -u) == 0 ]]; then bash "$root/scripts/install-fuzz-deps.sh"; else
    echo "fuzz.sh: clang++-14 is missing; run scripts/install-fuzz-deps.sh as root" >&2
    exit 2
  fi
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -DZEM_BUILD_FUZZERS=ON -DZEM_BUILD_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEM_FUZZ_SANITIZERS="$sanitizers" \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"${ZEM_JOBS:-2}" >/dev/null

# Leaks are found by the address check at the end of every input; keep memory modest.
options=(-print_final_stats=1 -rss_limit_mb=2048 -timeout=20 -max_len=4096
         -max_total_time="$seconds")
((runs > 0)) && options+=(-runs="$runs")

summary=()
failed=0
for target in "${targets[@]}"; do
  program="$build/fuzz/fuzz_$target"
  [[ -x $program ]] || { echo "fuzz.sh: no target $target" >&2; exit 2; }
  kept="$root/fuzz/corpus/$target"
  work="$build/corpus/$target"
  crashes="$build/crashes/$target"
  mkdir -p "$kept" "$work" "$crashes"
  log="$build/fuzz-$target.log"
  before=$(find "$crashes" -type f | wc -l)
  status=0
  scratch="$build/tmp/$target"
  mkdir -p "$scratch"
  (cd "$build" && TMPDIR="$scratch" "$program" "${options[@]}" -artifact_prefix="$crashes/" \
    "$work" "$kept") >"$log" 2>&1 || status=$?
  rm -rf "$scratch"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(($(find "$crashes" -type f | wc -l) - before))
  if ((status != 0 && found == 0)); then found=1; fi  # died without leaving an input
  if ((found > 0)); then
    failed=1
    grep -E 'ERROR|runtime error|invariant broken' "$log" | head -5 >&2 || true
  fi
  if ((keep)); then
    merged="$build/merged/$target"
    rm -rf "$merged" && mkdir -p "$merged"
    mkdir -p "$scratch"
    TMPDIR="$scratch" "$program" -merge=1 -max_len=4096 "$merged" "$kept" "$work" \
      >"$build/merge-$target.log" 2>&1
    rm -rf "$scratch"
    rm -rf "$kept" && mv "$merged" "$kept"
  fi
  summary+=("fuzz $target execs=${execs:-0} crashes=$found")
done
printf '%s\n' "${summary[@]}"
exit "$failed"
