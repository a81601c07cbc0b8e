#!/usr/bin/env bash
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-asan ORV_THREAD_SANITIZER_TESTS=0 CMAKE_ARGS="-DORV_SANITIZE=ON -DORV_BUILD_BENCH=OFF" ./scripts/run-tests.sh
