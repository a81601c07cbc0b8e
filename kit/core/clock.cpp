/*
 * Derives guest ticks and uptime from the host's steady clock, measured from one start point taken
 * during static initialisation, so both share a zero and neither runs backwards.
 */
#include "kit/core/clock.h"

#include <chrono>

namespace tol::chrono {

namespace {
const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();
}

u64 Clock::QueryGuestTickCount() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - g_start).count();
  // 50 ticks per microsecond: ns / 20, without overflow for centuries.
  return static_cast<u64>(ns) / 20;
}

u64 Clock::QueryGuestUptimeMillis() {
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count());
}

}  // namespace tol::chrono
