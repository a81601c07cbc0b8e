/*
 * Serves guest heap requests from kernel-reserved ranges and keeps the records in host containers.
 * Sizes up to 4096 bytes are rounded to a 16-byte class and come from that class's free list or
 * from the current 16 MiB chunk; larger ones are reserved singly. The public functions check the
 * heap handle first and then use one shared heap, whose lock covers each operation. A state reset
 * empties the records, and a snapshot taken earlier can put them back.
 */
#include "platform/os/process_heap.h"

#include <array>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kit/core/guest_globals.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/kernel_memory.h"
#include "platform/os/last_error.h"

namespace {

using tol::u32;
using tol::u64;

constexpr u32 kGranule = 16;
constexpr u32 kLargestSmallBlock = 4096;  // larger blocks get whole pages of their own
// 4096 / 16 gives 256 classes. Capacity c uses list c / 16 - 1, so 16 maps to 0 and 4096 to 255.
constexpr u32 kClassCount = kLargestSmallBlock / kGranule;
constexpr u32 kChunkSize = 16u << 20;

struct Block {
  u32 size;      // as requested
  u32 capacity;  // 0 for a block with pages of its own
};

class ProcessHeap {
 public:
  u32 Allocate(u32 size, bool zero) {
    std::lock_guard guard(lock_);
    u32 block = 0;
    u32 capacity = 0;
    if (size <= kLargestSmallBlock) {
      // Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32. Size 0 still takes 16 bytes,
      // so it gets an address of its own.
      capacity = size == 0 ? kGranule : (size + kGranule - 1) & ~(kGranule - 1);
      block = TakeSmall(capacity);
    } else {
      // `capacity` stays 0 here, which is how Free knows to give the range back to the kernel.
      block = tol::kernel::ReserveVirtualRange(size, 0);
    }
    if (block == 0) {
      return 0;
    }
    live_[block] = {size, capacity};
    // A reused block still holds its old bytes. Only the requested size is cleared, not the
    // rounding after it.
    if (zero) {
      tol::memory::Fill(block, 0, size);
    }
    return block;
  }

  bool Free(u32 block) {
    std::lock_guard guard(lock_);
    // Only the exact start address of a live block is found, so an address inside one, or a second
    // free, answers false.
    auto it = live_.find(block);
    if (it == live_.end()) {
      return false;
    }
    if (it->second.capacity == 0) {
      tol::kernel::ReleaseVirtualRange(block);
    } else {
      // A small block goes back to its own class; it is not merged with neighbours or returned to
      // the kernel.
      free_[it->second.capacity / kGranule - 1].push_back(block);
    }
    live_.erase(it);
    return true;
  }

  bool SizeOf(u32 block, u32* size) {
    std::lock_guard guard(lock_);
    auto it = live_.find(block);
    if (it == live_.end()) {
      return false;
    }
    *size = it->second.size;
    return true;
  }

  // Drops the records only; no range is released to the kernel here.
  void Reset() {
    std::lock_guard guard(lock_);
    live_.clear();
    for (auto& list : free_) {
      list.clear();
    }
    chunk_ = 0;
    chunk_used_ = 0;
  }

  // The bookkeeping as it is now, and a function that puts it back.
  std::function<void()> Keep() {
    std::lock_guard guard(lock_);
    // The state is copied into the function, which takes the lock anew when called and can be
    // called more than once.
    return [this, live = live_, free = free_, chunk = chunk_, used = chunk_used_] {
      std::lock_guard restore_guard(lock_);
      live_ = live;
      free_ = free;
      chunk_ = chunk;
      chunk_used_ = used;
    };
  }

 private:
  // The caller must hold `lock_`, which is not recursive.
  u32 TakeSmall(u32 capacity) {
    std::vector<u32>& list = free_[capacity / kGranule - 1];
    if (!list.empty()) {
      u32 block = list.back();
      list.pop_back();
      return block;
    }
    // A block may end exactly at the chunk's end. With 16777200 bytes used, 16 more fit, but 32
    // start a new chunk.
    if (chunk_ == 0 || chunk_used_ + capacity > kChunkSize) {
      chunk_ = tol::kernel::ReserveVirtualRange(kChunkSize, 0);
      chunk_used_ = 0;
      // `chunk_` is left at 0 after a failure, so the next call tries to reserve again.
      if (chunk_ == 0) {
        return 0;
      }
    }
    u32 block = chunk_ + chunk_used_;
    chunk_used_ += capacity;
    return block;
  }

  std::mutex lock_;
  std::unordered_map<u32, Block> live_;
  std::array<std::vector<u32>, kClassCount> free_;
  u32 chunk_ = 0;
  u32 chunk_used_ = 0;
};

ProcessHeap& TheHeap() {
  static ProcessHeap heap;
  return heap;
}

// The handle names a word of the platform layer's own; no other heap exists.
tol::GuestGlobal<tol::be<u32>> g_process_heap_record("ProcessHeap");

// Sets the last error itself, so callers need only return their own failure value.
bool IsProcessHeap(u32 heap) {
  if (heap == g_process_heap_record.address()) {
    return true;
  }
  PlatformSetLastError(kErrorInvalidParameter);
  return false;
}

const tol::StateResetRegistrar kReset(
    "process heap", [] { TheHeap().Reset(); }, [] { return TheHeap().Keep(); });

}  // namespace

u32 PlatformGetProcessHeap() { return g_process_heap_record.address(); }

u32 PlatformHeapAlloc(u32 heap, u32 flags, u32 size) {
  if (!IsProcessHeap(heap)) {
    return 0;
  }
  u32 block = TheHeap().Allocate(size, (flags & kHeapZeroMemory) != 0);
  if (block == 0) {
    PlatformSetLastError(kErrorNotEnoughMemory);
  }
  return block;
}

u32 PlatformHeapFree(u32 heap, u32 /*flags*/, u32 block) {
  if (!IsProcessHeap(heap)) {
    return 0;
  }
  // Tested after the heap handle, so a null block with an unknown heap still fails.
  if (block == 0) {
    return 1;
  }
  if (!TheHeap().Free(block)) {
    PlatformSetLastError(kErrorInvalidParameter);
    return 0;
  }
  return 1;
}

u32 PlatformHeapSize(u32 heap, u32 /*flags*/, u32 block) {
  u32 size = 0;
  if (!IsProcessHeap(heap)) {
    return kHeapSizeFailed;
  }
  if (!TheHeap().SizeOf(block, &size)) {
    PlatformSetLastError(kErrorInvalidParameter);
    return kHeapSizeFailed;
  }
  return size;
}
