/*
 * Passes 32-bit entries between threads through a fixed ring of cells, with queues reached by
 * handle. A push claims a tail position, fills its cell and then raises a semaphore; a take first
 * wins a count from that semaphore and only then claims a head position. Calls hold a shared
 * pointer to their queue, so one closed meanwhile lives until the last of them returns.
 */
#include "platform/os/lock_free_queue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>
#include <vector>

#include "kit/core/guest_memory.h"
#include "platform/os/handle_table.h"

using tol::u32;
using tol::u64;

namespace {

// A ring of sequenced cells: producers and consumers claim positions with a
// compare-and-swap and hand cells over through each cell's sequence word.
// Takes wait on a count of filled cells.
class BoundedQueue {
 public:
  BoundedQueue(u32 capacity, bool blocking, u32 timeout)
      : cells_(capacity), blocking_(blocking), timeout_(timeout), filled_(0) {
    for (u32 i = 0; i < capacity; ++i) {
      // A cell is free for position p when its sequence is p, and filled when it is p + 1. With
      // capacity 4, cell 1 starts at 1, becomes 2 after the push at position 1, and 5 once taken,
      // ready for position 5.
      cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
  }

  u32 Push(u32 entry) {
    u64 position = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[position % cells_.size()];
      const u64 sequence = cell.sequence.load(std::memory_order_acquire);
      if (sequence == position) {
        if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          cell.entry = entry;
          // The entry must be written before this release store, which pairs with the acquire load
          // in Take; the other way round a take could read an old entry.
          cell.sequence.store(position + 1, std::memory_order_release);
          filled_.release();
          return 0;
        }
      } else if (sequence < position) {
        // The cell has not been handed back since the lap before, so the ring is full: with
        // capacity 4, a fifth push finds sequence 1 at position 4.
        return kPlatformQueueFull;
      } else {
        position = tail_.load(std::memory_order_relaxed);
      }
    }
  }

  u32 Take(u32* entry) {
    if (closed_.load(std::memory_order_acquire)) {
      return kPlatformQueueInvalid;
    }
    if (!blocking_ || timeout_ == 0) {
      if (!filled_.try_acquire()) {
        return kPlatformQueueEmpty;
      }
    } else if (timeout_ == kPlatformQueueWaitForever) {
      filled_.acquire();
    } else if (!filled_.try_acquire_for(std::chrono::milliseconds(timeout_))) {
      return kPlatformQueueEmpty;
    }
    // Close raises the semaphore without filling cells, so a woken take has to look again; without
    // this it would spin on an empty ring.
    if (closed_.load(std::memory_order_acquire)) {
      return kPlatformQueueInvalid;
    }
    u64 position = head_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[position % cells_.size()];
      const u64 sequence = cell.sequence.load(std::memory_order_acquire);
      if (sequence == position + 1) {
        if (head_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          *entry = cell.entry;
          cell.sequence.store(position + cells_.size(), std::memory_order_release);
          return 0;
        }
      } else {
        // The count may come from a later cell while the push at head is still writing its own, so
        // this loops until that cell is published or another take moves head.
        position = head_.load(std::memory_order_relaxed);
      }
    }
  }

  u32 Count() const {
    // The two loads are no single snapshot, so the result is approximate while others push or
    // take. Head may be read past the older tail, which gives 0 instead of a wrapped difference.
    const u64 tail = tail_.load(std::memory_order_acquire);
    const u64 head = head_.load(std::memory_order_acquire);
    return tail > head ? static_cast<u32>(tail - head) : 0;
  }

  // Wakes every waiting take; they see the queue closed.
  void Close() {
    closed_.store(true, std::memory_order_release);
    filled_.release(static_cast<std::ptrdiff_t>(cells_.size()) + 64);
  }

 private:
  struct Cell {
    std::atomic<u64> sequence{0};
    u32 entry = 0;
  };
  std::vector<Cell> cells_;
  bool blocking_;
  u32 timeout_;
  std::atomic<u64> head_{0};
  std::atomic<u64> tail_{0};
  std::atomic<bool> closed_{false};
  std::counting_semaphore<> filled_;
};

// Never destroyed: queues may be in use by threads still running at exit.
HandleTable<BoundedQueue>& Table() {
  static auto* table = new HandleTable<BoundedQueue>;
  return *table;
}

std::shared_ptr<BoundedQueue> Find(u32 handle) { return Table().Find(handle); }

}  // namespace

u32 PlatformLockFreeQueueCreate(u32 descriptor_address, u32 cell) {
  if (descriptor_address == 0 || cell == 0) {
    return kPlatformQueueInvalid;
  }
  const auto& descriptor = *tol::memory::Translate<PlatformLockFreeQueueDescriptor>(descriptor_address);
  const u32 capacity = descriptor.capacity;
  if (descriptor.size != sizeof(PlatformLockFreeQueueDescriptor) || capacity == 0 ||
      capacity > kPlatformQueueMaxCapacity) {
    return kPlatformQueueInvalid;
  }
  auto queue = std::make_shared<BoundedQueue>(capacity, (descriptor.flags & kPlatformQueueBlockingTake) != 0,
                                              static_cast<u32>(descriptor.takeTimeout));
  tol::memory::Store<u32>(cell, Table().Add(std::move(queue)));
  return 0;
}

u32 PlatformLockFreeQueuePush(u32 handle, u32 entry) {
  std::shared_ptr<BoundedQueue> queue = Find(handle);
  return queue == nullptr ? kPlatformQueueInvalid : queue->Push(entry);
}

u32 PlatformLockFreeQueueTake(u32 handle, u32* entry) {
  std::shared_ptr<BoundedQueue> queue = Find(handle);
  return queue == nullptr ? kPlatformQueueInvalid : queue->Take(entry);
}

u32 PlatformLockFreeQueueCount(u32 handle) {
  std::shared_ptr<BoundedQueue> queue = Find(handle);
  return queue == nullptr ? 0 : queue->Count();
}

void PlatformLockFreeQueueClose(u32 handle) {
  // Taking the handle out first makes new calls fail at the lookup; Close then wakes those that
  // already hold the queue.
  std::shared_ptr<BoundedQueue> queue = Table().Take(handle);
  if (queue != nullptr) {
    queue->Close();
  }
}
