/*
 * Carves one region of guest memory into blocks, each with its header directly before its data.
 * The headers hang on two circular lists that share a sentinel: one holds every block in address
 * order, the other the free blocks, also in address order. Allocation searches the free list from
 * either end and splits what it finds, while freeing joins a block with its free neighbours, so
 * two free blocks do not stay side by side. Resize builds on both. The heap must be initialised
 * before any other call, since the searches, walks and checks all start from the sentinel's links.
 */
#include "port/game/core/memory/inline_heap.h"

#include <algorithm>
#include <bit>

#include "port/game/core/memory/block_visitor.h"
#include "port/game/core/memory/heap_links.h"
#include "port/game/core/memory/serial_word.h"

namespace {

constexpr u32 kHeader = InlineHeap::kHeaderSize;

// Guest word with the region's base address. Initialise reads it once, so it has to be set before
// that call.
GuestGlobal<be<u32>> g_inline_heap_region_base("InlineHeapRegionBase");

InlineHeapHeader& H(u32 header) { return *Translate<InlineHeapHeader>(header); }

bool IsFree(u32 header) { return SerialWord::Free(H(header).serialWord); }

// Rounds up to a multiple of 32: 33 gives 64, and 0 stays 0. The topmost 31 values would wrap to
// 0, so callers compare the size with regionSize first.
u32 Round32(u32 size) { return (size + 31) & ~31u; }

using Links = HeapLinks<InlineHeapHeader>;

// A new header that no list holds yet.
void MakeHeader(u32 h, u32 serial_word, u32 size) {
  // The four links keep whatever the memory held, so the caller has to link the header before
  // anything walks over it.
  H(h).reserved0 = 0;
  H(h).reserved1 = 0;
  H(h).serialWord = serial_word;
  H(h).size = size;
}

std::string_view UsedLine(char (&buffer)[kReportLineSize], u32 address, u32 size, u32 serial) {
  return BlockReportLine(buffer, true, address, size, serial);
}

std::string_view FreeLine(char (&buffer)[kReportLineSize], u32 address, u32 size) {
  return BlockReportLine(buffer, false, address, size);
}

}  // namespace

GuestGlobal<be<u32>>& InlineHeapRegionBase() { return g_inline_heap_region_base; }

bool InlineHeap::IsHeader(u32 header) const {
  // The sentinel is a field of the heap, so it is accepted by address and skips the region tests.
  if (header == SentinelAddress()) {
    return true;
  }
  // The subtraction is unsigned: an address below the base wraps to a huge offset and fails.
  // Testing offset against regionSize first keeps the second subtraction from wrapping.
  u32 offset = header - regionBase;
  return header % kHeader == 0 && offset < regionSize && regionSize - offset >= kHeader;
}

bool InlineHeap::IsLiveBlock(u32 data) const {
  u32 h = data - kHeader;
  if (data < kHeader || h == SentinelAddress() || !IsHeader(h)) {
    return false;
  }
  const InlineHeapHeader& header = H(h);
  if (SerialWord::Free(header.serialWord)) {
    return false;
  }
  // FreeBlock zeroes `next` in a header it merges into the block before. That header's serial word
  // still reads as used, so this is what catches a second free of it.
  u32 next = header.next;
  u32 prev = header.prev;
  return next != 0 && IsHeader(next) && IsHeader(prev) && H(next).prev == h && H(prev).next == h;
}

void InlineHeap::Initialise() { InitialiseAt(InlineHeapRegionBase().get()); }

void InlineHeap::InitialiseAt(u32 base) {
  regionBase = base;
  regionSize = kRegionSize;
  const u32 first = (base + 31) & ~31u;
  const u32 s = SentinelAddress();
  InlineHeapHeader& h = H(first);
  h.next = s;
  h.prev = s;
  h.nextFree = s;
  h.prevFree = s;
  h.reserved0 = 0;
  // The whole region starts as one free block, less its own header.
  h.serialWord = SerialWord::kFree;
  h.size = kRegionSize - kHeader;
  sentinel.next = first;
  sentinel.prev = first;
  sentinel.nextFree = first;
  sentinel.prevFree = first;
  // A serial word of 0 reads as used, so a block at either end of the address list never tries to
  // merge with the sentinel.
  sentinel.serialWord = 0;
  sentinel.size = 0;
}

