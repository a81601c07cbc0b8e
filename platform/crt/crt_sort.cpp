#include "platform/crt/crt_sort.h"

#include <vector>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"

namespace {

using tol::s32;
using tol::u32;
using tol::u64;

// Below this many elements the partition step costs more than it saves.
constexpr u32 kInsertionLimit = 8;

class Sorter {
 public:
  Sorter(u32 base, u32 size, u32 compare)
      : base_(base), size_(size), compare_(compare), function_(tol::runtime::LookupFunction(compare)), swap_(size) {}

  void Sort(u32 first, u32 last) {
    // Recurse into the smaller side only, so the depth stays logarithmic.
    while (last - first + 1 > kInsertionLimit) {
      const u32 split = Partition(first, last);
      if (split - first < last - split) {
        if (split > first) {
          Sort(first, split - 1);
        }
        first = split + 1;
      } else {
        Sort(split + 1, last);
        if (split == first) {
          return;
        }
        last = split - 1;
      }
    }
    Insertion(first, last);
  }

 private:
  u32 At(u32 index) const { return base_ + index * size_; }
  s32 Compare(u32 a, u32 b) const { return tol::abi::GuestCallResolved<s32>(function_, compare_, At(a), At(b)); }
  void Swap(u32 a, u32 b) {
    if (a == b) {
      return;
    }
    tol::u8* pa = tol::memory::Translate<tol::u8>(At(a));
    tol::u8* pb = tol::memory::Translate<tol::u8>(At(b));
    for (u32 i = 0; i < size_; ++i) {
      swap_[i] = pa[i];
      pa[i] = pb[i];
      pb[i] = swap_[i];
    }
  }
  void Insertion(u32 first, u32 last) {
    for (u32 i = first + 1; i <= last; ++i) {
      for (u32 j = i; j > first && Compare(j - 1, j) > 0; --j) {
        Swap(j - 1, j);
      }
    }
  }
  // The middle element as the pivot, moved to the end while the range is
  // split around it; answers its final place.
  u32 Partition(u32 first, u32 last) {
    Swap(first + (last - first) / 2, last);
    u32 store = first;
    for (u32 i = first; i < last; ++i) {
      if (Compare(i, last) < 0) {
        Swap(i, store);
        ++store;
      }
    }
    Swap(store, last);
    return store;
  }

  u32 base_;
  u32 size_;
  u32 compare_;
  tol::PPCFunc* function_;
  std::vector<tol::u8> swap_;
};

}  // namespace

namespace crt {

void qsort(u32 base, u32 count, u32 size, u32 compare) {
  if (count < 2 || size == 0 || u64{count} * size > u64{0x100000000ull} - base) {
    return;
  }
  Sorter(base, size, compare).Sort(0, count - 1);
}

}  // namespace crt
