#!/usr/bin/env bash
# Runs the fuzz targets (fuzz/README.md):
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#     one libFuzzer campaign of one target;
#   scripts/fuzz.sh --short [SECONDS]
#     every target built, then each replayed over its seeds, reproducers and
#     kept crash inputs and fuzzed for SECONDS (5 by default) from them; part
#     of the routine before a change lands, beside the sanitizer suite. It
#     ends with the targets that met a fault and fails if there is one.
# Builds the targets with clang and the sanitizers in build-fuzz first
# (FUZZ_BUILD_DIR, FUZZ_JOBS and CMAKE_ARGS change the folder, the build's
# job count and add configure arguments). A campaign runs in fork mode:
# FUZZ_FORK worker processes (1 by default) fuzz in turn, and a crash, a
# sanitizer report, a timeout or running out of memory ends only the worker
# that met it, so one fault does not stop the campaign; each such input is
# kept. The campaign's corpus and those inputs stay outside the source
# tree, in ${ORV_FUZZ_WORK:-~/.cache/orvendrake-fuzz}/TARGET/{corpus,crashes}
# (the short mode's in .../short/TARGET, its corpus thrown away); the seeds
# and reproducers are read, never written. Options after SECONDS go to
# libFuzzer (-fork=0 runs in one process and stops at the first fault).
set -euo pipefail
cd "$(dirname "$0")/.."
targets() { sed -n 's/^orv_fuzz_target(\([a-z_]*\).*/\1/p' fuzz/CMakeLists.txt; }
usage() {
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  echo "       $0 --short [SECONDS]" >&2
  echo "targets: $(targets | tr '\n' ' ')" >&2
  exit 2
}
[ $# -ge 1 ] || usage
short=0
if [ "$1" = "--short" ]; then
  short=1
  seconds=${2:-5}
  [ $# -le 2 ] || usage
else
  [ $# -ge 2 ] || usage
  target=$1
  seconds=$2
  shift 2
  if ! grep -q "^orv_fuzz_target(${target}[ )]" fuzz/CMakeLists.txt; then
    echo "$0: no fuzz target '${target}'" >&2
    exit 2
  fi
fi
case "$seconds" in
  '' | *[!0-9]*) echo "$0: SECONDS must be a whole number, not '${seconds}'" >&2; exit 2 ;;
esac
./scripts/setup.sh
build=${FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORV_FUZZ=ON -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF ${CMAKE_ARGS:-}
fi
cache=${ORV_FUZZ_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/orvendrake-fuzz}
inputs="$build/fuzz/inputs"

if [ "$short" = 1 ]; then
  mapfile -t all < <(targets)
  cmake --build "$build" -j "${FUZZ_JOBS:-6}" --target $(printf 'fuzz_%s ' "${all[@]}") orv_fuzz_inputs
  failed=()
  for t in "${all[@]}"; do
    work="$cache/short/$t"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/crashes"
    known=("$inputs/seeds/$t" "$inputs/reproducers/$t")
    [ -d "fuzz/crashes/$t" ] && known+=("fuzz/crashes/$t")
    # Every known input once, then a few seconds from them.
    if ! "$build/fuzz/fuzz_$t" -runs=0 "${known[@]}" > "$work/replay.log" 2>&1; then
      echo "fuzz: $t FAILED on its known inputs (log: $work/replay.log)"
      failed+=("$t")
      continue
    fi
    if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$work/crashes/" "$work/corpus" "${known[@]}" > "$work/fuzz.log" 2>&1; then
      echo "fuzz: $t ok ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/fuzz.log" | grep -o '[0-9]*$' ||
        grep -o '^#[0-9]*' "$work/fuzz.log" | tail -n 1) runs)"
    else
      echo "fuzz: $t FAILED within ${seconds} s (input and log in $work)"
      failed+=("$t")
    fi
    rm -rf "$work/corpus"
  done
  if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: ${#failed[@]} of ${#all[@]} targets met a fault: ${failed[*]}" >&2
    exit 1
  fi
  echo "fuzz: all ${#all[@]} targets passed (${seconds} s each)"
  exit 0
fi

cmake --build "$build" -j "${FUZZ_JOBS:-6}" --target "fuzz_${target}" orv_fuzz_inputs
work="$cache/$target"
mkdir -p "$work/corpus" "$work/crashes"
echo "fuzz: ${target} for ${seconds} s; corpus ${work}/corpus, crashes ${work}/crashes"
exec "$build/fuzz/fuzz_${target}" -max_total_time="$seconds" -artifact_prefix="$work/crashes/" \
  -print_final_stats=1 -fork="${FUZZ_FORK:-1}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  "$@" "$work/corpus" "$inputs/seeds/${target}" "$inputs/reproducers/${target}"
