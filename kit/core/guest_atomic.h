#pragma once

// Guest bytes and words that host threads share (a voice's started and
// destroying bytes, its finished-buffer count and event word, which the
// audio engine's worker, a streaming thread and the game thread all
// touch): read and written whole through atomic references, words in the
// guest's byte order. Words must sit on their natural alignment.

#include <atomic>

#include "kit/core/byte_order.h"
#include "kit/core/guest_memory.h"
#include "kit/core/types.h"

namespace tol::memory {

inline std::atomic_ref<u8> AtomicByte(u32 address) { return std::atomic_ref<u8>(*Translate<u8>(address)); }
inline std::atomic_ref<u32> AtomicWord(u32 address) { return std::atomic_ref<u32>(*Translate<u32>(address)); }

inline u8 AtomicLoadU8(u32 address) { return AtomicByte(address).load(std::memory_order_acquire); }
inline void AtomicStoreU8(u32 address, u8 value) { AtomicByte(address).store(value, std::memory_order_release); }

inline u32 AtomicLoadU32(u32 address) { return ByteSwap(AtomicWord(address).load(std::memory_order_acquire)); }
inline void AtomicStoreU32(u32 address, u32 value) {
  AtomicWord(address).store(ByteSwap(value), std::memory_order_release);
}
// Adds to the big-endian word and answers the new value.
inline u32 AtomicAddU32(u32 address, u32 delta) {
  std::atomic_ref<u32> word = AtomicWord(address);
  u32 raw = word.load(std::memory_order_relaxed);
  u32 next = 0;
  do {
    next = ByteSwap(ByteSwap(raw) + delta);
  } while (!word.compare_exchange_weak(raw, next, std::memory_order_acq_rel, std::memory_order_relaxed));
  return ByteSwap(next);
}

}  // namespace tol::memory
