#include "port/game/script/heap/small_heap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <emmintrin.h>
#define ORV_SMALL_HEAP_LANES 1
#endif

#include "kit/core/state_reset.h"

#include "port/game/core/memory/block_visitor.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/memory/heap_index_slots.h"
#include "port/generated/default/port_addresses.h"

namespace {

SmallHeapBlock& B(u32 block) { return *Translate<SmallHeapBlock>(block); }

// --- free-list index --------------------------------------------------------
//
// A host copy of a heap's free list: each free block's address and payload
// size, in the list's (address) order, kept in step by the heap's own
// operations. The first fit and the place of a freed block are then found
// in one contiguous array instead of by walking the list through guest
// memory; the answers are the walk's, block for block. Each use checks the
// guest words it relies on (the list's head, the chosen block's header and
// links) and, when they disagree, builds the copy anew from the guest list;
// a list that cannot be read back whole leaves the heap to the walk.

}  // namespace

namespace small_heap_detail {

struct FreeEntry {
  u32 block;
  u32 size;  // payload bytes: the next block minus the block minus the header
};

// The entries lie in the middle of their storage with room on both sides,
// so that an entry goes in or out by moving the shorter part beside it.
// Marks close both ends: before the first entry one naming the sentinel
// (the first entry's neighbour in the list), after the last one naming the
// sentinel with the largest size, which every request fits, so the
// first-fit search needs no bound. Entries past the end mark are read in
// whole groups and never used.
struct FreeIndex {
  static constexpr size_t kSpare = 16;  // entries readable past the end mark

  explicit FreeIndex(u32 heap_address) : heap(heap_address), storage(1024) {}
  const u32 heap;
  bool valid = false;
  u32 sentinel = 0;
  u32 regionBase = 0;
  size_t count = 0;
  size_t first = 1;  // where entry 0 lies in the storage
  std::vector<FreeEntry> storage;

  FreeEntry* Entries() { return storage.data() + first; }
  // Entry i's block; -1 and count name the sentinel.
  u32 Block(std::ptrdiff_t i) { return Entries()[i].block; }

  void Clear(u32 end) {
    sentinel = end;
    count = 0;
    first = storage.size() / 2;
    Seal();
  }
  void Seal() {
    Entries()[-1] = FreeEntry{sentinel, 0};
    Entries()[count] = FreeEntry{sentinel, ~0u};
  }
  void Append(u32 block, u32 size) {
    MakeRoom();
    Entries()[count] = FreeEntry{block, size};
    ++count;
    Entries()[count] = FreeEntry{sentinel, ~0u};
  }
  // Entry `at` becomes the given one; the entries on its shorter side, with
  // their mark, move one place outwards.
  void Insert(size_t at, FreeEntry entry) {
    MakeRoom();
    FreeEntry* e = Entries();
    if (at < count - at) {
      std::memmove(e - 2, e - 1, (at + 1) * sizeof(FreeEntry));
      --first;
      Entries()[at] = entry;
    } else {
      std::memmove(e + at + 1, e + at, (count - at + 1) * sizeof(FreeEntry));
      e[at] = entry;
    }
    ++count;
  }
  void Erase(size_t at) {
    FreeEntry* e = Entries();
    if (at < count - at) {
      std::memmove(e, e - 1, (at + 1) * sizeof(FreeEntry));
      ++first;
    } else {
      std::memmove(e + at, e + at + 1, (count - at) * sizeof(FreeEntry));
    }
    --count;
  }
  // At least one free place before the front mark and, after the end mark,
  // one more than the spare entries.
  void MakeRoom() {
    if (first < 2 || first + count + 2 + kSpare > storage.size()) [[unlikely]] {
      Recentre();
    }
  }
  [[gnu::noinline]] void Recentre() {
    const size_t used = count + 2;  // with the marks
    std::vector<FreeEntry> fresh(std::max(storage.size(), 4 * (used + kSpare)));
    const size_t at = (fresh.size() - used - kSpare) / 2;
    std::memcpy(fresh.data() + at, storage.data() + first - 1, used * sizeof(FreeEntry));
    storage.swap(fresh);
    first = at + 1;
  }
};

}  // namespace small_heap_detail