// Takes the free block with the lowest address that is large enough and uses its front. Returns
// the data address, or 0 when nothing fits or the list is broken.
u32 InlineHeap::AllocateFirstFitSmall(u32 size) {
  if (size > regionSize) {
    return 0;  // rounding would wrap, and it could never fit
  }
  const u32 size32 = Round32(size);
  const u32 s = SentinelAddress();
  u32 steps = 0;
  for (u32 h = sentinel.nextFree; h != s; h = H(h).nextFree) {
    if (!GuestCheck(++steps <= ListSteps()) || !Followable(h)) {
      return 0;
    }
    InlineHeapHeader& header = H(h);
    if (header.size < size32) {
      continue;
    }
    const u32 diff = header.size - size32;
    // A tail is split off only when it can hold more than a header. With 32-byte headers, a
    // request of 100 rounds to 128: a free block of 160 is handed out whole, one of 192 leaves a
    // free tail of 32 bytes.
    if (diff <= kHeader) {
      Links::UnlinkFree(h);  // the block keeps the few bytes over
    } else {
      const u32 t = h + kHeader + size32;
      MakeHeader(t, SerialWord::kFree, diff - kHeader);
      Links::InsertAfter(h, t);
      // The tail takes over the free-list place of the block it came from, which keeps address
      // order without a search.
      Links::ReplaceFree(h, t);
      header.size = size32;
    }
    // Resize reads the alignment and direction back from this word when it has to move the block.
    header.serialWord = SerialWord::ForAllocation(1, false);
    return h + kHeader;
  }
  return 0;
}

// Mirror of the first-fit search: it starts at the highest free block and cuts the request from
// its end.
u32 InlineHeap::AllocateFromTopSmall(u32 size) {
  if (size > regionSize) {
    return 0;
  }
  const u32 size32 = Round32(size);
  const u32 s = SentinelAddress();
  u32 steps = 0;
  for (u32 h = sentinel.prevFree; h != s; h = H(h).prevFree) {
    if (!GuestCheck(++steps <= ListSteps()) || !Followable(h)) {
      return 0;
    }
    InlineHeapHeader& header = H(h);
    if (header.size < size32) {
      continue;
    }
    const u32 diff = header.size - size32;
    u32 block = h;
    if (diff <= kHeader) {
      Links::UnlinkFree(h);
    } else {
      // The new block ends where the free one did; the free one keeps the front.
      block = h + diff;
      // With 32-byte headers, a free block of 256 and a request of 64 give diff 192: the new
      // header goes to h + 192 and the free block keeps 160 bytes. It also keeps its place on the
      // free list, so only the address list changes.
      MakeHeader(block, 0, size32);
      Links::InsertAfter(h, block);
      header.size = diff - kHeader;
    }
    H(block).serialWord = SerialWord::ForAllocation(1, true);
    return block + kHeader;
  }
  return 0;
}

