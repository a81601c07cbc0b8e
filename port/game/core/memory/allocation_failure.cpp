/*
 * Counts allocation requests while armed and refuses the one whose index was chosen. Arm resets
 * the shared counters and opens the gate that the allocation entries test, RefuseArmed then
 * filters, counts and compares, and the testing functions read the results.
 */
#include "port/game/core/memory/allocation_failure.h"

#include "kit/core/state_reset.h"
#include "port/game/core/memory/global_allocator.h"

namespace {

// Counting without refusing uses this index, which a test's few requests do not reach.
constexpr u32 kNever = 0xFFFFFFFF;

std::atomic<u32> g_counted{0};
std::atomic<u32> g_refused_index{kNever};
std::atomic<AllocatorKind> g_kind{AllocatorKind::kAny};
std::atomic<bool> g_refused{false};
// A depth, not a flag, lets set-up scopes nest; being per thread, it leaves other threads'
// requests counted.
thread_local u32 t_set_up_depth = 0;

void Reset() {
  allocation_failure_detail::g_armed = false;
  g_counted = 0;
  g_refused_index = kNever;
  g_kind = AllocatorKind::kAny;
  g_refused = false;
}

const tol::StateResetRegistrar kReset("allocation failure hook", Reset);

void Arm(u32 nth, AllocatorKind kind) {
  // Set up before arming: both allocators' set-up allocates.
  InitGlobalAllocators();
  // The gate stays closed while the settings change and opens only after the last one is stored.
  allocation_failure_detail::g_armed = false;
  g_counted = 0;
  g_refused_index = nth;
  g_kind = kind;
  g_refused = false;
  allocation_failure_detail::g_armed = true;
}

}  // namespace

bool allocation_failure_detail::RefuseArmed(AllocatorKind kind) {
  if (t_set_up_depth != 0) {
    return false;
  }
  const AllocatorKind counted = g_kind.load();
  if (counted != AllocatorKind::kAny && counted != kind) {
    return false;
  }
  // The old count is this request's index: with nth 1 the first request gets 0 and is served, the
  // second gets 1 and is refused.
  const u32 index = g_counted.fetch_add(1);
  if (index != g_refused_index.load()) {
    return false;
  }
  g_refused = true;
  return true;
}

allocation_failure_detail::SetUpScope::SetUpScope() { ++t_set_up_depth; }
allocation_failure_detail::SetUpScope::~SetUpScope() { --t_set_up_depth; }

void allocation_failure_testing::FailRequest(u32 nth, AllocatorKind kind) { Arm(nth, kind); }

void allocation_failure_testing::CountRequests(AllocatorKind kind) { Arm(kNever, kind); }

u32 allocation_failure_testing::RequestsCounted() { return g_counted.load(); }

bool allocation_failure_testing::Refused() { return g_refused.load(); }

// The counters stay as they are, so results can be read after disarming.
void allocation_failure_testing::Disarm() { allocation_failure_detail::g_armed = false; }
