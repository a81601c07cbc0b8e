#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "kit/core/types.h"

namespace tol::memory {

// First-fit allocator of guest address ranges (stacks, the globals block,
// later virtual and physical allocations). Keeps its bookkeeping on the host;
// it never writes into the range it manages.
class RegionAllocator {
 public:
  RegionAllocator(u32 start, u32 end);

  // A range of `size` bytes aligned to `alignment` (a power of two), or 0.
  u32 Allocate(u32 size, u32 alignment);
  // Like Allocate, from the top of the region down.
  u32 AllocateTop(u32 size, u32 alignment);
  bool Free(u32 address);
  // Size of the allocation at exactly `address`.
  std::optional<u32> SizeOf(u32 address) const;
  // The allocation that contains `address`: {start, size}.
  std::optional<std::pair<u32, u32>> Find(u32 address) const;

  u32 start() const { return start_; }
  u32 end() const { return end_; }
  u64 BytesInUse() const;
  void Reset();
  // The allocations as they are now ({start, size}), and putting such a set
  // back, for state that is kept and restored.
  std::map<u32, u32> Allocations() const;
  void SetAllocations(std::map<u32, u32> allocations);

 private:
  u32 start_;
  u32 end_;
  mutable std::mutex lock_;
  std::map<u32, u32> used_;  // start -> size
};

}  // namespace tol::memory
