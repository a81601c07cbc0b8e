#include "testing/counted_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {

std::atomic<tol::u64> g_allocations{0};
std::atomic<tol::u64> g_frees{0};
// The usable size of each block on both sides, so that a block's bytes
// leave the count exactly as they came in.
std::atomic<tol::u64> g_bytes_in{0};
std::atomic<tol::u64> g_bytes_out{0};

void Release(void* p) noexcept {
  if (p == nullptr) return;
  g_frees.fetch_add(1, std::memory_order_relaxed);
  g_bytes_out.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

namespace orv::testing {

tol::u64 AllocationsSoFar() { return g_allocations.load(std::memory_order_relaxed); }

HeldAllocations AllocationsHeld() {
  HeldAllocations held;
  held.blocks = g_allocations.load(std::memory_order_relaxed) - g_frees.load(std::memory_order_relaxed);
  held.bytes = g_bytes_in.load(std::memory_order_relaxed) - g_bytes_out.load(std::memory_order_relaxed);
  return held;
}

}  // namespace orv::testing

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes_in.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
  }
  throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes_in.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
  }
  return nullptr;
}

// Every unaligned form is replaced, so that no block the standard library's
// (or a sanitizer's) forms made reaches these deletes, nor one of these
// blocks another delete.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }

void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
