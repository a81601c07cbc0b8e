#include "port/game/core/memory/block_heap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <vector>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/block_visitor.h"
#include "port/game/core/memory/heap_index_slots.h"
#include "port/game/core/memory/heap_links.h"
#include "port/game/core/memory/serial_word.h"

namespace {

constexpr u32 kDescriptorSize = sizeof(BlockHeapDescriptor);
constexpr u32 kMinimumFirstFitSize = 4;

BlockHeapDescriptor& D(u32 descriptor) { return *Translate<BlockHeapDescriptor>(descriptor); }

using Links = HeapLinks<BlockHeapDescriptor>;
using Place = FirstFitIndex::Place;
using Entry = FirstFitIndex::Entry;

}  // namespace

inline bool BlockHeap::IsDescriptor(u32 descriptor) const {
  // Most links are descriptors of the array: that test first, the
  // sentinel's address (worked out from the heap's place) only after.
  const u32 offset = descriptor - descriptorArray;
  if (u64{offset} < u64{descriptorCapacity} * kDescriptorSize && offset % kDescriptorSize == 0) [[likely]] {
    return true;
  }
  return descriptor == SentinelAddress();
}

inline bool BlockHeap::InAddressTree(u32 descriptor) const {
  return D(descriptor).treeParent != 0 || addressTreeRoot == descriptor;
}

inline TreeNodeRange BlockHeap::TreeRange() const { return {descriptorArray, descriptorCapacity, kDescriptorSize}; }

inline bool BlockHeap::LinksSound(u32 d) const {
  const BlockHeapDescriptor& desc = D(d);
  if (!Followable(desc.next) || !Followable(desc.prev)) {
    return false;
  }
  return desc.freeSize == 0 || (Followable(desc.nextFree) && Followable(desc.prevFree));
}

// --- free-list index --------------------------------------------------------
//
// A host copy of the heap's free list: each free stretch's address and free
// size with its descriptor, in the list's (address) order, kept in step by
// the heap's own operations. The first fit is then found in the copy
// instead of by walking the descriptors through guest memory; the stretch
// chosen is the walk's. Each use checks the guest words it relies on (the
// list's ends, the chosen descriptor's fields and links) and, when they
// disagree, reads the copy back from the guest list; a list that cannot be
// read back whole leaves the heap to the walk.