namespace {

using small_heap_detail::FreeEntry;
using small_heap_detail::FreeIndex;

std::atomic<u64> g_read_backs{0};
HeapIndexSlots<FreeIndex> g_indices;
const tol::StateResetRegistrar g_reset_indices("small heap free-list indices", [] { g_indices.Drop(); });

FreeIndex* FindIndex(u32 heap) { return g_indices.Find(heap); }
FreeIndex* IndexFor(u32 heap) { return g_indices.For(heap); }

}  // namespace

u64 small_heap_detail::IndexReadBacks() { return g_read_backs.load(std::memory_order_relaxed); }

namespace {

// The first entry at least `size` (8 or more) bytes long; the end mark
// when none is.
size_t FirstFit(FreeIndex& index, u32 size) {
  const FreeEntry* e = index.Entries();
#if ORV_SMALL_HEAP_LANES
  // Eight sizes a step, compared unsigned: both sides moved by 2^31 and
  // compared signed. A size fits when above size - 1, which cannot wrap.
  const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const __m128i below = _mm_set1_epi32(static_cast<int>((size - 1) ^ 0x80000000u));
  for (size_t i = 0;; i += 8) {
    const auto* words = reinterpret_cast<const __m128*>(e + i);
    // The odd words of two entry pairs are four sizes.
    const __m128i low = _mm_castps_si128(_mm_shuffle_ps(_mm_loadu_ps(reinterpret_cast<const float*>(words)),
                                                        _mm_loadu_ps(reinterpret_cast<const float*>(words + 1)),
                                                        _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i high = _mm_castps_si128(_mm_shuffle_ps(_mm_loadu_ps(reinterpret_cast<const float*>(words + 2)),
                                                         _mm_loadu_ps(reinterpret_cast<const float*>(words + 3)),
                                                         _MM_SHUFFLE(3, 1, 3, 1)));
    const unsigned fits =
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_xor_si128(low, bias), below)))) |
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_xor_si128(high, bias), below))))
            << 4;
    if (fits != 0) {
      return i + static_cast<size_t>(std::countr_zero(fits));
    }
  }
#else
  size_t i = 0;
  while (e[i].size < size) {
    ++i;
  }
  return i;
#endif
}

#if ORV_SMALL_HEAP_LANES
constexpr size_t kSteppedEntries = 127;

// The place of `block` in a list of at most 127 entries, in two steps of
// fixed length: seven probes split the entries with the end mark into
// eight runs of at most 16, then the run the block falls in is counted.
size_t PlaceInShortList(const FreeEntry* e, size_t n, u32 block) {
  const size_t run = n / 8 + 1;
  size_t c = 0;
  for (size_t k = 1; k < 8; ++k) {
    const size_t probe = std::min(k * run - 1, n);  // the end mark lies above every block
    c += e[probe].block < block ? 1 : 0;
  }
  const size_t start = c * run;
  const size_t length = std::min(start + run - 1, n) - start;
  const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const __m128i target = _mm_set1_epi32(static_cast<int>(block ^ 0x80000000u));
  // Entry i + j of the run counts when below the block and j < length.
  const __m128i limit = _mm_set1_epi32(static_cast<int>(length));
  const auto below4 = [e, start, bias, target, limit](size_t i, __m128i lanes) {
    const auto* words = reinterpret_cast<const float*>(e + start + i);
    const __m128i blocks = _mm_xor_si128(
        _mm_castps_si128(_mm_shuffle_ps(_mm_loadu_ps(words), _mm_loadu_ps(words + 4), _MM_SHUFFLE(2, 0, 2, 0))), bias);
    return _mm_and_si128(_mm_cmpgt_epi32(limit, lanes), _mm_cmpgt_epi32(target, blocks));  // all ones where counted
  };
  __m128i below =
      _mm_add_epi32(_mm_add_epi32(below4(0, _mm_set_epi32(3, 2, 1, 0)), below4(4, _mm_set_epi32(7, 6, 5, 4))),
                    _mm_add_epi32(below4(8, _mm_set_epi32(11, 10, 9, 8)), below4(12, _mm_set_epi32(15, 14, 13, 12))));
  below = _mm_sub_epi32(_mm_setzero_si128(), below);
  below = _mm_add_epi32(below, _mm_shuffle_epi32(below, _MM_SHUFFLE(1, 0, 3, 2)));
  below = _mm_add_epi32(below, _mm_shuffle_epi32(below, _MM_SHUFFLE(2, 3, 0, 1)));
  return start + static_cast<size_t>(_mm_cvtsi128_si32(below));
}
#endif