// Expects a size already rounded to 32 and a power-of-two alignment. It first finds or makes a
// free block whose data starts on the boundary, then trims the tail as the small allocators do.
u32 InlineHeap::AllocateAligned(u32 size32, u32 alignment, bool from_top) {
  const u64 mask = alignment - 1;
  const u32 s = SentinelAddress();
  u32 steps = 0;
  u32 chosen = 0;
  for (u32 h = from_top ? sentinel.prevFree : sentinel.nextFree; h != s; h = from_top ? H(h).prevFree : H(h).nextFree) {
    if (!GuestCheck(++steps <= ListSteps()) || !Followable(h)) {
      return 0;
    }
    InlineHeapHeader& header = H(h);
    if (header.size < size32) {
      continue;
    }
    // The placement is worked out in 64 bits, so adding the mask or the size cannot wrap near the
    // top of the address space.
    const u64 data = u64{h} + kHeader;
    u64 candidate;
    if (from_top) {
      // From the top, the highest aligned start that still leaves size32 bytes is chosen; rounding
      // down may land before the data, and then the block is no use.
      candidate = (data + header.size - size32) & ~mask;
      if (candidate < data) {
        continue;
      }
    } else {
      candidate = (data + mask) & ~mask;
    }
    const u64 gap = candidate - data;
    if (gap == 0) {
      chosen = h;
      break;
    }
    if (header.size < gap + size32) {
      continue;
    }
    const u32 n = static_cast<u32>(candidate) - kHeader;
    if (gap < 2 * kHeader) {
      // Too small for a free block of its own: the header before grows
      // over the gap and the new header takes this one's place.
      const u32 p = header.prev;
      // Every neighbour is checked before the first write, so a broken link leaves both lists
      // untouched.
      if (!Followable(p) || !Followable(header.next) || !Followable(header.prevFree) || !Followable(header.nextFree)) {
        return 0;
      }
      InlineHeapHeader copy = header;
      H(n) = copy;
      H(n).size = copy.size - static_cast<u32>(gap);
      H(copy.prev).next = n;
      H(copy.next).prev = n;
      H(copy.prevFree).nextFree = n;
      H(copy.nextFree).prevFree = n;
      H(p).size = H(p).size + static_cast<u32>(gap);
    } else {
      // With 32-byte headers, data at 0x1020 and alignment 0x80 give candidate 0x1080 and gap
      // 0x60. The new header sits at 0x1060, and the front block stays free with 0x40 bytes.
      MakeHeader(n, SerialWord::kFree, header.size - static_cast<u32>(gap));
      Links::InsertAfter(h, n);
      Links::InsertFreeAfter(h, n);
      header.size = static_cast<u32>(gap) - kHeader;
    }
    chosen = n;
    break;
  }
  if (chosen == 0) {
    return 0;
  }
  InlineHeapHeader& c = H(chosen);
  const u32 diff = c.size - size32;
  if (diff <= kHeader) {
    Links::UnlinkFree(chosen);
  } else {
    const u32 t = chosen + kHeader + size32;
    MakeHeader(t, SerialWord::kFree, diff - kHeader);
    Links::InsertAfter(chosen, t);
    Links::ReplaceFree(chosen, t);
    c.size = size32;
  }
  c.serialWord = SerialWord::ForAllocation(alignment, from_top);
  return chosen + kHeader;
}

u32 InlineHeap::AllocateFirstFit(u32 size, u32 alignment) {
  // Headers lie on multiples of kHeader and data follows one header later, so smaller alignments
  // are met without any extra work.
  if (alignment <= kHeader) {
    return AllocateFirstFitSmall(size);
  }
  if (size > regionSize || alignment > regionSize) {
    return 0;
  }
  // An alignment that is not a power of two would make the placement
  // arithmetic run below the block; the next power of two serves it.
  return AllocateAligned(Round32(size), std::bit_ceil(alignment), false);
}

// A mask is the alignment less one: 63 asks for 64.
u32 InlineHeap::AllocateFirstFitWithMask(u32 size, u32 mask) { return AllocateFirstFit(size, mask + 1); }

u32 InlineHeap::AllocateFromTop(u32 size, u32 alignment) {
  if (alignment <= kHeader) {
    return AllocateFromTopSmall(size);
  }
  if (size > regionSize || alignment > regionSize) {
    return 0;
  }
  return AllocateAligned(Round32(size), std::bit_ceil(alignment), true);
}

u32 InlineHeap::AllocateFromTopWithMask(u32 size, u32 mask) { return AllocateFromTop(size, mask + 1); }