namespace block_heap_detail {

// The allocated blocks' descriptors by block address, open addressed: a
// free finds its descriptor here rather than by descending the address
// tree, and each answer is checked against the descriptor's own words.
class BlockAddresses {
 public:
  void Clear() { std::fill(slots_.begin(), slots_.end(), Slot{}); }
  u32 Find(u32 address) const {
    for (u32 i = Home(address);; i = (i + 1) & kMask) {
      if (slots_[i].descriptor == 0 || slots_[i].address == address) {
        return slots_[i].descriptor;
      }
    }
  }
  void Put(u32 address, u32 descriptor) {
    u32 i = Home(address);
    while (slots_[i].descriptor != 0 && slots_[i].address != address) {
      i = (i + 1) & kMask;
    }
    slots_[i] = {address, descriptor};
  }
  void Drop(u32 address) {
    u32 i = Home(address);
    while (slots_[i].address != address || slots_[i].descriptor == 0) {
      if (slots_[i].descriptor == 0) {
        return;
      }
      i = (i + 1) & kMask;
    }
    // Later entries of the run move back over the hole, so that every
    // search still meets its entry before an empty slot.
    for (u32 j = (i + 1) & kMask; slots_[j].descriptor != 0; j = (j + 1) & kMask) {
      const u32 home = Home(slots_[j].address);
      if (((j - home) & kMask) >= ((j - i) & kMask)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
  }

 private:
  // Twice the most blocks a heap can hold, at the least.
  static constexpr u32 kSlots = 4 * BlockHeap::kDescriptorCount;
  static constexpr u32 kMask = kSlots - 1;
  static_assert((kSlots & kMask) == 0);
  struct Slot {
    u32 address = 0;
    u32 descriptor = 0;  // 0 while the slot is empty
  };
  static u32 Home(u32 address) { return (address * 0x9E3779B1u) >> (32 - std::countr_zero(kSlots)); }
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

struct FreeIndex {
  explicit FreeIndex(u32 heap_address) : heap(heap_address) {}
  const u32 heap;
  bool valid = false;
  u64 space = 0;            // the address space the copy was read in
  FirstFitIndex stretches;  // key: stretch address, size: free size, item: descriptor
  BlockAddresses blocks;    // the descriptors in the address tree
};

}  // namespace block_heap_detail

namespace {

using block_heap_detail::FreeIndex;

std::atomic<u64> g_read_backs{0};
HeapIndexSlots<FreeIndex> g_indices;
const tol::StateResetRegistrar g_reset_indices("block heap free-list indices", [] { g_indices.Drop(); });

// The descriptor before and after a place of the copy, the sentinel at
// either end.
u32 ItemBefore(const FirstFitIndex& f, Place p, u32 sentinel) {
  return f.IsFirst(p) ? sentinel : f.At(f.Previous(p)).item;
}
u32 ItemAt(const FirstFitIndex& f, Place p, u32 sentinel) { return f.IsEnd(p) ? sentinel : f.At(p).item; }

}  // namespace

u64 block_heap_detail::IndexReadBacks() { return g_read_backs.load(std::memory_order_relaxed); }

inline FreeIndex* BlockHeap::UsableIndex() {
  // The check every call makes, inline; the read-back stays out of line.
  FreeIndex* index = g_indices.Find(tol::memory::HostToGuest(this));
  if (index != nullptr) [[likely]] {
    const u32 s = SentinelAddress();
    const FirstFitIndex& f = index->stretches;
    if (index->valid && index->space == tol::memory::SpaceSerial() &&
        sentinel.nextFree == (f.empty() ? s : f.At(f.Begin()).item) &&
        sentinel.prevFree == (f.empty() ? s : f.Last().item)) [[likely]] {
      return index;
    }
  }
  return ReadIndexBack();
}

FreeIndex* BlockHeap::ReadIndexBack() {
  FreeIndex* index = g_indices.For(tol::memory::HostToGuest(this));
  if (index == nullptr) [[unlikely]] {
    return nullptr;
  }
  g_read_backs.fetch_add(1, std::memory_order_relaxed);
  index->valid = false;
  index->space = tol::memory::SpaceSerial();
  FirstFitIndex& f = index->stretches;
  f.Clear();
  // Read the guest list back with the bounds Validate keeps: linked both
  // ways, in ascending address order.
  const u32 s = SentinelAddress();
  u32 previous = s;
  u32 steps = 0;
  for (u32 d = sentinel.nextFree; d != s; d = D(d).nextFree) {
    if (++steps > ListSteps() || !IsDescriptor(d) || D(d).prevFree != previous ||
        (previous != s && D(d).address <= D(previous).address)) {
      f.Clear();
      return nullptr;
    }
    f.Append(EntryOf(d));
    previous = d;
  }
  if (sentinel.prevFree != previous) {
    f.Clear();
    return nullptr;
  }
  // The blocks: the descriptors of the address list that are in the tree.
  index->blocks.Clear();
  steps = 0;
  for (u32 d = sentinel.next; d != s; d = D(d).next) {
    if (++steps > ListSteps() || !IsDescriptor(d)) {
      f.Clear();
      return nullptr;
    }
    if (InAddressTree(d)) {
      index->blocks.Put(D(d).address, d);
    }
  }
  index->valid = true;
  return index;
}

void BlockHeap::ForgetIndex() {
  if (FreeIndex* index = g_indices.Find(tol::memory::HostToGuest(this))) {
    index->valid = false;
  }
}

Entry BlockHeap::EntryOf(u32 descriptor) const {
  const BlockHeapDescriptor& d = D(descriptor);
  return {d.address, d.freeSize, descriptor};
}

Place BlockHeap::ListedPlace(const FirstFitIndex& f, u32 descriptor) const {
  return ListedAt(f, f.LowerBound(D(descriptor).address), descriptor);
}

Place BlockHeap::ListedAt(const FirstFitIndex& f, Place p, u32 descriptor) const {
  const Entry e = EntryOf(descriptor);
  const u32 s = SentinelAddress();
  if (f.IsEnd(p) || f.At(p).item != descriptor || f.At(p).key != e.key || f.At(p).size != e.size ||
      D(descriptor).prevFree != ItemBefore(f, p, s) || D(descriptor).nextFree != ItemAt(f, f.Next(p), s)) {
    return f.End();
  }
  return p;
}

bool BlockHeap::FreeIndexAgrees() {
  FreeIndex* index = g_indices.Find(tol::memory::HostToGuest(this));
  if (index == nullptr || !index->valid) {
    return true;  // nothing kept: the next use reads the list back
  }
  const u32 s = SentinelAddress();
  u32 d = sentinel.nextFree;
  bool same = true;
  index->stretches.ForEach([&](const Entry& e) {
    if (d == s || !IsDescriptor(d) || e.item != d || e.key != D(d).address || e.size != D(d).freeSize) {
      same = false;
      return;
    }
    d = D(d).nextFree;
  });
  if (!same || d != s) {
    return false;
  }
  // Every block of the tree found by its address.
  u32 steps = 0;
  for (u32 b = sentinel.next; b != s && ++steps <= ListSteps(); b = D(b).next) {
    if (InAddressTree(b) && index->blocks.Find(D(b).address) != b) {
      return false;
    }
  }
  return true;
}

u32 BlockHeap::GetDescriptorArraySize() { return kDescriptorCount * kDescriptorSize; }

void BlockHeap::Initialise(u32 descriptors, u32 base) {
  ForgetIndex();
  descriptorArray = descriptors;
  regionBase = base;
  regionSize = kRegionSize;
  descriptorCapacity = kDescriptorCount;
  spareCount = kDescriptorCount - 1;
  spareDescriptors = descriptors + kDescriptorSize;
  for (u32 i = 1; i < kDescriptorCount; ++i) {
    u32 d = descriptors + i * kDescriptorSize;
    D(d).next = i + 1 < kDescriptorCount ? d + kDescriptorSize : 0;
  }
  u32 s = SentinelAddress();
  BlockHeapDescriptor& first = D(descriptors);
  first.next = s;
  first.prev = s;
  first.nextFree = s;
  first.prevFree = s;
  first.reserved0 = 0;
  first.serialWord = 0;
  first.usedSize = 0;
  first.address = base;
  first.freeSize = kRegionSize;
  // The heap tells allocated descriptors by their tree link, so the first
  // one starts unlinked whatever the array held before.
  first.treeHeight = 0;
  first.treeLeft = 0;
  first.treeRight = 0;
  first.treeParent = 0;
  sentinel.next = descriptors;
  sentinel.prev = descriptors;
  sentinel.nextFree = descriptors;
  sentinel.prevFree = descriptors;
  sentinel.serialWord = 0;
  sentinel.usedSize = 0;
  sentinel.address = 0;
  sentinel.freeSize = 0;
}

u32 BlockHeap::TakeDescriptor() {
  u32 top = spareDescriptors;
  if (top == 0) {
    return 0;
  }
  if (!GuestCheck(top != SentinelAddress() && IsDescriptor(top))) {
    return 0;
  }
  spareCount = spareCount - 1;
  spareDescriptors = D(top).next.value();
  return top;
}

void BlockHeap::ReleaseDescriptor(u32 descriptor) {
  D(descriptor).next = spareDescriptors.value();
  spareDescriptors = descriptor;
  spareCount = spareCount + 1;
}

u32 BlockHeap::FindDescriptor(u32 address) { return FindDescriptorIn(UsableIndex(), address); }

inline u32 BlockHeap::FindDescriptorIn(const FreeIndex* index, u32 address) {
  // The tree's answer, for a sound tree: the one linked descriptor with
  // the address.
  if (index != nullptr) [[likely]] {
    if (const u32 d = index->blocks.Find(address);
        d != 0 && d != SentinelAddress() && IsDescriptor(d) && D(d).address == address && InAddressTree(d)) {
      return d;
    }
  }
  return BlockHeapAddressTree::Find(tol::memory::HostToGuest(&addressTreeRoot), address, TreeRange());
}

u32 BlockHeap::FirstFreeNotBelow(u32 address) const {
  const u32 s = SentinelAddress();
  u32 d = sentinel.nextFree;
  for (u32 steps = 0; d != s; d = D(d).nextFree) {
    if (!GuestCheck(++steps <= ListSteps()) || !Followable(d)) {
      return 0;
    }
    if (D(d).address >= address) {
      break;
    }
  }
  return Followable(D(d).prevFree) ? d : 0;
}

BlockHeap::Fit BlockHeap::TryFirstFit(u32 d, u32 need, u32 alignment, u32* chosen) {
  BlockHeapDescriptor& desc = D(d);
  if (desc.freeSize < need) {
    return Fit::kNo;
  }
  const u64 mask = alignment - 1;
  const u64 start = u64{desc.address} + desc.usedSize;
  // An allocated block whose used part is empty still owns its address:
  // nothing new may start there.
  const u64 floor = start + (desc.usedSize == 0 && InAddressTree(d) ? 1 : 0);
  const u64 aligned = (floor + mask) & ~mask;
  const u64 gap = aligned - start;
  if (desc.usedSize == 0 && gap == 0) {
    *chosen = d;
    return Fit::kChosen;
  }
  if (desc.freeSize < gap + need) {
    return Fit::kNo;
  }
  if (!LinksSound(d)) {
    return Fit::kFail;
  }
  u32 n = TakeDescriptor();
  if (n == 0) {
    return Fit::kFail;  // no descriptor to split with: later stretches are not tried
  }
  Links::InsertAfter(d, n);
  if (gap == 0) {
    Links::ReplaceFree(d, n);
  } else {
    Links::InsertFreeAfter(d, n);
  }
  D(n).usedSize = 0;
  D(n).address = static_cast<u32>(aligned);
  D(n).freeSize = desc.freeSize - static_cast<u32>(gap);
  desc.freeSize = static_cast<u32>(gap);
  *chosen = n;
  return Fit::kChosen;
}

s32 BlockHeap::LinkBlock(u32 descriptor, bool by_neighbours) {
  const u32 root = tol::memory::HostToGuest(&addressTreeRoot);
  const IntrusiveTree tree(BlockHeapAddressTree::kLayout, TreeRange());
  if (by_neighbours) {
    // The descent from the root ends below the block's neighbour in
    // address order on one side: the tree holds every descriptor of the
    // address list but a first stretch of its own, so the list's
    // neighbours are the tree's. The one before takes it as its right
    // child when it has none, the one after as its left child otherwise.
    const u32 s = SentinelAddress();
    const u32 before = D(descriptor).prev;
    const u32 after = D(descriptor).next;
    const bool has_before = before != s && InAddressTree(before);
    const bool has_after = after != s && InAddressTree(after);
    TreeLink& link = tree.Link(descriptor);
    if (!InAddressTree(descriptor) && link.left == 0 && link.right == 0 &&
        (has_before || has_after || addressTreeRoot == 0)) {
      link.height = 0;
      if (!has_before && !has_after) {
        return tree.InsertAt(root, 0, root, descriptor);
      }
      if (has_before && tree.Link(before).right == 0 && D(before).address < D(descriptor).address) {
        return tree.InsertAt(root, before, before + BlockHeapAddressTree::kLayout.linkOffset + 8, descriptor);
      }
      if (has_after && tree.Link(after).left == 0 && D(after).address > D(descriptor).address) {
        return tree.InsertAt(root, after, after + BlockHeapAddressTree::kLayout.linkOffset + 4, descriptor);
      }
    }
  }
  return BlockHeapAddressTree::Insert(root, descriptor, TreeRange());
}

u32 BlockHeap::TakeFirstFit(u32 chosen, u32 need, u32 alignment, FreeIndex* index) {
  if (chosen == 0 || !LinksSound(chosen)) {
    return 0;
  }
  BlockHeapDescriptor& c = D(chosen);
  c.usedSize = need;
  c.freeSize = c.freeSize - need;
  c.serialWord = SerialWord::ForAllocation(alignment, false);
  if (c.freeSize == 0) {
    Links::UnlinkFree(chosen);
  }
  if (GuestCheck(LinkBlock(chosen, index != nullptr) == 1)) {
    if (index != nullptr) {
      index->blocks.Put(c.address, chosen);
    }
  } else if (index != nullptr) {
    index->valid = false;
  }
  return c.address;
}

u32 BlockHeap::AllocateFirstFit(u32 size, u32 alignment) {
  if (alignment == 0) {
    alignment = 1;  // no alignment
  }
  if (size > regionSize) {
    return 0;  // can never fit, and would wrap the fit arithmetic
  }
  FreeIndex* index = UsableIndex();
  if (index == nullptr) [[unlikely]] {
    return AllocateFirstFitWalking(size, alignment);
  }
  const u32 need = std::max(size, kMinimumFirstFitSize);
  const u32 s = SentinelAddress();
  FirstFitIndex& f = index->stretches;
  // The stretches the walk would pass are those whose free size is below
  // the request, and those too short for it once aligned: the copy skips
  // the first kind by its maxima and tests the rest as the walk does.
  for (Place p = f.FirstFit(need, f.Begin()); !f.IsEnd(p); p = f.FirstFit(need, f.Next(p))) {
    const u32 d = f.At(p).item;
    // The guest words this answer rests on, as the walk would find them.
    if (!IsDescriptor(d) || d == s || EntryOf(d).key != f.At(p).key || EntryOf(d).size != f.At(p).size ||
        D(d).prevFree != ItemBefore(f, p, s) || D(d).nextFree != ItemAt(f, f.Next(p), s)) [[unlikely]] {
      index->valid = false;
      return AllocateFirstFitWalking(size, alignment);
    }
    u32 chosen = 0;
    const Fit fit = TryFirstFit(d, need, alignment, &chosen);
    if (fit == Fit::kNo) {
      continue;
    }
    if (fit == Fit::kFail) {
      return 0;  // nothing was changed
    }
    const u32 address = TakeFirstFit(chosen, need, alignment, index);
    if (address == 0) {
      index->valid = false;  // a split made, its block not taken
      return 0;
    }
    // The stretch itself, or the stretch cut at the gap (or taken over
    // whole by the new descriptor) and the new descriptor after it.
    if (chosen == d) {
      if (D(d).freeSize == 0) {
        f.Erase(p);
      } else {
        f.Set(p, EntryOf(d));
      }
    } else if (D(d).freeSize == 0) {
      if (D(chosen).freeSize == 0) {
        f.Erase(p);
      } else {
        f.Set(p, EntryOf(chosen));
      }
    } else {
      f.Set(p, EntryOf(d));
      if (D(chosen).freeSize != 0) {
        f.Insert(f.Next(p), EntryOf(chosen));
      }
    }
    return address;
  }
  return 0;
}

u32 BlockHeap::AllocateFirstFitWalking(u32 size, u32 alignment) {
  ForgetIndex();
  if (alignment == 0) {
    alignment = 1;  // no alignment
  }
  if (size > regionSize) {
    return 0;  // can never fit, and would wrap the fit arithmetic
  }
  const u32 need = std::max(size, kMinimumFirstFitSize);
  const u32 s = SentinelAddress();
  u32 chosen = 0;
  u32 steps = 0;
  for (u32 d = sentinel.nextFree; d != s; d = D(d).nextFree) {
    if (!GuestCheck(++steps <= ListSteps()) || !Followable(d)) {
      return 0;
    }
    const Fit fit = TryFirstFit(d, need, alignment, &chosen);
    if (fit == Fit::kFail) {
      return 0;
    }
    if (fit == Fit::kChosen) {
      break;
    }
  }
  return TakeFirstFit(chosen, need, alignment, nullptr);
}

u32 BlockHeap::AllocateFirstFitWithMask(u32 size, u32 mask) { return AllocateFirstFit(size, mask + 1); }

u32 BlockHeap::AllocateFirstFitUnaligned(u32 size) { return AllocateFirstFit(size, 1); }

u32 BlockHeap::AllocateFromTop(u32 size, u32 alignment) {
  if (alignment == 0) {
    alignment = 1;
  }
  if (size > regionSize) {
    return 0;
  }
  // A zero-byte block still takes an address of its own, one that no
  // neighbouring block starts at.
  const u32 place = std::max(size, 1u);
  const u64 mask = alignment - 1;
  const u32 s = SentinelAddress();
  u32 steps = 0;
  for (u32 d = sentinel.prevFree; d != s; d = D(d).prevFree) {
    if (!GuestCheck(++steps <= ListSteps()) || !Followable(d)) {
      return 0;
    }
    BlockHeapDescriptor& desc = D(d);
    if (desc.freeSize < place) {
      continue;
    }
    const u64 start = u64{desc.address} + desc.usedSize;
    const u64 floor = start + (desc.usedSize == 0 && InAddressTree(d) ? 1 : 0);
    const u64 end = start + desc.freeSize;
    const u64 aligned = (end - place) & ~mask;
    if (aligned < floor) {
      continue;
    }
    if (!LinksSound(d)) {
      return 0;
    }
    // The copy's entry of the stretch, while the copy is in step.
    FreeIndex* index = UsableIndex();
    Place place{};
    if (index != nullptr) {
      place = ListedPlace(index->stretches, d);
      if (index->stretches.IsEnd(place)) {
        index->valid = false;
        index = nullptr;
      }
    }
    u32 n = TakeDescriptor();
    if (n == 0) {
      return 0;
    }
    desc.freeSize = static_cast<u32>(aligned - start);
    BlockHeapDescriptor& block = D(n);
    block.address = static_cast<u32>(aligned);
    block.usedSize = size;
    block.freeSize = static_cast<u32>(end - aligned - size);
    Links::InsertAfter(d, n);
    block.serialWord = SerialWord::ForAllocation(alignment, true);
    if (block.freeSize != 0) {
      Links::InsertFreeAfter(d, n);
    }
    if (desc.freeSize == 0) {
      Links::UnlinkFree(d);
    }
    if (index != nullptr) {
      // The block's tail follows the stretch's on the list, or takes its
      // place when the stretch has none left.
      FirstFitIndex& f = index->stretches;
      if (desc.freeSize != 0) {
        f.Set(place, EntryOf(d));
        if (block.freeSize != 0) {
          f.Insert(f.Next(place), EntryOf(n));
        }
      } else if (block.freeSize != 0) {
        f.Set(place, EntryOf(n));
      } else {
        f.Erase(place);
      }
    }
    if (GuestCheck(LinkBlock(n, index != nullptr) == 1)) {
      if (index != nullptr) {
        index->blocks.Put(block.address, n);
      }
    } else if (index != nullptr) {
      index->valid = false;
    }
    return block.address;
  }
  return 0;
}

u32 BlockHeap::AllocateFromTopWithMask(u32 size, u32 mask) { return AllocateFromTop(size, mask + 1); }

u32 BlockHeap::AllocateFromTopUnaligned(u32 size) { return AllocateFromTop(size, 1); }

void BlockHeap::Free(u32 address) {
  // The copy of the free list, while it is in step: the search only reads,
  // so the copy found for it serves the change too. `drop` gives it up.
  FreeIndex* index = UsableIndex();
  const u32 d = FindDescriptorIn(index, address);
  if (d == 0) {
    return;  // not the start of an allocated block: a second free, an inner or a foreign address
  }
  BlockHeapDescriptor& desc = D(d);
  const u32 s = SentinelAddress();
  if (!LinksSound(d) || !LinksSound(desc.prev)) {
    return;
  }
  const u32 p = desc.prev;
  BlockHeapDescriptor& prev = D(p);
  if (p != s && prev.freeSize != 0 && !GuestCheck((desc.freeSize != 0) == (prev.nextFree == d))) {
    return;  // the free list disagrees with the tails
  }
  auto drop = [&index] {
    if (index != nullptr) {
      index->valid = false;
      index = nullptr;
    }
  };
  BlockHeapAddressTree::Remove(tol::memory::HostToGuest(&addressTreeRoot), d, TreeRange());
  if (index != nullptr) {
    index->blocks.Drop(address);
  }
  desc.reserved1 = 0;

  if (p == s) {
    // The region's first stretch stays as a free stretch of its own.
    Place place{};
    if (index != nullptr) {
      FirstFitIndex& f = index->stretches;
      place = desc.freeSize == 0 ? f.Begin() : ListedPlace(f, d);
      if (desc.freeSize != 0 && f.IsEnd(place)) {
        drop();
      }
    }
    if (desc.freeSize == 0) {
      Links::InsertFreeAfter(s, d);
    }
    const bool listed = desc.freeSize != 0;
    desc.freeSize = desc.freeSize + desc.usedSize;
    desc.usedSize = 0;
    if (index != nullptr) {
      FirstFitIndex& f = index->stretches;
      if (listed) {
        f.Set(place, EntryOf(d));
      } else {
        f.Insert(place, EntryOf(d));
      }
    }
    return;
  }
  if (prev.freeSize != 0) {
    Place place{};
    if (index != nullptr) {
      FirstFitIndex& f = index->stretches;
      place = ListedPlace(f, p);
      // A listed tail of this block follows the previous stretch's entry.
      if (f.IsEnd(place) || (prev.nextFree == d && f.IsEnd(ListedAt(f, f.Next(place), d)))) {
        drop();
      }
    }
    const bool listed = prev.nextFree == d;
    Links::UnlinkAddress(d);
    if (listed) {
      Links::UnlinkFree(d);
    }
    prev.freeSize = prev.freeSize + desc.usedSize + desc.freeSize;
    ReleaseDescriptor(d);
    if (index != nullptr) {
      FirstFitIndex& f = index->stretches;
      f.Set(place, EntryOf(p));
      if (listed) {
        f.Erase(f.Next(place));
      }
    }
    return;
  }
  // The previous stretch is fully used: it takes this one as its tail and
  // joins the free list where this one's address belongs.
  u32 before;
  u32 after;
  // Where the previous stretch's entry goes in the copy, and whether it
  // takes this one's entry over.
  Place place{};
  bool takes_over = false;
  if (desc.freeSize != 0) {
    before = desc.prevFree;
    after = desc.nextFree;
    if (index != nullptr) {
      place = ListedPlace(index->stretches, d);
      takes_over = true;
      if (index->stretches.IsEnd(place)) {
        drop();
      }
    }
    Links::UnlinkFree(d);
  } else if (u32 n = desc.next; n != s && D(n).freeSize != 0) {
    before = D(n).prevFree;
    after = n;
    if (index != nullptr) {
      place = ListedPlace(index->stretches, n);
      if (index->stretches.IsEnd(place)) {
        drop();
      }
    }
  } else if (index != nullptr) {
    // The first free stretch above, from the copy rather than a walk.
    FirstFitIndex& f = index->stretches;
    place = f.LowerBound(desc.address);
    after = ItemAt(f, place, s);
    before = D(after).prevFree;
    if (before != ItemBefore(f, place, s) || (after != s && f.IsEnd(ListedPlace(f, after)))) {
      drop();
      after = FirstFreeNotBelow(desc.address);
      if (after == 0) {
        return;
      }
      before = D(after).prevFree;
    }
  } else {
    after = FirstFreeNotBelow(desc.address);
    if (after == 0) {
      return;
    }
    before = D(after).prevFree;
  }
  if (!Followable(before) || !Followable(after)) {
    drop();
    return;
  }
  prev.freeSize = desc.usedSize + desc.freeSize;
  Links::UnlinkAddress(d);
  Links::InsertFreeBetween(before, after, p);
  ReleaseDescriptor(d);
  if (index != nullptr) {
    FirstFitIndex& f = index->stretches;
    if (takes_over) {
      f.Set(place, EntryOf(p));
    } else {
      f.Insert(place, EntryOf(p));
    }
  }
}

void BlockHeap::LinkFreeDescriptor(u32 descriptor) {
  BlockHeapDescriptor& desc = D(descriptor);
  const u32 s = SentinelAddress();
  if (!Followable(desc.prev) || !Followable(desc.next)) {
    return;
  }
  const u32 p = desc.prev;
  if (p == s || D(p).freeSize != 0) {
    if (Followable(D(p).nextFree)) {
      Links::InsertFreeAfter(p, descriptor);
    }
    return;
  }
  u32 after = desc.next;
  if (after == s || D(after).freeSize == 0) {
    after = FirstFreeNotBelow(desc.address);
  } else if (!Followable(D(after).prevFree)) {
    after = 0;
  }
  if (after != 0) {
    Links::InsertFreeBetween(D(after).prevFree, after, descriptor);
  }
}

u32 BlockHeap::Resize(u32 address, u32 new_size) {
  const u32 d = FindDescriptor(address);
  if (d == 0 || !LinksSound(d)) {
    return 0;
  }
  BlockHeapDescriptor& desc = D(d);
  const u32 used = desc.usedSize;
  if (u64{used} + desc.freeSize >= new_size) {
    // The copy's entry of the block's tail, while the copy is in step.
    FreeIndex* index = UsableIndex();
    Place place{};
    const bool listed = desc.freeSize != 0;
    if (index != nullptr && listed) {
      place = ListedPlace(index->stretches, d);
      if (index->stretches.IsEnd(place)) {
        index->valid = false;
        index = nullptr;
      }
    }
    if (new_size > used) {
      desc.freeSize = desc.freeSize - (new_size - used);
      desc.usedSize = new_size;
      if (desc.freeSize == 0) {
        Links::UnlinkFree(d);
      }
      if (index != nullptr) {
        if (desc.freeSize == 0) {
          index->stretches.Erase(place);
        } else {
          index->stretches.Set(place, EntryOf(d));
        }
      }
      return address;
    }
    const u32 diff = used - new_size;
    if (diff != 0 && desc.freeSize == 0) {
      LinkFreeDescriptor(d);
    }
    desc.usedSize = new_size;
    desc.freeSize = desc.freeSize + diff;
    if (index != nullptr && diff != 0) {
      FirstFitIndex& f = index->stretches;
      const u32 s = SentinelAddress();
      if (listed) {
        f.Set(place, EntryOf(d));
      } else if (place = f.LowerBound(desc.address); desc.prevFree == ItemBefore(f, place, s) &&
                                                     desc.nextFree == ItemAt(f, place, s) &&
                                                     D(desc.prevFree).nextFree == d && D(desc.nextFree).prevFree == d) {
        f.Insert(place, EntryOf(d));
      } else {
        index->valid = false;  // the tail could not be linked where it belongs
      }
    }
    return address;
  }
  const u32 word = desc.serialWord;
  const u32 copy = std::min(used, new_size);
  const u32 alignment = SerialWord::Alignment(word);
  const u32 moved =
      SerialWord::FromTop(word) ? AllocateFromTop(new_size, alignment) : AllocateFirstFit(new_size, alignment);
  if (moved == 0) {
    // The block stays where it is, whole; the caller sees the failure.
    return 0;
  }
  tol::memory::Copy(moved, address, copy);
  Free(address);
  if (SerialWord::Marked(word)) {
    MarkBlock(moved);
  }
  return moved;
}

u32 BlockHeap::GetBlockSize(u32 address, be<u32>* size) {
  const u32 d = FindDescriptor(address);
  if (d == 0) {
    return 0;
  }
  if (size != nullptr) {
    *size = D(d).usedSize.value();
  }
  return 1;
}

u32 BlockHeap::Owns(u32 address) { return address - regionBase < regionSize ? 1 : 0; }

void BlockHeap::MarkBlock(u32 address) {
  if (u32 d = FindDescriptor(address)) {
    D(d).serialWord = D(d).serialWord | SerialWord::kMarked;
  }
}

u32 BlockHeap::GetLargestFreeBlock() {
  return Links::LargestFree(SentinelAddress(), &BlockHeapDescriptor::freeSize, ListSteps(),
                            [this](u32 d) { return Followable(d); });
}

template <typename Visit>
bool BlockHeap::WalkAddressList(Visit visit) const {
  return Links::Walk(
      SentinelAddress(), &BlockHeapDescriptor::next, ListSteps(), [this](u32 d) { return Followable(d); }, visit);
}

void BlockHeap::GetStatistics(HeapStatistics* statistics) {
  u32 count = 0;
  u32 free_bytes = 0;
  u32 largest = 0;
  u32 used_bytes = 0;
  u32 used_blocks = 0;
  WalkAddressList([&](u32, const BlockHeapDescriptor& desc) {
    ++count;
    if (desc.freeSize != 0) {
      free_bytes += desc.freeSize;
      largest = std::max<u32>(largest, desc.freeSize);
    }
    if (desc.usedSize != 0) {
      used_bytes += desc.usedSize;
      ++used_blocks;
    }
    return true;
  });
  if (statistics == nullptr) {
    return;
  }
  statistics->usedBytes = used_bytes;
  statistics->freeBytes = free_bytes;
  statistics->largestFree = largest;
  statistics->usedBlocks = used_blocks;
  statistics->availableCount = descriptorCapacity - count;
  statistics->totalCount = count;
}

namespace {

bool IsSerialCandidate(const BlockHeapDescriptor& desc, u32 lo, u32 hi) {
  u32 word = desc.serialWord;
  u32 serial = SerialWord::Serial(word);
  return !SerialWord::Marked(word) && desc.usedSize != 0 && lo <= serial && serial < hi;
}

}  // namespace

u32 BlockHeap::HasBlocksInSerialRange(u32 lo, u32 hi) {
  return AnyBlockOnWalk([this](auto visit) { return WalkAddressList(visit); },
                        [&](const BlockHeapDescriptor& desc) { return IsSerialCandidate(desc, lo, hi); });
}

u32 BlockHeap::ReportBlocksInSerialRange(u32 visitor, u32 lo, u32 hi) {
  BlockReportFrame frame;
  char line[kReportLineSize];
  return ReportBlocksOnWalk(
      [this](auto visit) { return WalkAddressList(visit); },
      [&](const BlockHeapDescriptor& desc) { return IsSerialCandidate(desc, lo, hi); },
      [&](u32 d, const BlockHeapDescriptor& desc) {
        return frame.Report(visitor, d, desc.address, SerialWord::Serial(desc.serialWord), desc.usedSize, true,
                            BlockReportLine(line, true, desc.address.value(), desc.usedSize.value())) != 0;
      });
}

u32 BlockHeap::WalkBlocks(u32 visitor) {
  BlockReportFrame frame;
  char line[kReportLineSize];
  return WalkAddressList([&](u32 d, const BlockHeapDescriptor& desc) {
    u32 serial = SerialWord::Serial(desc.serialWord);
    if (desc.usedSize != 0 &&
        frame.Report(visitor, d, desc.address, serial, desc.usedSize, true,
                     BlockReportLine(line, true, desc.address.value(), desc.usedSize.value())) == 0) {
      return false;
    }
    u32 tail = desc.address + desc.usedSize;
    if (desc.freeSize != 0 && frame.Report(visitor, d, tail, serial, desc.freeSize, false,
                                           BlockReportLine(line, false, tail, desc.freeSize.value())) == 0) {
      return false;
    }
    return true;
  })
             ? 1
             : 0;
}

u32 BlockHeap::Validate() {
  const u32 s = SentinelAddress();
  const u32 first = sentinel.next;
  if (!GuestCheck(first != s) || !Followable(first) || !Followable(sentinel.nextFree)) {
    return 0;
  }
  const u64 region_end = u64{regionBase} + regionSize;
  u32 previous = s;
  u32 expected_free = sentinel.nextFree;
  u32 previous_free = s;
  u64 extent_sum = 0;
  bool ok = WalkAddressList([&](u32 d, const BlockHeapDescriptor& desc) {
    const u64 extent = u64{desc.usedSize} + desc.freeSize;
    extent_sum += extent;
    if (!Followable(desc.next)) {
      return false;
    }
    if (desc.next == s) {
      if (!GuestCheck(desc.address + extent == u64{D(first).address} + regionSize)) {
        return false;
      }
    } else {
      const u32 n = D(desc.next).address;
      if (!GuestCheck(regionBase <= n && n <= region_end) || !GuestCheck(n >= desc.address) ||
          !GuestCheck(n - desc.address == extent)) {
        return false;
      }
    }
    if (!GuestCheck(desc.prev == previous)) {
      return false;
    }
    if (expected_free != s && !GuestCheck(D(expected_free).address >= desc.address)) {
      return false;
    }
    if (d == expected_free) {
      if (!GuestCheck(desc.freeSize != 0) || !GuestCheck(desc.prevFree == previous_free) ||
          !Followable(desc.nextFree)) {
        return false;
      }
      previous_free = d;
      expected_free = desc.nextFree;
    } else if (!GuestCheck(desc.freeSize == 0)) {
      return false;
    }
    previous = d;
    return true;
  });
  if (!ok) {
    return 0;
  }
  if (!GuestCheck(sentinel.prev == previous) || !GuestCheck(sentinel.prevFree == previous_free) ||
      !GuestCheck(extent_sum == regionSize)) {
    return 0;
  }
  return 1;
}

void BlockHeap::Dump() { DumpHeap(*this); }

u32 BlockHeap::UnsupportedOperation() {
  GuestCheck(false);
  return 0;
}
