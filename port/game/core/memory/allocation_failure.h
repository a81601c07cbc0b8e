#pragma once

// Test hook, off unless a test arms it: one allocation request, the n-th
// from the arming on, answers 0 as an exhausted allocator would (without
// the allocator's out-of-memory report). Requests are counted at the
// allocators' entries, one per call, of every allocator or of one kind.
// Outside tests each entry pays one load and a branch never taken. A new
// address space disarms it.

#include <atomic>

#include "port/generated/default/orvendrake_pch.h"

enum class AllocatorKind : u8 {
  kAny,              // every request below counts
  kA,                // allocator A: AllocateMemory and the other object entries
  kB,                // allocator B: the secondary pages
  kSmallBlocks,      // the script's small-block allocator
  kLockedSmallHeap,  // the locked small-heap allocators
};

namespace allocation_failure_detail {
inline std::atomic<bool> g_armed{false};
// The armed path: counts the request and answers whether it is the one.
[[gnu::noinline]] bool RefuseArmed(AllocatorKind kind);

// Requests an allocator makes for its own set-up are neither counted nor
// refused while one of these lives on the thread: a refused set-up ends
// the program, which is not what a test of its callers looks for.
class SetUpScope {
 public:
  SetUpScope();
  ~SetUpScope();
  SetUpScope(const SetUpScope&) = delete;
  SetUpScope& operator=(const SetUpScope&) = delete;
};
}  // namespace allocation_failure_detail

// Whether this request is to fail; every allocation entry asks it first.
inline bool RefuseAllocation(AllocatorKind kind) {
  if (allocation_failure_detail::g_armed.load(std::memory_order_relaxed)) [[unlikely]] {
    return allocation_failure_detail::RefuseArmed(kind);
  }
  return false;
}

namespace allocation_failure_testing {
// Arms the hook: of the requests of `kind` (or of all) counted from now,
// the one with index `nth` (0: the next) answers 0; the others are served.
// Replaces an earlier arming. The allocators are set up first, so their
// own set-up is never what fails.
void FailRequest(u32 nth, AllocatorKind kind = AllocatorKind::kAny);
// Counts the requests of `kind` from now on and fails none.
void CountRequests(AllocatorKind kind = AllocatorKind::kAny);
// The requests counted since the arming.
u32 RequestsCounted();
// Whether the armed request has come and was refused.
bool Refused();
// Stops counting; no request fails.
void Disarm();

// Arms for as long as it lives.
class ScopedRequestFailure {
 public:
  explicit ScopedRequestFailure(u32 nth, AllocatorKind kind = AllocatorKind::kAny) { FailRequest(nth, kind); }
  ~ScopedRequestFailure() { Disarm(); }
  ScopedRequestFailure(const ScopedRequestFailure&) = delete;
  ScopedRequestFailure& operator=(const ScopedRequestFailure&) = delete;
};
}  // namespace allocation_failure_testing
