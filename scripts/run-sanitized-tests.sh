#!/usr/bin/env bash
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
# BUILD_DIR (build-asan by default), CMAKE_ARGS (added to the sanitizer's own)
# and ORV_JOBS pass on to run-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-asan} ORV_THREAD_SANITIZER_TESTS=0 \
  CMAKE_ARGS="-DORV_SANITIZE=ON -DORV_BUILD_BENCH=OFF ${CMAKE_ARGS:-}" \
  ./scripts/run-tests.sh
