#pragma once

// Where heaps keep the host copies of their free lists: a few heaps at once
// (the game has one of each kind; tests lay out their own), found by the
// heap's guest address. A copy is only touched inside its heap's
// operations, which the heap's owner serialises; the slots themselves are
// claimed with an atomic exchange. Every copy goes with the address space
// (the state reset drops them all).

#include <array>
#include <atomic>
#include <memory>

#include "kit/core/types.h"

template <typename Index>
class HeapIndexSlots {
 public:
  // The heap's copy, or null when it has none yet.
  Index* Find(u32 heap) const {
    for (const auto& slot : slots_) {
      Index* index = slot.load(std::memory_order_acquire);
      if (index == nullptr) {
        return nullptr;
      }
      if (index->heap == heap) {
        return index;
      }
    }
    return nullptr;
  }

  // The heap's copy, made when it has none; null when every slot is taken
  // (the heap then walks its list).
  Index* For(u32 heap) {
    if (Index* index = Find(heap)) [[likely]] {
      return index;
    }
    auto fresh = std::make_unique<Index>(heap);
    for (auto& slot : slots_) {
      Index* expected = nullptr;
      if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
        return fresh.release();
      }
      if (expected->heap == heap) {
        return expected;
      }
    }
    return nullptr;
  }

  void Drop() {
    for (auto& slot : slots_) {
      delete slot.exchange(nullptr);
    }
  }

 private:
  static constexpr size_t kSlots = 8;
  std::array<std::atomic<Index*>, kSlots> slots_{};
};
