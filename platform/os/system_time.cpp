/*
 * Reads the host's system clock in 100-ns units and moves its zero from 1970 back to 1601.
 */
#include "platform/os/system_time.h"

#include <chrono>

tol::u64 PlatformGetSystemTime() {
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  const auto units = std::chrono::duration_cast<std::chrono::duration<tol::s64, std::ratio<1, 10'000'000>>>(since_1970);
  // At the Unix epoch the count is 0 and the answer is 116'444'736'000'000'000.
  return static_cast<tol::u64>(units.count()) + kSecondsFrom1601To1970 * 10'000'000ull;
}
