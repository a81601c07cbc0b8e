/*
 * Hands out address ranges by walking the gaps between allocations, which a map keeps sorted by
 * start. Allocate walks up from the bottom and AllocateTop down from the end, and both record
 * their result in the map the other methods consult. The lock is not recursive, so a method
 * holding it must not call another that takes it.
 */
#include "kit/core/region_allocator.h"

namespace tol::memory {

RegionAllocator::RegionAllocator(u32 start, u32 end) : start_(start), end_(end) {}

namespace {
// Powers of two only: 0x2801 with a = 0x1000 gives 0x3000. In 64 bits the sum cannot wrap at 4
// GiB.
u64 AlignUp(u64 v, u64 a) { return (v + a - 1) & ~(a - 1); }
}  // namespace

u32 RegionAllocator::Allocate(u32 size, u32 alignment) {
  if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) {
    return 0;
  }
  std::lock_guard guard(lock_);
  u64 candidate = AlignUp(start_, alignment);
  for (const auto& [s, n] : used_) {
    if (candidate + size <= s) {
      break;
    }
    candidate = AlignUp(u64{s} + n, alignment);
  }
  if (candidate + size > end_) {
    return 0;
  }
  used_[static_cast<u32>(candidate)] = size;
  return static_cast<u32>(candidate);
}

u32 RegionAllocator::AllocateTop(u32 size, u32 alignment) {
  if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0 || size > end_ - start_) {
    return 0;
  }
  std::lock_guard guard(lock_);
  u64 limit = end_;
  // The pass at rend() tries the gap above the region's start, so an empty map gets one pass too.
  for (auto it = used_.rbegin();; ++it) {
    u64 floor = it == used_.rend() ? start_ : u64{it->first} + it->second;
    if (limit >= size) {
      u64 candidate = (limit - size) & ~u64{alignment - 1};
      if (candidate >= floor) {
        used_[static_cast<u32>(candidate)] = size;
        return static_cast<u32>(candidate);
      }
    }
    if (it == used_.rend()) {
      return 0;
    }
    limit = it->first;
  }
}

bool RegionAllocator::Free(u32 address) {
  std::lock_guard guard(lock_);
  return used_.erase(address) == 1;
}

std::optional<u32> RegionAllocator::SizeOf(u32 address) const {
  std::lock_guard guard(lock_);
  auto it = used_.find(address);
  if (it == used_.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<std::pair<u32, u32>> RegionAllocator::Find(u32 address) const {
  std::lock_guard guard(lock_);
  auto it = used_.upper_bound(address);
  if (it == used_.begin()) {
    return std::nullopt;
  }
  --it;
  // Ranges do not overlap, so only the last one starting at or below the address can contain it.
  if (address - it->first < it->second) {
    return std::pair{it->first, it->second};
  }
  return std::nullopt;
}

u64 RegionAllocator::BytesInUse() const {
  std::lock_guard guard(lock_);
  u64 total = 0;
  for (const auto& [s, n] : used_) {
    total += n;
  }
  return total;
}

void RegionAllocator::Reset() {
  std::lock_guard guard(lock_);
  used_.clear();
}

std::map<u32, u32> RegionAllocator::Allocations() const {
  std::lock_guard guard(lock_);
  return used_;
}

void RegionAllocator::SetAllocations(std::map<u32, u32> allocations) {
  std::lock_guard guard(lock_);
  used_ = std::move(allocations);
}

}  // namespace tol::memory
