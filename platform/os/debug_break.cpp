#include "platform/os/debug_break.h"

#include <atomic>

#include "kit/host/logging.h"

namespace {
std::atomic<tol::u32> g_breaks{0};
}  // namespace

void PlatformDebugBreak() {
  g_breaks.fetch_add(1, std::memory_order_relaxed);
  TOL_LOG_DEBUG(tol::GetKitLogCategory(), "Debug break requested; no debugger, continuing");
}

tol::u32 PlatformDebugBreakCount() { return g_breaks.load(std::memory_order_relaxed); }