// Frees a block in one of four ways, depending on which address neighbours are free. Each merge
// also absorbs the header that disappears, so sizes and headers still add up to the region.
void InlineHeap::FreeBlock(u32 data) {
  // The heap used to trust its callers here; a block that is not live (a
  // second free above all) would corrupt both lists, so it is refused.
  if (!GuestCheck(IsLiveBlock(data))) {
    return;
  }
  const u32 h = data - kHeader;
  InlineHeapHeader& header = H(h);
  header.reserved1 = 0;
  const u32 n = header.next;
  const u32 p = header.prev;
  const bool next_free = IsFree(n);
  const bool prev_free = IsFree(p);
  if (!next_free && !prev_free) {
    u32 after = sentinel.nextFree;
    const u32 s = SentinelAddress();
    if (!Followable(after)) {
      return;
    }
    // Finds the first free header above h. If there is none, `after` ends as the sentinel, whose
    // prevFree is the last free block, so an empty list and an insertion at the end need no
    // special case.
    for (u32 steps = 0; after != s && after < h; after = H(after).nextFree) {
      if (!GuestCheck(++steps <= ListSteps()) || !Followable(H(after).nextFree)) {
        return;
      }
    }
    if (!Followable(H(after).prevFree)) {
      return;
    }
    Links::InsertFreeBetween(H(after).prevFree, after, h);
    header.serialWord = SerialWord::kFree;
  } else if (next_free && !prev_free) {
    const u32 following = H(n).next;
    // The block takes over the following block's free-list place; no free block lies between them,
    // so the order holds.
    Links::ReplaceFree(n, h);
    header.next = following;
    H(following).prev = h;
    header.size = header.size + H(n).size + kHeader;
    header.serialWord = SerialWord::kFree;
  } else if (!next_free) {
    // The block before is already on the free list and only grows, so the free links stay as they
    // are.
    H(p).next = n;
    H(n).prev = p;
    H(p).size = H(p).size + header.size + kHeader;
    header.next = 0;
  } else {
    const u32 following = H(n).next;
    Links::UnlinkFree(n);
    H(p).next = following;
    H(following).prev = p;
    // Two headers vanish here: with 32-byte headers, sizes 64, 32 and 96 become one free block of
    // 256.
    H(p).size = H(p).size + header.size + H(n).size + 2 * kHeader;
    header.next = 0;
  }
}

void InlineHeap::Free(u32 data) {
  if (data != 0) {
    FreeBlock(data);
  }
}

// Returns the block's address, possibly a new one, or 0 on failure, in which case the old block is
// still allocated. Null gives 0 and allocates nothing.
u32 InlineHeap::Resize(u32 data, u32 new_size) {
  if (data == 0) {
    return 0;
  }
  if (!GuestCheck(IsLiveBlock(data))) {
    return 0;
  }
  if (new_size > regionSize) {
    return 0;  // rounding would wrap; the block stays as it is
  }
  const u32 h = data - kHeader;
  InlineHeapHeader& header = H(h);
  const u32 size32 = Round32(new_size);
  const u32 cur = header.size;
  if (cur < size32) {
    const u32 n = header.next;
    // Growing in place is tried first; the free neighbour contributes its header as well as its
    // data.
    if (IsFree(n) && u64{cur} + H(n).size + kHeader >= size32) {
      const InlineHeapHeader next = H(n);
      if (!Followable(next.next) || !Followable(next.prevFree) || !Followable(next.nextFree)) {
        return 0;
      }
      // With 32-byte headers, growing 64 to 128 into a free neighbour of 128 leaves 96: a new free
      // header at data + 128 with 64 bytes. A leftover below two headers stays with the block.
      const u32 leftover = cur + next.size + kHeader - size32;
      if (leftover >= 2 * kHeader) {
        const u32 t = data + size32;
        MakeHeader(t, SerialWord::kFree, leftover - kHeader);
        H(t).reserved1 = next.reserved1.value();
        H(t).next = next.next.value();
        H(t).prev = h;
        H(next.next).prev = t;
        header.next = t;
        Links::InsertFreeBetween(next.prevFree, next.nextFree, t);
        header.size = size32;
      } else {
        Links::UnlinkFree(n);
        header.next = next.next.value();
        H(next.next).prev = h;
        header.size = cur + next.size + kHeader;
      }
      return data;
    }
    // Read before FreeBlock, which may overwrite the serial word; the mark is still needed
    // afterwards.
    const u32 word = header.serialWord;
    const u32 alignment = SerialWord::Alignment(word);
    const u32 moved =
        SerialWord::FromTop(word) ? AllocateFromTop(size32, alignment) : AllocateFirstFit(size32, alignment);
    if (moved == 0) {
      // The block stays where it is, whole; the caller sees the failure.
      return 0;
    }
    tol::memory::Copy(moved, data, std::min(cur, size32));
    FreeBlock(data);
    // The new block was given a fresh serial word, so the mark has to be carried over by hand.
    if (SerialWord::Marked(word)) {
      MarkBlock(moved);
    }
    return moved;
  }
  if (cur >= size32 + 2 * kHeader) {
    const u32 t = data + size32;
    // The tail is made as a used block (serial word 0) and linked in, so that FreeBlock accepts it
    // and merges it with a free block behind it.
    MakeHeader(t, 0, cur - size32 - kHeader);
    Links::InsertAfter(h, t);
    header.size = size32;
    FreeBlock(t + kHeader);
  }
  return data;
}