constexpr std::string_view kUsedLine = "used {:08X} {:>9} bytes";
constexpr std::string_view kFreeLine = "free {:08X} {:>9} bytes";
constexpr std::string_view kWalkLabel = "SmallHeap";

const GuestClassTable<7> kSmallHeapClassTable(
    "SmallHeap class table", {GUEST_CLASS_ENTRY(SmallHeap::Contains), GUEST_CLASS_ENTRY(SmallHeap::GetLargestFreeSize),
                              GUEST_CLASS_ENTRY(SmallHeap::EmptyOperation), GUEST_CLASS_ENTRY(SmallHeap::GetStatistics),
                              GUEST_CLASS_ENTRY(SmallHeap::Report), GUEST_CLASS_ENTRY(SmallHeap::Init),
                              GUEST_CLASS_ENTRY(SmallHeap::UnsupportedOperation)});

// The small-block allocator's heap takes the image's table; built there,
// with the same operations, when no image brought one.
const GuestClassTable<7> kSmallBlockHeapClassTable(
    kSmallHeapClassTableAddress, {GUEST_CLASS_ADDRESS(0x823C9620, "SmallHeap::Contains"),
                                  GUEST_CLASS_ADDRESS(0x823C9718, "SmallHeap::GetLargestFreeSize"),
                                  GUEST_CLASS_ADDRESS(0x823C9648, "SmallHeap::EmptyOperation"),
                                  GUEST_CLASS_ADDRESS(0x823C9758, "SmallHeap::GetStatistics"),
                                  GUEST_CLASS_ADDRESS(orv::addr::kSmallHeapReport, "SmallHeap::Report"),
                                  GUEST_CLASS_ADDRESS(0x823C9CC0, "SmallHeap::Init"),
                                  GUEST_CLASS_ADDRESS(0x823C9610, "SmallHeap::UnsupportedOperation")});

// The walk's label, a constant text in guest memory.
struct WalkLabelText {
  char text[16];
};
constexpr WalkLabelText MakeWalkLabel() {
  WalkLabelText t{};
  for (size_t i = 0; i < kWalkLabel.size(); ++i) {
    t.text[i] = kWalkLabel[i];
  }
  return t;
}
const GuestGlobal<WalkLabelText> g_walk_label("SmallHeap walk label", MakeWalkLabel());

}  // namespace

// --- block header ---------------------------------------------------------

// guest 0x823C96E0
u32 SmallHeapBlock::GetNext() { return next; }
// guest 0x823C96A0
void SmallHeapBlock::SetNext(u32 block) { next = block; }
// guest 0x823C96C8
void SmallHeapBlock::SetNextCopy(u32 block) { next = block; }
// guest 0x823C96D0
u32 SmallHeapBlock::GetPrev() { return prevAndFree & ~kFreeFlag; }
// guest 0x823C9688
void SmallHeapBlock::SetPrev(u32 block) { prevAndFree = block | (prevAndFree & kFreeFlag); }
// guest 0x823C96A8
void SmallHeapBlock::SetPrevAndFree(u32 block, u8 free) { prevAndFree = free != 0 ? block | kFreeFlag : block; }
// guest 0x823C9708
u32 SmallHeapBlock::IsFree() { return prevAndFree & kFreeFlag; }
// guest 0x823C96E8
void SmallHeapBlock::MarkFree() { prevAndFree = prevAndFree | kFreeFlag; }
// guest 0x823C9650
void SmallHeapBlock::MarkUsed() { prevAndFree = prevAndFree & ~kFreeFlag; }
// guest 0x823C9660
void SmallHeapBlock::Unlink() {
  B(prevFree).nextFree = nextFree.value();
  B(nextFree).prevFree = prevFree.value();
  MarkUsed();
}
// guest 0x823C96F8
u32 SmallHeapBlock::GetPayloadSize() { return next - address() - kSmallHeapHeaderSize; }

