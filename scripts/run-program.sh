#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and runs it. Arguments
# are passed to the program (for example --game_data_root=/path/to/game).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} > /dev/null
cmake --build "$build" -j "$(nproc)" --target orvendrake
exec "$build/port/app/orvendrake" "$@"
