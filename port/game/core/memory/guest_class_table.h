#pragma once

#include <array>
#include <atomic>

#include "port/generated/default/orvendrake_pch.h"

struct GuestClassEntry {
  PPCFunc* function;
  const char* name;
};

// A slot of a port-built class table: the typed function and its name.
#define GUEST_CLASS_ENTRY(function) \
  GuestClassEntry { ::GuestEntry<&function>, #function }

// A class table that the port builds in guest memory for an object of its
// own making (allocators, heaps, visitors): each slot holds a guest address
// bound to a host function, so guest code that calls through the table
// reaches the typed function. Filled on first use in each address space.
template <size_t N>
class GuestClassTable {
 public:
  GuestClassTable(const char* name, const std::array<GuestClassEntry, N>& entries) : table_(name), entries_(entries) {}

  u32 address() const {
    std::atomic_ref<u32> first(*Translate<u32>(table_.address()));
    if (first.load(std::memory_order_acquire) == 0) {
      auto guard = tol::thread::global_critical_region::Acquire();
      if (first.load(std::memory_order_relaxed) == 0) {
        for (size_t i = 1; i < N; ++i) {
          Store<u32>(table_.address() + static_cast<u32>(i * 4),
                     tol::runtime::RegisterHostFunction(entries_[i].function, 0, entries_[i].name));
        }
        u32 slot0 = tol::runtime::RegisterHostFunction(entries_[0].function, 0, entries_[0].name);
        first.store(tol::ByteSwap(slot0), std::memory_order_release);
      }
    }
    return table_.address();
  }

 private:
  GuestGlobal<std::array<be<u32>, N>> table_;
  std::array<GuestClassEntry, N> entries_;
};