GUEST_FUNCTION(0x823C96E0, SmallHeapBlock::GetNext);
GUEST_FUNCTION(0x823C96A0, SmallHeapBlock::SetNext);
GUEST_FUNCTION(0x823C96C8, SmallHeapBlock::SetNextCopy);
GUEST_FUNCTION(0x823C96D0, SmallHeapBlock::GetPrev);
GUEST_FUNCTION(0x823C9688, SmallHeapBlock::SetPrev);
GUEST_FUNCTION(0x823C96A8, SmallHeapBlock::SetPrevAndFree);
GUEST_FUNCTION(0x823C9708, SmallHeapBlock::IsFree);
GUEST_FUNCTION(0x823C96E8, SmallHeapBlock::MarkFree);
GUEST_FUNCTION(0x823C9650, SmallHeapBlock::MarkUsed);
GUEST_FUNCTION(0x823C9660, SmallHeapBlock::Unlink);
GUEST_FUNCTION(0x823C96F8, SmallHeapBlock::GetPayloadSize);

// --- heap -------------------------------------------------------------------

bool SmallHeap::IsBlockAddress(u32 block) const {
  return block == sentinel || (block >= FirstBlock() && block < sentinel && (block & 7u) == 0);
}

inline FreeIndex* SmallHeap::UsableIndex() {
  // The check every call makes, inline; the read-back stays out of line.
  FreeIndex* index = FindIndex(address());
  if (index != nullptr) [[likely]] {
    const u32 end = sentinel;
    if (index->valid && index->sentinel == end && index->regionBase == regionBase && B(end).nextFree == index->Block(0))
        [[likely]] {
      return index;
    }
  }
  return ReadIndexBack();
}

FreeIndex* SmallHeap::ReadIndexBack() {
  FreeIndex* index = IndexFor(address());
  if (index == nullptr) [[unlikely]] {
    return nullptr;
  }
  const u32 end = sentinel;
  // Read the guest list back, with the bounds Validate keeps.
  g_read_backs.fetch_add(1, std::memory_order_relaxed);
  index->valid = false;
  index->regionBase = regionBase;
  index->Clear(end);
  if (!IsBlockAddress(end)) {
    return nullptr;
  }
  const u32 limit = regionSize / kSmallHeapHeaderSize + 1;
  u32 previous = end;
  for (u32 block = B(end).nextFree; block != end; block = B(block).nextFree) {
    if (index->count >= limit || !IsBlockAddress(block) || (previous != end && block <= previous) ||
        B(block).prevFree != previous || B(block).IsFree() == 0) {
      index->Clear(end);
      return nullptr;
    }
    index->Append(block, B(block).next - block - kSmallHeapHeaderSize);
    previous = block;
  }
  if (B(end).prevFree != previous) {
    index->Clear(end);
    return nullptr;
  }
  index->valid = true;
  return index;
}

void SmallHeap::ForgetIndex() {
  if (FreeIndex* index = FindIndex(address())) {
    index->valid = false;
  }
}

void SmallHeap::LayOut(u32 base, u32 length) {
  ForgetIndex();
  u32 first = (base + 7u) & ~7u;
  u32 end = (base + length - 16u) & ~7u;
  regionBase = base;
  sentinel = end;
  SmallHeapBlock& e = B(end);
  e.next = first;
  e.prevAndFree = first;
  e.nextFree = first;
  e.prevFree = first;
  SmallHeapBlock& s = B(first);
  s.next = end;
  s.prevAndFree = end | SmallHeapBlock::kFreeFlag;
  s.nextFree = end;
  s.prevFree = end;
  regionSize = end - first;
}

