#!/usr/bin/env bash
# Measures what the small title's match holds over a long run: builds the
# benchmarks and runs the match-memory one alone, which plays the match
# unpaced in process (the pad script that starts it and its play; the match
# then stays past its result) and reads the resident size and the host heap
# in use at the match's 1,000th frame and at its last (the 100,000th by
# default), and their growth between the two.
#
#   scripts/measure-match-memory.sh [sdl|gl] [LAST_FRAME]
#
# "sdl" (the default) presents each frame's clear colour through SDL's
# renderer; "gl" draws every frame on the host GPU (off screen), which on a
# software rasterizer takes some five frames a second: give it a smaller
# last frame there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=${ORV_JOBS:-$(nproc)}
system=${1:-sdl}
last=${2:-100000}
case "$system" in
  sdl | gl) ;;
  *)
    echo "match memory: no GPU system '$system' (sdl or gl)"
    exit 1
    ;;
esac
if [[ ! "$last" =~ ^[0-9]+$ ]] || ((last <= 1000)); then
  echo "match memory: the last frame must be a number above 1000, not '$last'"
  exit 1
fi
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo --log-level=WARNING
fi
cmake --build "$build" -j "$jobs" --target orv_bench
mkdir -p "$build/match-memory"
log="$build/match-memory/$system.log"
ORV_MATCH_MEMORY_GPU=$system ORV_MATCH_MEMORY_FRAMES=$last "$build/bench/orv_bench" \
  --benchmark_filter='^MatchMemory' > "$log" 2>&1 || true
line=$(grep '^match memory' "$log" || true)
if [[ -z "$line" ]]; then
  echo "match memory: the run did not measure the match (its output: $log)"
  grep -E 'ERROR OCCURRED|\[(warning|error|critical)\]' "$log" || true
  exit 1
fi
echo "$line"
# The goal: the resident size grows by less than 2 MB over the run.
growth=$(sed -E 's/.*\(([-+][0-9]+) KiB\); host heap.*/\1/' <<< "$line")
if ((growth >= 2048)); then
  echo "match memory: the resident size grew by $growth KiB (goal: less than 2048)"
  exit 1
fi
