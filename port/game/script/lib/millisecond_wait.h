#pragma once

// The blocking wait of the game's polling loops: sleeps in steps until the
// high-resolution counter says the time has passed.

#include "port/generated/default/orvendrake_pch.h"

// Seconds per millisecond and milliseconds per second; image constants.
inline constexpr f32 kWaitTimeScale = 0.001f;
inline constexpr f32 kWaitPollScale = 1000.0f;

void WaitMilliseconds(u32 milliseconds);

// What the wait reads and calls: the platform layer's counter and sleep.
// Tests put a recording one in place for the scope of an override.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual u64 Frequency() = 0;
  virtual u64 Counter() = 0;
  virtual void Sleep(u32 milliseconds) = 0;
};

class ScopedWaitClock {
 public:
  explicit ScopedWaitClock(WaitClock& clock);
  ~ScopedWaitClock();
  ScopedWaitClock(const ScopedWaitClock&) = delete;
  ScopedWaitClock& operator=(const ScopedWaitClock&) = delete;

 private:
  WaitClock* previous_;
};
