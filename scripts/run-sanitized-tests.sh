#!/usr/bin/env bash
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
# BUILD_DIR (build-asan by default), CMAKE_ARGS (added to the sanitizer's own)
# and ORV_JOBS pass on to run-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# Leaks of libraries that are not ours are listed in testing/sanitizer/.
test_env="LSAN_OPTIONS=suppressions=$PWD/testing/sanitizer/leak_suppressions.txt"
# Mesa's software driver and EGL library keep what they allocate in their own
# globals and are unloaded when a test's display closes; the leak check at
# exit would then find that memory unreferenced. Loaded from the start, they
# stay loaded and their memory reachable.
driver=/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
egl=/usr/lib/x86_64-linux-gnu/libEGL_mesa.so.0
if [ -f "$driver" ] && [ -f "$egl" ]; then
  test_env="$test_env LD_PRELOAD=$driver:$egl ASAN_OPTIONS=verify_asan_link_order=0"
fi
BUILD_DIR=${BUILD_DIR:-build-asan} ORV_THREAD_SANITIZER_TESTS=0 ORV_TEST_ENV="$test_env" \
  CMAKE_ARGS="-DORV_SANITIZE=ON -DORV_BUILD_BENCH=OFF ${CMAKE_ARGS:-}" \
  ./scripts/run-tests.sh
