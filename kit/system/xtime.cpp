#include "kit/system/xtime.h"

#include "kit/core/clock.h"
#include "kit/system/call_log.h"

namespace tol::kernel {

namespace {
constexpr u64 kTicksPerMillisecond = chrono::Clock::kGuestTickFrequency / 1000;
}

u64 KeQueryPerformanceFrequency() {
  system::CallLog::Record("KeQueryPerformanceFrequency");
  return chrono::Clock::QueryGuestTickFrequency();
}

u64 KeQueryPerformanceCounter() { return chrono::Clock::QueryGuestTickCount(); }

u32 KeQueryTimeStampMillis() { return static_cast<u32>(chrono::Clock::QueryGuestTickCount() / kTicksPerMillisecond); }

}  // namespace tol::kernel