// Reports the size in the header, which can exceed what was requested because of rounding and
// unsplit tails. `data` must be a block's data address.
u32 InlineHeap::GetBlockSize(u32 data, be<u32>* size) {
  if (size != nullptr) {
    *size = H(data - kHeader).size.value();
  }
  return 1;
}

// One unsigned comparison covers both bounds, as addresses below the base wrap to large values.
// Header addresses count as owned too.
u32 InlineHeap::Owns(u32 address) { return address - regionBase < regionSize ? 1 : 0; }

// Marked blocks are left out of the serial-range queries below.
void InlineHeap::MarkBlock(u32 data) {
  if (data != 0) {
    InlineHeapHeader& header = H(data - kHeader);
    header.serialWord = header.serialWord | SerialWord::kMarked;
  }
}

u32 InlineHeap::GetLargestFreeBlock() {
  return Links::LargestFree(SentinelAddress(), &InlineHeapHeader::size, ListSteps(),
                            [this](u32 h) { return Followable(h); });
}

// The visitor must leave the current node linked, because the walk reads its `next` after the
// visit.
template <typename Visit>
bool InlineHeap::WalkAddressList(Visit visit) const {
  return Links::Walk(
      SentinelAddress(), &InlineHeapHeader::next, ListSteps(), [this](u32 h) { return Followable(h); }, visit);
}