// guest 0x823C9B58
u32 SmallHeap::Alloc(u32 size) {
  // Rounding must not wrap a huge request round to a small block.
  if (size > 0xFFFFFFF8u) {
    return 0;
  }
  FreeIndex* index = UsableIndex();
  if (index == nullptr) [[unlikely]] {
    return AllocWalking(size);
  }
  size = size == 0 ? kSmallHeapMinimumPayload : (size + 7u) & ~7u;
  const size_t i = FirstFit(*index, size);
  if (i == index->count) {
    return 0;
  }
  FreeEntry* const entries = index->Entries();
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i);
  const u32 block = entries[at].block;
  SmallHeapBlock& b = B(block);
  const u32 following = b.next;
  const u32 prev_free = b.prevFree;
  const u32 next_free = b.nextFree;
  // The guest words this answer rests on, as the walk would have found them.
  if (following - block - kSmallHeapHeaderSize != entries[at].size || b.IsFree() == 0 ||
      prev_free != entries[at - 1].block || next_free != entries[at + 1].block) [[unlikely]] {
    index->valid = false;
    return AllocWalking(size);
  }
  const s32 remainder = static_cast<s32>(following - (block + kSmallHeapHeaderSize + size));
  if (remainder <= kSmallHeapSplitThreshold) {
    // The block's unlinking, with the links just read.
    B(prev_free).nextFree = next_free;
    B(next_free).prevFree = prev_free;
    b.MarkUsed();
    index->Erase(i);
  } else {
    const u32 rest = block + kSmallHeapHeaderSize + size;
    SmallHeapBlock& r = B(rest);
    r.next = following;
    B(following).SetPrev(rest);
    r.prevAndFree = block | SmallHeapBlock::kFreeFlag;
    b.next = rest;
    r.nextFree = next_free;
    r.prevFree = prev_free;
    B(prev_free).nextFree = rest;
    B(next_free).prevFree = rest;
    b.MarkUsed();
    entries[at] = FreeEntry{rest, following - rest - kSmallHeapHeaderSize};
  }
  return block + kSmallHeapHeaderSize;
}
GUEST_FUNCTION(0x823C9B58, SmallHeap::Alloc);

u32 SmallHeap::AllocWalking(u32 size) {
  ForgetIndex();
  // Rounding must not wrap a huge request round to a small block.
  if (size > 0xFFFFFFF8u) {
    return 0;
  }
  // Every block holds at least the two free-list words, so that freeing it
  // later cannot write them over the next block's header.
  size = size == 0 ? kSmallHeapMinimumPayload : (size + 7u) & ~7u;
  u32 end = sentinel;
  u32 block = B(end).nextFree;
  while (block != end) {
    SmallHeapBlock& b = B(block);
    u32 following = b.next;
    if (following - block - kSmallHeapHeaderSize >= size) {
      s32 remainder = static_cast<s32>(following - (block + kSmallHeapHeaderSize + size));
      if (remainder <= kSmallHeapSplitThreshold) {
        b.Unlink();
      } else {
        // Read the links first: for a request of 0 the new block's header
        // lies over them.
        u32 next_free = b.nextFree;
        u32 prev_free = b.prevFree;
        u32 rest = block + kSmallHeapHeaderSize + size;
        SmallHeapBlock& n = B(rest);
        n.next = following;
        B(following).SetPrev(rest);
        n.prevAndFree = block | SmallHeapBlock::kFreeFlag;
        b.next = rest;
        n.nextFree = next_free;
        n.prevFree = prev_free;
        B(prev_free).nextFree = rest;
        B(next_free).prevFree = rest;
        b.MarkUsed();
      }
      return block + kSmallHeapHeaderSize;
    }
    block = b.nextFree;
  }
  return 0;
}

