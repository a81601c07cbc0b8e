/*
 * Counts nested overrides in one atomic, so begins and ends may come from different threads.
 */
#include "platform/movie/media_override.h"

#include <atomic>

#include "kit/core/state_reset.h"

namespace {

std::atomic<tol::u32> g_depth{0};

const tol::StateResetRegistrar kReset("media override", [] { g_depth = 0; });

}  // namespace

void PlatformBeginMediaOverride() { ++g_depth; }

void PlatformEndMediaOverride() {
  // A failed exchange reloads depth, so zero is tested again and the count cannot wrap to
  // 0xFFFFFFFF.
  tol::u32 depth = g_depth.load();
  while (depth != 0 && !g_depth.compare_exchange_weak(depth, depth - 1)) {
  }
}

tol::u32 PlatformMediaOverrideDepth() { return g_depth.load(); }
