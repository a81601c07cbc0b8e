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
# The worker threads under the thread sanitizer; the sanitized suite, which
# cannot combine with it, leaves this out. Their build (a folder of its own)
# is made while the suite runs, at the lowest priority, so that it takes the
# cores the suite leaves idle (the suite's whole runs of the title keep a
# few cores busy long after the rest is done); its log follows the suite's.
tsan=${ORV_THREAD_SANITIZER_TESTS:-1}
if [ "$tsan" = 1 ]; then
  tsan_log="$build/thread-sanitizer-build.log"
  JOBS=$jobs nice -n 19 ./scripts/run-thread-sanitized-tests.sh --build > "$tsan_log" 2>&1 &
  tsan_build=$!
fi
status=0
# Every tracked C++ file as .clang-format lays it out (after the tests, so
# that a file out of format still leaves the suite's results to read).
format_status=0
(cd "$build" && env ${ORV_TEST_ENV:-} ctest --output-on-failure -j "$jobs" --timeout 600) || status=$?
if [ "$tsan" = 1 ]; then
  tsan_status=0
  wait "$tsan_build" || tsan_status=$?
  echo "== the thread-sanitized build ($tsan_log)"
  cat "$tsan_log"
  if [ "$tsan_status" != 0 ]; then
    echo "the thread-sanitized build failed" >&2
    exit "$tsan_status"
  fi
  if [ "$status" = 0 ]; then
    JOBS=$jobs ./scripts/run-thread-sanitized-tests.sh --test
  fi
fi
echo "== the format check"
./scripts/check-format.sh || format_status=$?
if [ "$status" = 0 ] && [ "$format_status" != 0 ]; then
  echo "files differ from .clang-format: run clang-format -i on them" >&2
  status=$format_status
fi
exit "$status"