void InlineHeap::GetStatistics(HeapStatistics* statistics) {
  u32 used_bytes = 0;
  u32 free_bytes = 0;
  u32 largest = 0;
  u32 used_blocks = 0;
  u32 free_blocks = 0;
  // The walk's result is not used: on a broken list the totals cover the blocks reached so far.
  // Byte counts leave out the headers.
  WalkAddressList([&](u32, const InlineHeapHeader& header) {
    if (SerialWord::Free(header.serialWord)) {
      ++free_blocks;
      free_bytes += header.size;
      largest = std::max<u32>(largest, header.size);
    } else {
      ++used_blocks;
      used_bytes += header.size;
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
  statistics->availableCount = free_blocks;
  statistics->totalCount = used_blocks + free_blocks;
}

namespace {

// The range is half open: lo 10 and hi 20 match serials 10 to 19.
bool IsSerialCandidate(const InlineHeapHeader& header, u32 lo, u32 hi) {
  u32 word = header.serialWord;
  u32 serial = SerialWord::Serial(word);
  return !SerialWord::Free(word) && !SerialWord::Marked(word) && lo <= serial && serial < hi;
}

}  // namespace

u32 InlineHeap::HasBlocksInSerialRange(u32 lo, u32 hi) {
  return AnyBlockOnWalk([this](auto visit) { return WalkAddressList(visit); },
                        [&](const InlineHeapHeader& header) { return IsSerialCandidate(header, lo, hi); });
}

// Returns 1 once a matching block has been reported, even if the visitor then stops the walk by
// answering 0.
u32 InlineHeap::ReportBlocksInSerialRange(u32 visitor, u32 lo, u32 hi) {
  BlockReportFrame frame;
  char line[kReportLineSize];
  return ReportBlocksOnWalk([this](auto visit) { return WalkAddressList(visit); },
                            [&](const InlineHeapHeader& header) { return IsSerialCandidate(header, lo, hi); },
                            [&](u32 h, const InlineHeapHeader& header) {
                              const u32 serial = SerialWord::Serial(header.serialWord);
                              return frame.Report(visitor, h, h + kHeader, serial, header.size, true,
                                                  UsedLine(line, h + kHeader, header.size, serial)) != 0;
                            });
}

// Returns 1 only after a full round; a visitor that stops early gives 0, just as a broken list
// does.
u32 InlineHeap::WalkBlocks(u32 visitor) {
  BlockReportFrame frame;
  char line[kReportLineSize];
  bool whole = WalkAddressList([&](u32 h, const InlineHeapHeader& header) {
    u32 word = header.serialWord;
    u32 serial = SerialWord::Serial(word);
    bool used = !SerialWord::Free(word);
    std::string_view text =
        used ? UsedLine(line, h + kHeader, header.size, serial) : FreeLine(line, h + kHeader, header.size);
    return frame.Report(visitor, h, h + kHeader, serial, header.size, used, text) != 0;
  });
  return whole ? 1 : 0;
}

// Follows the address list once and checks the free list alongside it, changing nothing. Returns 1
// when both lists and all sizes agree.
u32 InlineHeap::Validate() {
  const u32 s = SentinelAddress();
  const u32 first = sentinel.next;
  if (!GuestCheck(first != s) || !Followable(first) || !Followable(sentinel.nextFree)) {
    return 0;
  }
  const u64 region_end = u64{regionBase} + regionSize;
  u32 previous = s;
  u32 expected_free = sentinel.nextFree;
  u32 previous_free = s;
  u64 sum = 0;
  bool ok = WalkAddressList([&](u32 h, const InlineHeapHeader& header) {
    const u32 n = header.next;
    if (!Followable(n)) {
      return false;
    }
    // The last block must end exactly at the region's end; any other must end where the next
    // header begins.
    if (n == s) {
      if (!GuestCheck(u64{h} + kHeader + header.size == region_end)) {
        return false;
      }
    } else if (!GuestCheck(regionBase <= n && n <= region_end - kHeader) || !GuestCheck(n >= h) ||
               !GuestCheck(u64{n} - h == u64{header.size} + kHeader)) {
      return false;
    }
    if (!GuestCheck(header.prev == previous)) {
      return false;
    }
    // Both lists run in address order, so a free header still awaited but already passed means the
    // free list is out of order or points at no block.
    if (expected_free != s && !GuestCheck(expected_free >= h)) {
      return false;
    }
    if (h == expected_free) {
      if (!GuestCheck(header.prevFree == previous_free) || !Followable(header.nextFree)) {
        return false;
      }
      previous_free = h;
      expected_free = header.nextFree;
    }
    sum += u64{header.size} + kHeader;
    previous = h;
    return true;
  });
  if (!ok) {
    return 0;
  }
  // The walk checked backward links only on the blocks, so the sentinel's two are compared here,
  // along with the total of sizes and headers.
  if (!GuestCheck(sentinel.prev == previous) || !GuestCheck(sentinel.prevFree == previous_free) ||
      !GuestCheck(u64{first} + sum == region_end)) {
    return 0;
  }
  return 1;
}

void InlineHeap::Dump() { DumpHeap(*this); }

u32 InlineHeap::UnsupportedOperation() {
  GuestCheck(false);
  return 0;
}

void InlineHeap::EmptyOperation() {}
