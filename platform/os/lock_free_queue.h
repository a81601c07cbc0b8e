#pragma once

// The platform layer's bounded multi-producer queue of 32-bit entries: a
// push never blocks (a full queue refuses it at once); a take may wait for
// an entry, as the queue's descriptor says.

#include <type_traits>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

struct PlatformLockFreeQueueDescriptor {
  tol::be<tol::u32> flags;        // +0: kPlatformQueueBlockingTake
  tol::be<tol::u32> takeTimeout;  // +4: milliseconds a take waits; 0xFFFFFFFF without limit
  tol::be<tol::u32> size;         // +8: 52, the descriptor's own size
  tol::be<tol::u32> capacity;     // +12: entries the queue holds
  tol::be<tol::u32> reserved[9];  // +16: 0
};
static_assert(sizeof(PlatformLockFreeQueueDescriptor) == 52);
static_assert(std::is_trivially_copyable_v<PlatformLockFreeQueueDescriptor>);

inline constexpr tol::u32 kPlatformQueueBlockingTake = 8;
inline constexpr tol::u32 kPlatformQueueWaitForever = 0xFFFFFFFF;
inline constexpr tol::u32 kPlatformQueueFull = 0x80310001;
inline constexpr tol::u32 kPlatformQueueEmpty = 0x80310002;
inline constexpr tol::u32 kPlatformQueueInvalid = 0x80070057;
inline constexpr tol::u32 kPlatformQueueMaxCapacity = 1u << 16;

// Makes a queue as the guest descriptor asks and stores its handle (never 0)
// in the guest cell; 0 on success. A descriptor with a wrong size word or a
// capacity of 0 or above the maximum is refused and the cell left as it is.
tol::u32 PlatformLockFreeQueueCreate(tol::u32 descriptor, tol::u32 cell);
// 0, or kPlatformQueueFull when the queue holds its capacity already.
tol::u32 PlatformLockFreeQueuePush(tol::u32 queue, tol::u32 entry);
// Takes the oldest entry into *entry; 0 on success. A blocking queue waits
// (up to its time-out) for an entry; a closed queue fails at once.
tol::u32 PlatformLockFreeQueueTake(tol::u32 queue, tol::u32* entry);
// Entries waiting now.
tol::u32 PlatformLockFreeQueueCount(tol::u32 queue);
// Makes every waiting and later take fail and forgets the handle once no
// one uses it. Used by teardown.
void PlatformLockFreeQueueClose(tol::u32 queue);
