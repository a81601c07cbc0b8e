/*
 * Blocks the calling thread by alternating counter readings and sleeps through the thread's
 * current clock, which a ScopedWaitClock can replace for its lifetime.
 */
#include "port/game/script/lib/millisecond_wait.h"

#include <cmath>
#include <limits>

#include "platform/os/system_info.h"
#include "port/game/core/maths/ppc_arith.h"

namespace {

class PlatformWaitClock final : public WaitClock {
 public:
  u64 Frequency() override {
    be<u64> frequency = 0;
    PlatformQueryPerformanceFrequency(&frequency);
    return frequency;
  }
  u64 Counter() override {
    be<u64> counter = 0;
    PlatformGetTickCount(&counter);
    return counter;
  }
  void Sleep(u32 milliseconds) override { PlatformSleep(milliseconds); }
};

PlatformWaitClock g_platform_clock;
// One pointer per thread: an override acts on the thread that made it, and nested scopes must end
// in reverse order there.
thread_local WaitClock* g_clock = &g_platform_clock;

}  // namespace

ScopedWaitClock::ScopedWaitClock(WaitClock& clock) : previous_(g_clock) { g_clock = &clock; }
ScopedWaitClock::~ScopedWaitClock() { g_clock = previous_; }

void WaitMilliseconds(u32 milliseconds) {
  const f32 target = static_cast<f32>(static_cast<f64>(kWaitTimeScale) * static_cast<f64>(milliseconds));
  if (!(target > 0.0f)) {
    return;
  }
  const u32 step = static_cast<u32>(TruncateToS64(kWaitPollScale * target));
  const u64 frequency = g_clock->Frequency();
  const u64 start = g_clock->Counter();
  f32 elapsed = 0.0f;
  do {
    const u64 now = g_clock->Counter();
    elapsed = static_cast<f32>(now - start) / static_cast<f32>(frequency);
    // Sleeps after the reading, so any nonzero request sleeps at least once, and once more after
    // the target is measured.
    g_clock->Sleep(step);
  } while (target > elapsed);
}
