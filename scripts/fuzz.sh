#!/usr/bin/env bash
# Runs a libFuzzer campaign of one fuzz target (fuzz/README.md):
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# Builds the targets with clang and the sanitizers in build-fuzz first
# (FUZZ_BUILD_DIR, FUZZ_JOBS and CMAKE_ARGS change the folder, the build's
# job count and add configure arguments). The campaign runs in fork mode:
# FUZZ_FORK worker processes (1 by default) fuzz in turn, and a crash, a
# sanitizer report, a timeout or running out of memory ends only the worker
# that met it, so one fault does not stop the campaign; each such input is
# kept. The campaign's corpus and those inputs stay outside the source
# tree, in ${ORV_FUZZ_WORK:-~/.cache/orvendrake-fuzz}/TARGET/{corpus,crashes};
# the seeds and reproducers are read, never written. Options after SECONDS
# go to libFuzzer (-fork=0 runs in one process and stops at the first
# fault).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  echo "targets: $(sed -n 's/^orv_fuzz_target(\([a-z_]*\).*/\1/p' fuzz/CMakeLists.txt | tr '\n' ' ')" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if ! grep -q "^orv_fuzz_target(${target}[ )]" fuzz/CMakeLists.txt; then
  echo "$0: no fuzz target '${target}'" >&2
  exit 2
fi
./scripts/setup.sh
build=${FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORV_FUZZ=ON -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF ${CMAKE_ARGS:-}
fi
cmake --build "$build" -j "${FUZZ_JOBS:-6}" --target "fuzz_${target}" orv_fuzz_inputs
work=${ORV_FUZZ_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/orvendrake-fuzz}/${target}
mkdir -p "$work/corpus" "$work/crashes"
echo "fuzz: ${target} for ${seconds} s; corpus ${work}/corpus, crashes ${work}/crashes"
exec "$build/fuzz/fuzz_${target}" -max_total_time="$seconds" -artifact_prefix="$work/crashes/" \
  -print_final_stats=1 -fork="${FUZZ_FORK:-1}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  "$@" "$work/corpus" "$build/fuzz/inputs/seeds/${target}" "$build/fuzz/inputs/reproducers/${target}"
