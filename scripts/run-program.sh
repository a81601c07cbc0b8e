#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and runs it. Arguments
# are passed to the program (for example --game_data_root=/path/to/game).
# Without a game data folder the program runs the project's own small
# title, written into the build folder first. The program starts with the
# kit's "gl" GPU system, which shows the game's frames with the splash and
# the overlays over them (or, where OpenGL 4.5 is missing, says so and
# starts "sdl"), unless a --gpu_plugin argument or TOL_GPU_PLUGIN says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=${BUILD_DIR:-build}
jobs=${ORV_JOBS:-$(nproc)}
# Configured when the build folder is new or CMAKE_ARGS differ from the
# last configure's; after that the build configures again by itself when a
# CMake file of the project changed.
args_file="$build/.run-program-cmake-args"
if [[ ! -f "$build/build.ninja" || "$(cat "$args_file" 2>/dev/null)" != "${CMAKE_ARGS:-}" ]]; then
  echo "Configuring the build in $build ..."
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} --log-level=WARNING
  printf '%s' "${CMAKE_ARGS:-}" > "$args_file"
fi
build_program() {
  echo "Building $* in $build ..."
  cmake --build "$build" -j "$jobs" --target "$@"
}

has_game_data=0
has_gpu_plugin=0
for arg in "$@"; do
  case "$arg" in
    --game_data_root|--game_data_root=*) has_game_data=1 ;;
    --gpu_plugin|--gpu_plugin=*) has_gpu_plugin=1 ;;
  esac
done
if [[ -n "${TOL_GAME_DATA_ROOT:-}" ]]; then
  has_game_data=1
fi
if [[ -n "${TOL_GPU_PLUGIN+set}" ]]; then
  has_gpu_plugin=1
fi
gpu=()
if [[ $has_gpu_plugin == 0 ]]; then
  gpu=(--gpu_plugin=gl)
fi

if [[ $has_game_data == 1 ]]; then
  build_program orvendrake
  exec "$build/port/app/orvendrake" "${gpu[@]}" "$@"
fi

build_program orvendrake orv-make-title
title="$build/synthetic-title"
# On a display the title runs until its window is closed (it ends by itself
# after an hour of frames); without one the window is made off screen (SDL's
# offscreen driver, whose EGL context lets "gl" draw too) and the title ends
# after half a second of frames.
frames=216000
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${SDL_VIDEODRIVER:-}" ]]; then
  export SDL_VIDEODRIVER=offscreen
  frames=30
fi
"$build/tools/title/orv-make-title" --output "$title/game" --quit-after-frames "$frames"
exec "$build/port/app/orvendrake" "${gpu[@]}" --game_data_root="$title/game" --user_data_root="$title/user" "$@"