// guest 0x823C9A28
void SmallHeap::Free(u32 payload) {
  if (payload == 0) {
    return;
  }
  FreeIndex* index = UsableIndex();
  if (index == nullptr) [[unlikely]] {
    FreeWalking(payload);
    return;
  }
  u32 block = payload - kSmallHeapHeaderSize;
  // A stray or repeated free would tear both chains apart: refuse it.
  if (!GuestCheck(block != sentinel && IsBlockAddress(block)) || !GuestCheck(B(block).IsFree() == 0)) {
    return;
  }
  FreeEntry* const entries = index->Entries();
  const size_t n = index->count;
  // Where the block falls in the list: before the first free block above it.
  // By selection, not branches: which part a freed block falls in is a coin
  // toss. Three probes a step, which do not wait for one another, quarter
  // the range; the chain of dependent loads is half as long as halving's.
  const FreeEntry* const e = entries;
  size_t at = 0;
  size_t count = n;
#if ORV_SMALL_HEAP_LANES
  // The usual short list in two steps whose length does not depend on
  // where the block falls.
  if (n <= kSteppedEntries) {
    at = PlaceInShortList(e, n, block);
    count = 0;
  }
#endif
  while (count >= 3) {
    const size_t q1 = count / 4;
    const size_t q2 = count / 2;
    const size_t q3 = count * 3 / 4;
    const size_t b1 = -static_cast<size_t>(e[at + q1].block < block);  // all ones or zero
    const size_t b2 = -static_cast<size_t>(e[at + q2].block < block);
    const size_t b3 = -static_cast<size_t>(e[at + q3].block < block);
    // The list ascends, so a probe below the block has every earlier one
    // below it too: the block lies after the last such probe and before
    // the next.
    const size_t low = ((q1 + 1) & b1) + ((q2 - q1) & b2) + ((q3 - q2) & b3);
    const size_t high = q1 + ((q2 - q1) & b1) + ((q3 - q2) & b2) + ((count - q3) & b3);
    at += low;
    count = high - low;
  }
  // Halving the last two or fewer.
  for (; count > 0;) {
    const size_t half = count / 2;
    const size_t above = -static_cast<size_t>(entries[at + half].block < block);  // all ones or zero
    at += (half + 1) & above;
    count = half + ((count - 2 * half - 1) & above);
  }
  SmallHeapBlock& b = B(block);
  const u32 x = b.next;
  const u32 p = b.GetPrev();
  const u32 merge = (B(x).IsFree() ? 1u : 0u) | (B(p).IsFree() ? 2u : 0u);
  const u32 after = entries[at].block;
  const u32 before = entries[static_cast<std::ptrdiff_t>(at) - 1].block;
  // A free neighbour is the list's entry beside the block's place, and the
  // two entries there are linked to each other in the guest list.
  const bool consistent = B(after).prevFree == before && B(before).nextFree == after &&
                          ((merge & 1u) == 0 || (at < n && x == after)) &&
                          ((merge & 2u) == 0 || (at > 0 && p == before));
  if (!consistent) [[unlikely]] {
    index->valid = false;
    FreeWalking(payload);
    return;
  }
  switch (merge) {
    case 0:
      b.nextFree = after;
      b.prevFree = before;
      B(before).nextFree = block;
      B(after).prevFree = block;
      b.MarkFree();
      index->Insert(at, FreeEntry{block, x - block - kSmallHeapHeaderSize});
      break;
    case 1: {
      SmallHeapBlock& xb = B(x);
      b.nextFree = xb.nextFree.value();
      b.prevFree = xb.prevFree.value();
      B(b.prevFree).nextFree = block;
      B(b.nextFree).prevFree = block;
      b.next = xb.next.value();
      B(b.next).SetPrev(block);
      b.MarkFree();
      entries[at] = FreeEntry{block, b.next - block - kSmallHeapHeaderSize};
      break;
    }
    case 2:
      B(p).next = x;
      B(x).SetPrev(p);
      entries[at - 1].size = x - p - kSmallHeapHeaderSize;
      break;
    default: {
      SmallHeapBlock& xb = B(x);
      u32 beyond = xb.next;
      B(p).next = beyond;
      B(beyond).SetPrev(p);
      B(xb.prevFree).nextFree = xb.nextFree.value();
      B(xb.nextFree).prevFree = xb.prevFree.value();
      entries[at - 1].size = beyond - p - kSmallHeapHeaderSize;
      index->Erase(at);
      break;
    }
  }
}
GUEST_FUNCTION(0x823C9A28, SmallHeap::Free);

