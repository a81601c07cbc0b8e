#pragma once

// Release and acquire fences for the status words that guest code polls.
// The thread sanitizer cannot model a fence and GCC says so at every one
// (-Wtsan); the few places that need one use these.

#include <atomic>

namespace tol {

#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
inline void ReleaseFence() { std::atomic_thread_fence(std::memory_order_release); }
inline void AcquireFence() { std::atomic_thread_fence(std::memory_order_acquire); }
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic pop
#endif

}  // namespace tol
