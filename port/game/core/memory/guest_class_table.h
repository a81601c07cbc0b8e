#pragma once

#include <array>
#include <atomic>

#include "port/generated/default/orvendrake_pch.h"

struct GuestClassEntry {
  PPCFunc* function;
  const char* name;
  u32 guestAddress = 0;  // without a function: the slot holds this address
};

// A slot of a port-built class table: the typed function and its name.
#define GUEST_CLASS_ENTRY(function) \
  GuestClassEntry { ::GuestEntry<&function>, #function }
// A slot holding a function registered under its own guest address, as the
// game's class tables hold it.
#define GUEST_CLASS_ADDRESS(address, name) \
  GuestClassEntry { nullptr, name, address }

// A class table that the port builds in guest memory for an object of its
// own making (allocators, heaps, visitors): each slot holds a guest address
// bound to a host function, so guest code that calls through the table
// reaches the typed function. Filled on first use in each address space.
// A table the game image places at a known address is built there, unless
// the image brought its own.
template <size_t N>
class GuestClassTable {
 public:
  GuestClassTable(const char* name, const std::array<GuestClassEntry, N>& entries) : table_(name), entries_(entries) {}
  GuestClassTable(u32 fixed_address, const std::array<GuestClassEntry, N>& entries)
      : table_(fixed_address), entries_(entries) {}

  u32 address() const {
    std::atomic_ref<u32> first(*Translate<u32>(table_.address()));
    if (first.load(std::memory_order_acquire) == 0) {
      auto guard = tol::thread::global_critical_region::Acquire();
      if (first.load(std::memory_order_relaxed) == 0) {
        for (size_t i = 1; i < N; ++i) {
          Store<u32>(table_.address() + static_cast<u32>(i * 4), SlotAddress(entries_[i]));
        }
        first.store(tol::ByteSwap(SlotAddress(entries_[0])), std::memory_order_release);
      }
    }
    return table_.address();
  }
  // Where the table lies, without filling it: for telling objects of the
  // class apart, which got the address from address().
  u32 location() const { return table_.address(); }

 private:
  static u32 SlotAddress(const GuestClassEntry& entry) {
    if (entry.function == nullptr) {
      return entry.guestAddress;
    }
    return tol::runtime::RegisterHostFunction(entry.function, 0, entry.name);
  }

  GuestGlobal<std::array<be<u32>, N>> table_;
  std::array<GuestClassEntry, N> entries_;
};