void SmallHeap::FreeWalking(u32 payload) {
  ForgetIndex();
  if (payload == 0) {
    return;
  }
  u32 block = payload - kSmallHeapHeaderSize;
  // A stray or repeated free would tear both chains apart: refuse it.
  if (!GuestCheck(block != sentinel && IsBlockAddress(block)) || !GuestCheck(B(block).IsFree() == 0)) {
    return;
  }
  SmallHeapBlock& b = B(block);
  u32 x = b.next;
  u32 p = b.GetPrev();
  u32 merge = (B(x).IsFree() ? 1u : 0u) | (B(p).IsFree() ? 2u : 0u);
  switch (merge) {
    case 0: {
      u32 end = sentinel;
      u32 after = B(end).nextFree;
      while (after != end && after < block) {
        after = B(after).nextFree;
      }
      u32 before = B(after).prevFree;
      b.nextFree = after;
      b.prevFree = before;
      B(before).nextFree = block;
      B(after).prevFree = block;
      b.MarkFree();
      break;
    }
    case 1: {
      SmallHeapBlock& xb = B(x);
      b.nextFree = xb.nextFree.value();
      b.prevFree = xb.prevFree.value();
      B(b.prevFree).nextFree = block;
      B(b.nextFree).prevFree = block;
      b.next = xb.next.value();
      B(b.next).SetPrev(block);
      b.MarkFree();
      break;
    }
    case 2:
      B(p).next = x;
      B(x).SetPrev(p);
      break;
    default: {
      SmallHeapBlock& xb = B(x);
      u32 beyond = xb.next;
      B(p).next = beyond;
      B(beyond).SetPrev(p);
      B(xb.prevFree).nextFree = xb.nextFree.value();
      B(xb.nextFree).prevFree = xb.prevFree.value();
      break;
    }
  }
}

u32 SmallHeap::Validate() {
  u32 end = sentinel;
  if (!GuestCheck(end >= FirstBlock() && (end & 7u) == 0)) {
    return 0;
  }
  u32 expected_free = B(end).nextFree;
  u32 prev_free = end;
  u32 prev = end;
  u32 total = 0;
  // Every block is at least a header: a longer chain has a cycle.
  u32 limit = regionSize / kSmallHeapHeaderSize + 1;
  u32 block = B(end).next;
  for (u32 steps = 0; block != end; ++steps) {
    if (!GuestCheck(steps < limit) || !GuestCheck(block != end && IsBlockAddress(block))) {
      return 0;
    }
    SmallHeapBlock& b = B(block);
    u32 following = b.next;
    if (!GuestCheck(following > block && IsBlockAddress(following)) || !GuestCheck(b.GetPrev() == prev)) {
      return 0;
    }
    if (block == expected_free) {
      if (!GuestCheck(b.IsFree() != 0) || !GuestCheck(b.prevFree == prev_free)) {
        return 0;
      }
      prev_free = block;
      expected_free = b.nextFree;
      if (!GuestCheck(expected_free == end || (IsBlockAddress(expected_free) && expected_free > block))) {
        return 0;
      }
    } else if (!GuestCheck(b.IsFree() == 0) || !GuestCheck(expected_free == end || block < expected_free)) {
      return 0;
    }
    total += following - block;
    prev = block;
    block = following;
  }
  SmallHeapBlock& e = B(end);
  return GuestCheck(expected_free == end) && GuestCheck(e.GetPrev() == prev) && GuestCheck(e.IsFree() == 0) &&
                 GuestCheck(e.prevFree == prev_free) && GuestCheck(total == regionSize)
             ? 1
             : 0;
}

u32 SmallHeap::Walk(u32 visitor) {
  GuestStackFrame frame(sizeof(BlockReport) + kReportLineSize);
  u32 line = frame.address() + sizeof(BlockReport);
  u32 end = sentinel;
  u32 limit = regionSize / kSmallHeapHeaderSize + 1;
  u32 steps = 0;
  for (u32 block = B(end).next; block != end; block = B(block).next) {
    if (!GuestCheck(steps++ < limit && IsBlockAddress(block))) {
      return 0;
    }
    SmallHeapBlock& b = B(block);
    u32 size = b.GetPayloadSize();
    bool used = b.IsFree() == 0;
    char buffer[kReportLineSize];
    auto out = fmt::format_to_n(buffer, kReportLineSize - 1, fmt::runtime(used ? kUsedLine : kFreeLine), block, size);
    size_t n = static_cast<size_t>(out.out - buffer);
    buffer[n] = '\0';
    tol::memory::Write(line, buffer, static_cast<u32>(n + 1));
    BlockReport& report = *frame.as<BlockReport>();
    report = BlockReport{};
    report.block = block;
    report.address = block + kSmallHeapHeaderSize;
    report.size = size;
    report.isUsed = used ? 1 : 0;
    report.text = line;
    report.reserved[0] = g_walk_label.address();
    if (BlockVisitor::VisitBlock(visitor, frame.address()) == 0) {
      return 0;
    }
  }
  return 1;
}

