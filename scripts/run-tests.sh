#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs the whole test suite,
# then the worker threads' tests under the thread sanitizer.
# BUILD_DIR, CMAKE_ARGS (extra configure arguments), ORV_JOBS (build and test
# jobs, all cores by default) and ORV_TEST_ENV (variables the tests run with)
# come from the environment when set.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=${BUILD_DIR:-build}
jobs=${ORV_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
(cd "$build" && env ${ORV_TEST_ENV:-} ctest --output-on-failure -j "$jobs" --timeout 600)
# The worker threads under the thread sanitizer; the sanitized suite, which
# cannot combine with it, leaves this out.
if [ "${ORV_THREAD_SANITIZER_TESTS:-1}" = 1 ]; then
  JOBS=$jobs ./scripts/run-thread-sanitized-tests.sh
fi
