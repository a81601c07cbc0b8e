#pragma once

#include "kit/core/types.h"

namespace tol::chrono {

class Clock {
 public:
  // The console's time base runs at 50 MHz.
  static constexpr u64 kGuestTickFrequency = 50'000'000;

  // Guest ticks since the kit started.
  static u64 QueryGuestTickCount();
  static u64 QueryGuestTickFrequency() { return kGuestTickFrequency; }
  // Milliseconds since the kit started.
  static u64 QueryGuestUptimeMillis();
};

}  // namespace tol::chrono