void SmallHeap::ReportStatistics() {
  GuestStackFrame frame(sizeof(HeapStatistics) + sizeof(SmallHeapReport));
  u32 statistics = frame.address();
  u32 report = statistics + sizeof(HeapStatistics);
  tol::memory::Fill(statistics, 0, sizeof(HeapStatistics) + sizeof(SmallHeapReport));
  GuestVirtualCall(address(), small_heap_slot::kGetStatistics, statistics);
  SmallHeapReport& r = *Translate<SmallHeapReport>(report);
  r.label = g_walk_label.address();
  r.statistics = *Translate<HeapStatistics>(statistics);
  GuestVirtualCall(address(), small_heap_slot::kReport, report);
}

// guest 0x823C9CC0
void SmallHeap::Init() { LayOut(Load<u32>(kSmallBlockRegionWord), kSmallBlockRegionSize); }
GUEST_FUNCTION(0x823C9CC0, SmallHeap::Init);

// guest 0x823C9620
u32 SmallHeap::Contains(u32 address) { return address >= regionBase && address - regionBase < regionSize ? 1 : 0; }
GUEST_FUNCTION(0x823C9620, SmallHeap::Contains);

// guest 0x823C9718
u32 SmallHeap::GetLargestFreeSize() {
  u32 end = sentinel;
  u32 largest = 0;
  u32 limit = regionSize / kSmallHeapHeaderSize + 1;
  u32 steps = 0;
  for (u32 block = B(end).nextFree; block != end && steps < limit; block = B(block).nextFree, ++steps) {
    largest = std::max(largest, B(block).GetPayloadSize());
  }
  return largest;
}
GUEST_FUNCTION(0x823C9718, SmallHeap::GetLargestFreeSize);

// guest 0x823C9758
void SmallHeap::GetStatistics(HeapStatistics* statistics) {
  u32 used_sum = 0;
  u32 free_sum = 0;
  u32 largest = 0;
  u32 used_count = 0;
  u32 end = sentinel;
  u32 limit = regionSize / kSmallHeapHeaderSize + 1;
  u32 steps = 0;
  for (u32 block = B(end).next; block != end && steps < limit; block = B(block).next, ++steps) {
    SmallHeapBlock& b = B(block);
    u32 size = b.GetPayloadSize();
    if (b.IsFree()) {
      free_sum += size;
      largest = std::max(largest, size);
    } else {
      ++used_count;
      used_sum += size;
    }
  }
  statistics->usedBytes = used_sum;
  statistics->freeBytes = free_sum;
  statistics->largestFree = largest;
  statistics->usedBlocks = used_count;
  statistics->availableCount = 0;
  statistics->totalCount = used_count;
}
GUEST_FUNCTION(0x823C9758, SmallHeap::GetStatistics);

// guest 0x823C97F0
u32 SmallHeap::GetAllocationSize(u32 payload, be<u32>* size) {
  *size = B(payload - kSmallHeapHeaderSize).next - payload;
  return 1;
}
GUEST_FUNCTION(0x823C97F0, SmallHeap::GetAllocationSize);

void SmallHeap::Report(SmallHeapReport* report) {
  const HeapStatistics& s = report->statistics;
  std::string_view label;
  if (report->label != 0) {
    const char* text = Translate<const char>(report->label);
    label = std::string_view(text, strnlen(text, 64));
  }
  TOL_LOG_INFO(GetCoreLogCategory(), "{}: {} bytes in {} blocks used, {} bytes free, largest free {}", label,
               s.usedBytes, s.usedBlocks, s.freeBytes, s.largestFree);
}

GUEST_FUNCTION(orv::addr::kSmallHeapReport, SmallHeap::Report);

// guest 0x823C9610
u32 SmallHeap::UnsupportedOperation() {
  GuestCheck(false);
  return 0;
}
GUEST_FUNCTION(0x823C9610, SmallHeap::UnsupportedOperation);

// guest 0x823C9648
void SmallHeap::EmptyOperation() {}
GUEST_FUNCTION(0x823C9648, SmallHeap::EmptyOperation);

u32 SmallHeap::ClassTable() { return kSmallHeapClassTable.address(); }
u32 SmallHeap::SmallBlockClassTable() { return kSmallBlockHeapClassTable.address(); }
