/*
 * Wraps the game's allocator with a request counter, so that a test can make one chosen request
 * fail, and computes array sizes that saturate instead of wrapping.
 */
#include "port/game/world/nodes/node_memory.h"

#include <atomic>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"

namespace {

std::atomic<u32> g_requests{0};
std::atomic<u32> g_refused_request{0};  // 0: none

const tol::StateResetRegistrar kReset("node family allocation hook", [] {
  g_requests = 0;
  g_refused_request = 0;
});

}  // namespace

u32 AllocateNodeMemory(u32 size) {
  u32 request = ++g_requests;
  if (request == g_refused_request.load()) [[unlikely]] {
    return 0;
  }
  return AllocateMemory(size);
}

void FreeNodeMemory(u32 block) { FreeMemory(block); }

u32 NodeArrayBytes(u32 count, u32 element_size) {
  // Widened before multiplying: 0x10000 elements of 0x10000 bytes make 2^32, which 32 bits would
  // turn into 0.
  u64 bytes = u64{count} * element_size;
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(bytes);
}

void node_memory_testing::RefuseRequest(u32 nth) { g_refused_request = g_requests.load() + nth; }

u32 node_memory_testing::RequestCount() { return g_requests.load(); }
