#!/usr/bin/env bash
# The tests of the shader workers, their queues, the platform's threads, the
# folder syncs behind file commits, the audio engine beside its mixer thread,
# the sound voices' callbacks and the streaming threads beside the main
# thread's updates under ThreadSanitizer, built alone in a folder of their
# own. With --build it only builds them, with --test it only
# runs them (run-tests.sh builds them while the main suite runs).
set -euo pipefail
step=${1:-all}
case "$step" in
  all | --build | --test) ;;
  *)
    echo "usage: $0 [--build | --test]" >&2
    exit 2
    ;;
esac
cd "$(dirname "$0")/.."
build=${TSAN_BUILD_DIR:-build-tsan}
jobs=${JOBS:-$(nproc)}
targets=(platform_os_test platform_files_test platform_audio_test game_render_shaders_test game_sound_objects_test
  game_sound_service_test)

# The sanitizer's runtime needs the address space laid out as it expects;
# with a lot of mapping randomisation it stops at start-up. Turning the
# randomisation off for these runs (and the test listing of the build) is
# the light way; where that is refused, lower the kernel's setting if we may.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
else
  bits_file=/proc/sys/vm/mmap_rnd_bits
  if [ -r "$bits_file" ] && [ "$(cat "$bits_file")" -gt 28 ]; then
    if [ -w "$bits_file" ]; then
      echo "thread sanitizer: lowering vm.mmap_rnd_bits to 28"
      echo 28 >"$bits_file"
    else
      echo "thread sanitizer: vm.mmap_rnd_bits is $(cat "$bits_file") and cannot be lowered; the runs may fail" >&2
    fi
  fi
fi

if [ "$step" != --test ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE_THREAD=ON -DORV_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g0 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g0 -DNDEBUG" \
    ${CMAKE_ARGS:-}
  "${run[@]}" cmake --build "$build" -j "$jobs" --target "${targets[@]}"
fi
[ "$step" = --build ] && exit 0
cd "$build"
# A reported race fails the test it happened in.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
pattern=$(IFS='|'; echo "^(${targets[*]})\\.")
"${run[@]}" ctest --output-on-failure -j "$jobs" --timeout 600 -R "$pattern"
