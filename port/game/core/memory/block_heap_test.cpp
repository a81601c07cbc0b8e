/*
 * Runs the heap through its allocation, free, resize, reporting and validation calls, then reads
 * the heap object and descriptor array directly to check what each call did to them. A shared
 * fixture rebuilds an empty heap, and the tests use its helpers to reach descriptors by index or
 * block address, list the free list and copy the raw bookkeeping bytes. The early tests pin single
 * behaviours with hand-worked addresses. The later ones run long random sequences, first against a
 * separate model of the live blocks, then with the indexed first fit compared to the plain walk.
 */
#include "port/game/core/memory/block_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "port/game/core/memory/serial_word.h"
#include "port/game/core/memory/visitor_recorder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

constexpr u32 kBase = 0xA0000000;
constexpr u32 kRegion = BlockHeap::kRegionSize;
// One past the region's last byte: 0xA0000000 + 0x13000000 = 0xB3000000. A block allocated from
// the top with alignment 1 and no slack therefore starts at kEnd minus its size.
constexpr u32 kEnd = kBase + kRegion;
constexpr u32 kDescriptor = sizeof(BlockHeapDescriptor);
// The log text by which the tests recognise a raised assertion. The trap is logged and the call
// then returns, so a test can check both the answer and the log.
constexpr const char* kTrap = "tw/td trap hit (type 22)";

// Holds the heap and its descriptors as guest addresses, because the heap's own links are guest
// addresses and are compared with these values. Only the heap object and the descriptor array are
// reserved from the image; the region at kBase is used by address.
class BlockHeapTest : public orv::testing::GuestTest {
 public:
  void SetUp() override {
    GuestTest::SetUp();
    heap_ = image_.Reserve(sizeof(BlockHeap), 16);
    descriptors_ = image_.Reserve(BlockHeap::GetDescriptorArraySize(), 16);
    Reinitialise();
  }

  // A newly constructed heap: every word 0, then Initialise.
  void Reinitialise() {
    // Clears the heap object but not the descriptor array, so spare descriptors can still hold
    // bytes from an earlier run. A test that compares snapshots across runs has to clear the array
    // itself first.
    tol::memory::Fill(heap_, 0, sizeof(BlockHeap));
    Heap().Initialise(descriptors_, kBase);
  }

  BlockHeap& Heap() { return *Translate<BlockHeap>(heap_); }
  u32 Sentinel() const { return heap_ + offsetof(BlockHeap, sentinel); }
  u32 DescriptorAt(u32 index) const { return descriptors_ + index * kDescriptor; }
  BlockHeapDescriptor& D(u32 descriptor) { return *Translate<BlockHeapDescriptor>(descriptor); }
  // Only for the address of a live block. FindDescriptor answers 0 for anything else, and D would
  // then translate guest address 0.
  BlockHeapDescriptor& Of(u32 address) { return D(Heap().FindDescriptor(address)); }

  HeapStatistics Statistics() {
    HeapStatistics s{};
    Heap().GetStatistics(&s);
    return s;
  }
  // Follows only the forward links. The size bound ends the loop on a list that never returns to
  // the sentinel: it stops at 2049 entries, one more than there are descriptors, so such a result
  // cannot equal a correct list.
  std::vector<u32> FreeList() {
    std::vector<u32> list;
    for (u32 d = Heap().sentinel.nextFree; d != Sentinel() && list.size() <= 2048; d = D(d).nextFree) {
      list.push_back(d);
    }
    return list;
  }
  // Copies the heap object and the whole descriptor array, spares included, but not the contents
  // of the blocks. Two equal snapshots mean that no link, size, serial word or tree word has
  // changed between them.
  std::vector<u8> Snapshot() {
    std::vector<u8> bytes(sizeof(BlockHeap) + BlockHeap::GetDescriptorArraySize());
    tol::memory::Read(bytes.data(), heap_, sizeof(BlockHeap));
    tol::memory::Read(bytes.data() + sizeof(BlockHeap), descriptors_, BlockHeap::GetDescriptorArraySize());
    return bytes;
  }

  ImageBuilder image_;
  u32 heap_ = 0;
  u32 descriptors_ = 0;
};

std::vector<u32> Words(const HeapStatistics& s) {
  return {s.usedBytes, s.freeBytes, s.largestFree, s.usedBlocks, s.availableCount, s.totalCount};
}

// Descriptor 0 covers the region from the start with nothing used, which leaves 2047 of the 2048
// descriptors as spares. The array size is 2048 * 56 = 114688 = 0x1C000 bytes. In the statistics
// the last two words are the spare descriptors, 2047, and the stretches on the address list, 1.
TEST_F(BlockHeapTest, AFreshHeapIsOneFreeStretchOverTheWholeRegion) {
  EXPECT_EQ(BlockHeap::GetDescriptorArraySize(), 0x1C000u);
  EXPECT_EQ(Heap().sentinel.next, DescriptorAt(0));
  EXPECT_EQ(D(DescriptorAt(0)).next, Sentinel());
  EXPECT_EQ(D(DescriptorAt(0)).address, kBase);
  EXPECT_EQ(Heap().spareCount, 2047u);
  EXPECT_EQ(Heap().spareDescriptors, DescriptorAt(1));
  EXPECT_EQ(D(DescriptorAt(2047)).next, 0u) << "the last spare ends the stack";
  EXPECT_EQ(Words(Statistics()), (std::vector<u32>{0, kRegion, kRegion, 0, 2047, 1}));
  EXPECT_EQ(Heap().GetLargestFreeBlock(), kRegion);
  EXPECT_EQ(Heap().Validate(), 1u);

  VisitorRecorder recorder(image_);
  EXPECT_EQ(Heap().WalkBlocks(recorder.address()), 1u);
  ASSERT_EQ(recorder.blocks.size(), 1u);
  EXPECT_EQ(recorder.blocks[0].address, kBase);
  EXPECT_EQ(recorder.blocks[0].size, kRegion);
  EXPECT_FALSE(recorder.blocks[0].used);
  EXPECT_EQ(recorder.blocks[0].text, "free A0000000 318767104 bytes");
}

// The minimum raises only sizes below four and is no rounding to a multiple of four: 5 stays 5.
// Allocation from the top has no such minimum, so a zero-byte block there keeps a used size of 0.
TEST_F(BlockHeapTest, FirstFitTakesAtLeastFourBytes) {
  struct Row {
    u32 size;
    u32 used;
  };
  const Row rows[] = {{0, 4}, {1, 4}, {4, 4}, {5, 5}, {4096, 4096}};
  for (const Row& row : rows) {
    u32 a = Heap().AllocateFirstFit(row.size, 1);
    ASSERT_NE(a, 0u) << "size " << row.size;
    EXPECT_EQ(Of(a).usedSize, row.used) << "size " << row.size;
    be<u32> size = 0;
    EXPECT_EQ(Heap().GetBlockSize(a, &size), 1u);
    EXPECT_EQ(size, row.used);
  }
}

// A stretch with nothing used can take a block at its own address, so the first allocation needs
// no new descriptor. The second has to start at kBase + 16, past the used part, so a spare is
// split off and takes over the remaining tail. Descriptor 0 is then left with no free bytes and
// must leave the free list.
TEST_F(BlockHeapTest, TheFirstBlockReusesDescriptorZeroAndTheSecondTakesASpare) {
  u32 a = Heap().AllocateFirstFit(16, 1);
  EXPECT_EQ(a, kBase);
  EXPECT_EQ(Heap().FindDescriptor(a), DescriptorAt(0));
  EXPECT_EQ(Heap().spareCount, 2047u);
  u32 b = Heap().AllocateFirstFit(16, 1);
  EXPECT_EQ(b, kBase + 16);
  EXPECT_EQ(Heap().FindDescriptor(b), DescriptorAt(1));
  EXPECT_EQ(Heap().spareCount, 2046u);
  EXPECT_EQ(D(DescriptorAt(0)).freeSize, 0u);
  EXPECT_EQ(FreeList(), (std::vector<u32>{DescriptorAt(1)})) << "descriptor 0 left the free list";
  EXPECT_EQ(Heap().Validate(), 1u);
}

// The tail starts at kBase + 16 and the next multiple of 64 is kBase + 64. The 48 bytes between
// stay free as descriptor 0's tail, so both descriptors are on the free list. The alignment is
// recorded as a power of two: code 6 for 64.
TEST_F(BlockHeapTest, AnAlignedFirstFitLeavesTheGapAsTheTailBefore) {
  Heap().AllocateFirstFit(16, 1);  // the tail now starts at 16 mod 64
  u32 a = Heap().AllocateFirstFit(100, 64);
  EXPECT_EQ(a, kBase + 64);
  EXPECT_EQ(D(DescriptorAt(0)).freeSize, 48u);
  EXPECT_EQ(SerialWord::AlignmentCode(Of(a).serialWord), 6u);
  EXPECT_FALSE(SerialWord::FromTop(Of(a).serialWord));
  EXPECT_EQ(FreeList(), (std::vector<u32>{DescriptorAt(0), Heap().FindDescriptor(a)}));
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(BlockHeapTest, ATopAllocationEndsAtTheTailsEndWithItsSlackBehind) {
  // The block's start is rounded down, not its end: kEnd - 100 goes down to the multiple of 16 at
  // kEnd - 112. The 12 bytes this leaves above the block become its own tail, and the 112 bytes
  // together come off descriptor 0.
  u32 a = Heap().AllocateFromTop(100, 16);
  EXPECT_EQ(a, kEnd - 0x70);  // 0xF90 below a tail ending at 0x1000
  BlockHeapDescriptor& n = Of(a);
  EXPECT_EQ(n.usedSize, 100u);
  EXPECT_EQ(n.freeSize, 12u);
  EXPECT_TRUE(SerialWord::FromTop(n.serialWord));
  EXPECT_EQ(SerialWord::AlignmentCode(n.serialWord), 4u);
  EXPECT_EQ(D(DescriptorAt(0)).freeSize, kRegion - 0x70);
  EXPECT_EQ(Heap().spareCount, 2046u) << "a top allocation always takes a new descriptor";
  EXPECT_EQ(Heap().Validate(), 1u);
}

// Mended: a zero-byte block at the very end of a tail would share its address
// with the next stretch, whose block a later free would then take instead.
TEST_F(BlockHeapTest, AZeroByteTopBlockGetsAnAddressOfItsOwn) {
  // After these two blocks the free tail runs from kBase + 0x1000 to kBase + 0x2000. Its end is
  // already a multiple of 16 and is also the address of `high`, so rounding alone would give the
  // empty block that same address. It has to land strictly below.
  u32 low = Heap().AllocateFirstFit(0x1000, 1);
  u32 high = Heap().AllocateFromTop(kRegion - 0x2000, 1);  // leaves a 0x1000 tail after `low`
  ASSERT_EQ(high, kBase + 0x2000);
  u32 empty = Heap().AllocateFromTop(0, 16);
  ASSERT_NE(empty, 0u);
  EXPECT_LT(empty, high);
  EXPECT_EQ(empty % 16, 0u);
  EXPECT_EQ(Of(empty).usedSize, 0u);
  EXPECT_EQ(Heap().Validate(), 1u);
  Heap().Free(empty);
  EXPECT_NE(Heap().FindDescriptor(high), 0u) << "freeing the empty block left its neighbour alone";
  EXPECT_NE(Heap().FindDescriptor(low), 0u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

// The first block uses descriptor 0 and each of the other 2047 takes a spare, so 2048 blocks
// exhaust them. Nearly the whole region is still free behind the last block, but using it would
// mean splitting off another descriptor. Both kinds of allocation must then answer 0 although
// there is room.
TEST_F(BlockHeapTest, WithoutSpareDescriptorsOnlyAStretchThatNeedsNoneCanServe) {
  std::vector<u32> blocks;
  for (u32 i = 0; i < 2048; ++i) {
    blocks.push_back(Heap().AllocateFirstFit(16, 1));
    ASSERT_NE(blocks.back(), 0u) << "block " << i;
  }
  EXPECT_EQ(Heap().spareCount, 0u);
  EXPECT_EQ(Heap().AllocateFirstFit(16, 1), 0u) << "the tail after the last block needs a new descriptor";
  EXPECT_EQ(Heap().AllocateFromTop(16, 1), 0u);
  // There is no stretch before this one to merge into, so its descriptor stays on the address list
  // with 0 used and 16 free. That is why no spare comes back, and why a request of exactly 16
  // bytes can be served in place while 32 cannot.
  Heap().Free(blocks[0]);  // the region's first stretch stays a descriptor of its own
  EXPECT_EQ(Heap().spareCount, 0u);
  EXPECT_EQ(Heap().AllocateFirstFit(32, 1), 0u) << "the first stretch is too small and the tail needs a descriptor";
  EXPECT_EQ(Heap().AllocateFirstFit(16, 1), kBase) << "the first stretch serves without a descriptor";
  EXPECT_EQ(Heap().Validate(), 1u);
}

// The top row also covers slack: 1000 bytes aligned to 256 start at kEnd - 1024, leaving a 24-byte
// tail. Freeing has to give both the 1000 and the 24 bytes back to descriptor 0 and return the
// block's descriptor to the spares, or the free size would fall short of the region.
TEST_F(BlockHeapTest, FreeingTheOnlyBlockRestoresTheFreshHeap) {
  struct Row {
    const char* what;
    bool from_top;
    u32 size;
    u32 alignment;
  };
  const Row rows[] = {{"first fit", false, 1000, 1}, {"from the top", true, 1000, 256}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Reinitialise();
    u32 a = row.from_top ? Heap().AllocateFromTop(row.size, row.alignment)
                         : Heap().AllocateFirstFit(row.size, row.alignment);
    ASSERT_NE(a, 0u);
    Heap().Free(a);
    EXPECT_EQ(Heap().sentinel.next, DescriptorAt(0));
    EXPECT_EQ(D(DescriptorAt(0)).usedSize, 0u);
    EXPECT_EQ(D(DescriptorAt(0)).freeSize, kRegion);
    EXPECT_EQ(FreeList(), (std::vector<u32>{DescriptorAt(0)}));
    EXPECT_EQ(Heap().spareCount, 2047u);
    EXPECT_EQ(Heap().addressTreeRoot, 0u);
    EXPECT_EQ(Heap().Validate(), 1u);
  }
}

TEST_F(BlockHeapTest, FreeingMergesIntoThePreviousStretch) {
  u32 a = Heap().AllocateFirstFit(16, 1);
  u32 b = Heap().AllocateFirstFit(16, 1);
  u32 c = Heap().AllocateFirstFit(16, 1);
  u32 tail_holder = Heap().FindDescriptor(c);

  // Previous stretch with a tail: it takes the freed one and keeps its place.
  ASSERT_EQ(Heap().Resize(a, 8), a);
  EXPECT_EQ(FreeList(), (std::vector<u32>{DescriptorAt(0), tail_holder}));
  // The 8-byte tail left by the resize grows by the 16 bytes of b to 24. Three descriptors were in
  // use, leaving 2045 spares, and b's descriptor goes back to make 2046. The free list needs no
  // relinking since its member was already there.
  Heap().Free(b);
  EXPECT_EQ(D(DescriptorAt(0)).freeSize, 24u);
  EXPECT_EQ(FreeList(), (std::vector<u32>{DescriptorAt(0), tail_holder}));
  EXPECT_EQ(Heap().spareCount, 2046u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(BlockHeapTest, AFullyUsedPreviousStretchJoinsTheFreeListBeforeTheNextTail) {
  u32 a = Heap().AllocateFirstFit(16, 1);
  u32 b = Heap().AllocateFirstFit(16, 1);
  u32 c = Heap().AllocateFirstFit(16, 1);
  u32 tail_holder = Heap().FindDescriptor(c);
  // The stretch of `a` has no tail, so it is not on the free list until it takes over b's 16
  // bytes. It then has to be linked in ahead of c's descriptor, because the free list is kept in
  // address order.
  Heap().Free(b);
  EXPECT_EQ(Heap().FindDescriptor(a), DescriptorAt(0));
  EXPECT_EQ(D(DescriptorAt(0)).freeSize, 16u);
  EXPECT_EQ(FreeList(), (std::vector<u32>{DescriptorAt(0), tail_holder}));
  EXPECT_EQ(Heap().Validate(), 1u);

  // With no tail after it either, the free list is searched for the place.
  u32 d = Heap().AllocateFirstFit(16, 1);  // fills a's tail again
  ASSERT_EQ(d, kBase + 16);
  u32 e = Heap().AllocateFromTop(64, 1);
  u32 f = Heap().AllocateFromTop(64, 1);  // e and f adjoin at the top, both without tails
  ASSERT_EQ(f + 64, e);
  // The blocks lie at kEnd - 64 and kEnd - 128, so the stretch of f inherits 64 free bytes. Its
  // address is above every other free stretch, so its place is the end of the list.
  Heap().Free(e);
  EXPECT_EQ(FreeList().back(), Heap().FindDescriptor(f));
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(BlockHeapTest, WhatIsNotAnAllocatedBlockIsIgnored) {
  u32 a = Heap().AllocateFirstFit(100, 1);
  Heap().AllocateFirstFit(100, 1);
  Heap().Free(a);
  std::vector<u8> before = Snapshot();
  struct Row {
    const char* what;
    u32 address;
  };
  // The freed address is the subtle row: descriptor 0 still starts there, but as a free stretch
  // that is no longer in the address tree. The second row points four bytes into the block at
  // kBase + 100, and a block is found only by its first byte.
  const Row rows[] = {
      {"a second free", a}, {"an address inside a block", kBase + 104}, {"a foreign address", 0x1000}, {"zero", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Heap().Free(row.address);
    Heap().MarkBlock(row.address);
    // A value the call would not store by itself, so that a write made despite the 0 answer shows
    // up.
    be<u32> size = 0xDEAD;
    EXPECT_EQ(Heap().GetBlockSize(row.address, &size), 0u);
    EXPECT_EQ(size, 0xDEADu) << "nothing stored";
    EXPECT_EQ(Heap().Resize(row.address, 10), 0u);
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(BlockHeapTest, ResizingInPlace) {
  u32 a = Heap().AllocateFirstFit(64, 1);
  u32 b = Heap().AllocateFirstFit(64, 1);
  u32 serial = SerialWord::Serial(Of(a).serialWord);

  std::vector<u8> before = Snapshot();
  EXPECT_EQ(Heap().Resize(a, 64), a);
  EXPECT_EQ(Snapshot(), before) << "the same size changes nothing";

  // Shrinking from 64 to 40 leaves a 24-byte tail, which puts descriptor 0 on the free list.
  // Growing back consumes it exactly, and the descriptor has to leave the list again: free list
  // links are only meaningful while the free size is non-zero.
  EXPECT_EQ(Heap().Resize(a, 40), a);
  EXPECT_EQ(Of(a).freeSize, 24u);
  EXPECT_EQ(FreeList().front(), DescriptorAt(0));
  EXPECT_EQ(Heap().Resize(a, 64), a) << "growing by exactly the tail";
  EXPECT_EQ(Of(a).freeSize, 0u);
  EXPECT_EQ(FreeList().front(), Heap().FindDescriptor(b));
  EXPECT_EQ(Heap().AllocateFirstFit(4, 1), b + 64) << "the emptied tail is no longer visited";
  EXPECT_EQ(SerialWord::Serial(Of(a).serialWord), serial) << "in place keeps the serial";
  EXPECT_EQ(Heap().Validate(), 1u);
}

// Mended: a block resized to 0 keeps its address, and the stretch behind it
// must not hand that address out again.
TEST_F(BlockHeapTest, ABlockResizedToZeroStaysAllocatedAndKeepsItsAddress) {
  u32 a = Heap().AllocateFirstFit(64, 1);
  u32 b = Heap().AllocateFirstFit(64, 1);
  // The stretch now has 0 used and 64 free bytes but remains in the address tree. By its sizes it
  // looks like an unused stretch, where a first fit would start at the stretch's own address, so
  // the next block has to be placed past `a` instead. The exact size of the gap is left open by
  // the checks below.
  ASSERT_EQ(Heap().Resize(a, 0), a);
  be<u32> size = 99;
  EXPECT_EQ(Heap().GetBlockSize(a, &size), 1u);
  EXPECT_EQ(size, 0u);
  u32 c = Heap().AllocateFirstFit(16, 1);
  EXPECT_NE(c, a);
  EXPECT_GT(c, a);
  EXPECT_LT(c, b);
  EXPECT_EQ(Heap().AllocateFirstFit(b - c - 16, 1), c + 16) << "the rest of the space before b";
  EXPECT_EQ(Heap().Validate(), 1u);
  Heap().Free(a);
  EXPECT_EQ(Heap().FindDescriptor(a), 0u);
  EXPECT_NE(Heap().FindDescriptor(c), 0u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(BlockHeapTest, AMovingResizeKeepsThePlacementAlignmentAndMark) {
  struct Row {
    const char* what;
    bool from_top;
    bool marked;
  };
  const Row rows[] = {{"first fit, unmarked", false, false}, {"from the top, marked", true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Reinitialise();
    u32 a = row.from_top ? Heap().AllocateFromTop(100, 256) : Heap().AllocateFirstFit(100, 256);
    // In the first-fit row the fence starts at kBase + 100 and leaves the block no tail to grow
    // into. In the top row the block lies at kEnd - 256, so its stretch of 256 bytes is too small
    // for 5000 in any case. Both resizes must therefore move the block.
    u32 fence = row.from_top ? Heap().AllocateFromTop(16, 1) : Heap().AllocateFirstFit(16, 1);
    ASSERT_NE(fence, 0u);
    if (row.marked) {
      Heap().MarkBlock(a);
    }
    for (u32 i = 0; i < 100; ++i) {
      Store<u8>(a + i, static_cast<u8>(i * 7));
    }
    u32 old_serial = SerialWord::Serial(Of(a).serialWord);
    u32 moved = Heap().Resize(a, 5000);
    ASSERT_NE(moved, 0u);
    EXPECT_NE(moved, a);
    EXPECT_EQ(moved % 256, 0u);
    // The serial word is read from the new descriptor. The placement, mark and alignment code (8
    // for 256) are carried over, while the serial is new, so a moved block counts as allocated at
    // the time of the move in serial range queries.
    u32 word = Of(moved).serialWord;
    EXPECT_EQ(SerialWord::FromTop(word), row.from_top);
    EXPECT_EQ(SerialWord::Marked(word), row.marked);
    EXPECT_EQ(SerialWord::AlignmentCode(word), 8u);
    EXPECT_NE(SerialWord::Serial(word), old_serial) << "a moved block carries its new serial";
    EXPECT_EQ(Heap().FindDescriptor(a), 0u);
    for (u32 i = 0; i < 100; ++i) {
      ASSERT_EQ(Load<u8>(moved + i), static_cast<u8>(i * 7)) << "byte " << i;
    }
    EXPECT_EQ(Heap().Validate(), 1u);
  }
}

// Mended: the move used to free the old block even when no new one could be
// had, losing its contents.
TEST_F(BlockHeapTest, AMoveThatCannotAllocateKeepsTheOldBlock) {
  u32 a = Heap().AllocateFirstFit(16, 1);
  // Takes everything after the first 16 bytes, so the region has no free byte left and the resize
  // can neither grow in place nor move. The old block must still be allocated with its contents
  // when the answer is 0, since the caller goes on using the old address.
  u32 rest = Heap().AllocateFromTop(kRegion - 16, 1);
  ASSERT_EQ(rest, kBase + 16);
  Store<u32>(a, 0x600DF00D);
  std::vector<u8> before = Snapshot();
  EXPECT_EQ(Heap().Resize(a, 1000), 0u);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Load<u32>(a), 0x600DF00Du);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(BlockHeapTest, RequestsThatCanNeverFitAnswerZeroAndChangeNothing) {
  std::vector<u8> before = Snapshot();
  struct Row {
    const char* what;
    u32 size;
    u32 alignment;
  };
  // The last row fails in both directions: the next multiple of 0x80000000 above kBase is
  // 0x100000000, which does not fit in 32 bits, and rounding down from the top gives 0x80000000,
  // below the region. Arithmetic that wrapped would seem to find a place in the first and last
  // rows.
  const Row rows[] = {
      {"a size that wraps when rounded", 0xFFFFFFFF, 1},
      {"a size one past the region", kRegion + 1, 1},
      {"an alignment past the address space", 16, 0x80000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Heap().AllocateFirstFit(row.size, row.alignment), 0u);
    EXPECT_EQ(Heap().AllocateFromTop(row.size, row.alignment), 0u);
    EXPECT_EQ(Snapshot(), before);
  }
  EXPECT_EQ(Heap().AllocateFirstFit(kRegion, 1), kBase) << "the whole region still fits";
}

TEST_F(BlockHeapTest, AnAlignmentOfZeroMeansNone) {
  u32 a = Heap().AllocateFirstFit(3, 0);
  EXPECT_EQ(a, kBase);
  EXPECT_EQ(SerialWord::AlignmentCode(Of(a).serialWord), 0u);
  u32 b = Heap().AllocateFromTop(3, 0);
  EXPECT_EQ(b, kEnd - 3);
  // The mask is the alignment minus one. The 3-byte request above used 4 bytes, so this block
  // moves up from kBase + 4 to kBase + 8 and leaves a 4-byte gap. The last check asks for 1 byte,
  // which counts as 4 and fills that gap exactly.
  EXPECT_EQ(Heap().AllocateFirstFitWithMask(8, 7) % 8, 0u);
  EXPECT_EQ(Heap().AllocateFromTopWithMask(8, 4095) % 4096, 0u);
  EXPECT_EQ(Heap().AllocateFirstFitUnaligned(1), kBase + 4) << "the gap left before the aligned block";
}

// Only the address is compared with the half-open range from kBase to kEnd; no block is allocated
// here, so a 1 says nothing about whether the address is in use.
TEST_F(BlockHeapTest, OwnershipIsARangeTest) {
  EXPECT_EQ(Heap().Owns(kBase), 1u);
  EXPECT_EQ(Heap().Owns(kEnd - 1), 1u);
  EXPECT_EQ(Heap().Owns(kEnd), 0u);
  EXPECT_EQ(Heap().Owns(kBase - 1), 0u);
}

TEST_F(BlockHeapTest, StatisticsCountEveryStretch) {
  u32 a = Heap().AllocateFirstFit(100, 1);
  Heap().AllocateFirstFit(200, 1);
  Heap().AllocateFromTop(300, 1);
  Heap().Free(a);
  // Descriptors: [a freed: tail 100] [200, tail to the top block] [300]
  u32 middle_tail = kRegion - 100 - 200 - 300;
  // The 500 used bytes are the 200 and 300 byte blocks. Free bytes are the 100 given up by `a`
  // plus the middle tail, which is also the largest. The freed stretch keeps its descriptor, so
  // three are on the list and 2045 are spare.
  EXPECT_EQ(Words(Statistics()), (std::vector<u32>{500, 100 + middle_tail, middle_tail, 2, 2045, 3}));
  EXPECT_EQ(Heap().GetLargestFreeBlock(), middle_tail);
}

TEST_F(BlockHeapTest, SerialRangesFindLiveUnmarkedBlocks) {
  u32 first = SerialWord::Serial(GlobalSerialCounter().get());
  u32 a = Heap().AllocateFirstFit(100, 1);
  u32 b = Heap().AllocateFirstFit(200, 1);
  u32 c = Heap().AllocateFromTop(300, 1);
  Heap().MarkBlock(b);
  EXPECT_EQ(SerialWord::Serial(Of(a).serialWord), first);
  EXPECT_EQ(SerialWord::Serial(Of(c).serialWord), first + 2);

  struct Row {
    const char* what;
    u32 lo;
    u32 hi;
    std::vector<u32> reported;
  };
  // The range includes lo and excludes hi, so first + 1 to first + 2 names b alone. Since b is
  // marked, that query must answer 0 just like an empty range.
  const Row rows[] = {
      {"all three serials; the marked one is left out", first, first + 3, {a, c}},
      {"the marked block alone", first + 1, first + 2, {}},
      {"lo equal to hi", first, first, {}},
      {"only the last", first + 2, first + 100, {c}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    VisitorRecorder recorder(image_);
    EXPECT_EQ(Heap().HasBlocksInSerialRange(row.lo, row.hi), row.reported.empty() ? 0u : 1u);
    EXPECT_EQ(Heap().ReportBlocksInSerialRange(recorder.address(), row.lo, row.hi), row.reported.empty() ? 0u : 1u);
    std::vector<u32> reported;
    for (const RecordedBlock& r : recorder.blocks) {
      reported.push_back(r.address);
      EXPECT_TRUE(r.used);
      EXPECT_EQ(r.block, Heap().FindDescriptor(r.address));
      EXPECT_EQ(r.size, Of(r.address).usedSize);
    }
    EXPECT_EQ(reported, row.reported);
  }

  VisitorRecorder walker(image_);
  EXPECT_EQ(Heap().WalkBlocks(walker.address()), 1u);
  std::vector<u32> used;
  for (const RecordedBlock& r : walker.blocks) {
    if (r.used) {
      used.push_back(r.address);
    }
  }
  EXPECT_EQ(used, (std::vector<u32>{a, b, c})) << "walks include marked blocks";
}

TEST_F(BlockHeapTest, AWalkReportsUsedPartsThenTailsInAddressOrder) {
  u32 a = Heap().AllocateFirstFit(100, 1);
  Heap().Resize(a, 60);
  // The shrunk block leaves kRegion - 60 bytes free, and this allocation takes the upper kRegion -
  // 100 of them. Its start is kBase + 100, which leaves a 40-byte tail behind `a`.
  u32 b = Heap().AllocateFromTop(kRegion - 100, 1);  // consumes the whole tail behind a
  VisitorRecorder recorder(image_);
  EXPECT_EQ(Heap().WalkBlocks(recorder.address()), 1u);
  ASSERT_EQ(recorder.blocks.size(), 3u);
  EXPECT_EQ(recorder.blocks[0].address, a);
  EXPECT_EQ(recorder.blocks[0].size, 60u);
  EXPECT_TRUE(recorder.blocks[0].used);
  EXPECT_EQ(recorder.blocks[0].text, "used A0000000        60 bytes");
  EXPECT_EQ(recorder.blocks[1].address, a + 60);
  EXPECT_EQ(recorder.blocks[1].size, 40u);
  EXPECT_FALSE(recorder.blocks[1].used);
  // A tail has no descriptor of its own, so the free record names the same descriptor as the used
  // part before it, with an address just past that part.
  EXPECT_EQ(recorder.blocks[1].block, DescriptorAt(0));
  EXPECT_EQ(recorder.blocks[2].address, b);

  VisitorRecorder stopper(image_);
  stopper.StopAtCall(2);
  EXPECT_EQ(Heap().WalkBlocks(stopper.address()), 0u);
  EXPECT_EQ(stopper.blocks.size(), 2u);
  VisitorRecorder report_stopper(image_);
  report_stopper.StopAtCall(1);
  // The two calls answer a visitor's stop differently: a stopped walk answers 0, while this one
  // still answers 1 because a matching block was found.
  EXPECT_EQ(Heap().ReportBlocksInSerialRange(report_stopper.address(), 0, 0x7FFFFF), 1u);
  EXPECT_EQ(report_stopper.blocks.size(), 1u);
}

TEST_F(BlockHeapTest, ADescriptorWithBothPartsEmptyIsSkippedAndValid) {
  // Allocation from the top takes a new descriptor even when it consumes the entire tail, so
  // descriptor 0 is left with 0 used and 0 free at the same address as the block. The walk must
  // pass over it, and freeing must find the block's descriptor rather than this one.
  u32 all = Heap().AllocateFromTop(kRegion, 1);
  ASSERT_EQ(all, kBase);
  EXPECT_EQ(D(DescriptorAt(0)).usedSize, 0u);
  EXPECT_EQ(D(DescriptorAt(0)).freeSize, 0u);
  VisitorRecorder recorder(image_);
  EXPECT_EQ(Heap().WalkBlocks(recorder.address()), 1u);
  ASSERT_EQ(recorder.blocks.size(), 1u);
  EXPECT_EQ(recorder.blocks[0].address, kBase);
  EXPECT_EQ(Heap().Validate(), 1u);
  Heap().Free(all);
  EXPECT_EQ(D(DescriptorAt(0)).freeSize, kRegion);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(BlockHeapTest, DumpLogsEveryStretch) {
  Heap().AllocateFirstFit(100, 1);
  ScopedLogCapture capture;
  Heap().Dump();
  // Sizes are right-aligned in nine columns. The second line follows from the first: the tail
  // starts 0x64 = 100 bytes into the region and holds 318767104 - 100 bytes.
  EXPECT_TRUE(capture.Contains("used A0000000       100 bytes"));
  EXPECT_TRUE(capture.Contains("free A0000064 318767004 bytes"));
}

TEST_F(BlockHeapTest, AnUnsupportedOperationRaisesTheAssertion) {
  ScopedLogCapture capture;
  EXPECT_EQ(Heap().UnsupportedOperation(), 0u);
  EXPECT_TRUE(capture.Contains(kTrap));
}

TEST_F(BlockHeapTest, ValidationFindsEachBrokenInvariant) {
  // Every row starts from: [first stretch, free 16] [b, 16 used] [c, 8 used, the rest free].
  struct Row {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture and are given the fixture instead.
    // They reach it through a BlockHeapTest reference, which works from a derived test class only
    // because the members they use are public.
    void (*corrupt)(BlockHeapTest& t, u32 b, u32 c);
  };
  const Row rows[] = {
      {"a used part that overlaps the next stretch",
       [](BlockHeapTest& t, u32 b, u32) { t.Of(b).usedSize = t.Of(b).usedSize + 4; }},
      {"a previous link that skips a descriptor",
       [](BlockHeapTest& t, u32, u32 c) { t.Of(c).prev = t.DescriptorAt(0); }},
      {"a tail that is missing from the free list", [](BlockHeapTest& t, u32 b, u32) { t.Of(b).freeSize = 8; }},
      {"a free list out of address order",
       [](BlockHeapTest& t, u32, u32 c) {
         // Swaps the two members in both directions and fixes the sentinel's two ends as well, so
         // every link still agrees with its opposite. The address order is the only thing wrong
         // with the list.
         BlockHeap& h = t.Heap();
         u32 first = t.DescriptorAt(0);
         u32 second = t.Heap().FindDescriptor(c);
         h.sentinel.nextFree = second;
         t.D(second).prevFree = t.Sentinel();
         t.D(second).nextFree = first;
         t.D(first).prevFree = second;
         t.D(first).nextFree = t.Sentinel();
         h.sentinel.prevFree = first;
       }},
      {"the sentinel's last link", [](BlockHeapTest& t, u32, u32) { t.Heap().sentinel.prev = t.DescriptorAt(0); }},
      {"a next link out of the descriptor array", [](BlockHeapTest& t, u32 b, u32) { t.Of(b).next = 0x1000; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row damages the heap in a way that is never repaired, so the next one starts again from
    // a rebuilt heap.
    Reinitialise();
    u32 a = Heap().AllocateFirstFit(16, 1);
    u32 b = Heap().AllocateFirstFit(16, 1);
    u32 c = Heap().AllocateFirstFit(16, 1);
    Heap().Free(a);
    Heap().Resize(c, 8);
    ASSERT_EQ(FreeList(), (std::vector<u32>{DescriptorAt(0), Heap().FindDescriptor(c)}));
    ASSERT_EQ(Heap().Validate(), 1u);
    row.corrupt(*this, b, c);
    ScopedLogCapture capture;
    EXPECT_EQ(Heap().Validate(), 0u);
    EXPECT_TRUE(capture.Contains(kTrap));
  }
}

TEST_F(BlockHeapTest, AFreeListLinkOutsideTheArrayIsNotFollowed) {
  Heap().AllocateFirstFit(16, 1);
  // An aligned address beyond the last descriptor, so the membership check has to refuse it. The
  // offset 36 below is where a descriptor keeps its free size: a walk that followed the link would
  // find room for the request there.
  const u32 outside = descriptors_ + BlockHeap::GetDescriptorArraySize() + 64;
  Store<u32>(outside + 36, 0x7FFFFFFF);  // a huge "free size" there must not be used
  u32 member = Heap().sentinel.nextFree;
  D(member).nextFree = outside;
  D(member).freeSize = 1;  // too small, so the walk moves on to the broken link
  ScopedLogCapture capture;
  EXPECT_EQ(Heap().AllocateFirstFit(64, 1), 0u);
  EXPECT_EQ(Heap().AllocateFromTop(64, 1), 0u);
  // The one valid member has 1 free byte, but a broken list answers 0 as a whole rather than the
  // best value found so far.
  EXPECT_EQ(Heap().GetLargestFreeBlock(), 0u);
  EXPECT_TRUE(capture.Contains(kTrap));
  EXPECT_EQ(Load<u32>(outside + 36), 0x7FFFFFFFu);
}

// A shadow model of the live blocks, checked against the heap's lists, tree
// and spare stack after every step of a random sequence.
class BlockHeapShadowTest : public BlockHeapTest {
 protected:
  // What the model expects of one live block. The size is the one the heap should have stored,
  // after the four-byte minimum, and the tag is the byte written at the block's ends.
  struct Block {
    u32 size;
    u32 alignment;
    bool from_top;
    bool marked;
    u8 tag;
  };

  static u32 RandomSize(std::mt19937& rng) {
    u32 bits = rng() % 17;  // 1 B to 64 KiB, log-uniform
    return (rng() % (1u << bits)) + (rng() % 8 == 0 ? 0 : 1);
  }
  static u32 RandomAlignment(std::mt19937& rng) {
    const u32 choices[] = {0, 1, 1, 4, 16, 64, 256, 4096};
    return choices[rng() % 8];
  }

  // Marks the first and last byte, so a neighbour or bookkeeping write that reaches either end of
  // the block is noticed by Compare. A zero-byte block owns no memory and must not be written to.
  void Tag(u32 address, const Block& b) {
    if (b.size != 0) {
      Store<u8>(address, b.tag);
      Store<u8>(address + b.size - 1, b.tag);
    }
  }

  // Empty when the heap matches the model; otherwise what differs.
  std::string Compare() {
    // Gathers every difference instead of stopping at the first, so one failure shows how the
    // lists, tree and model disagree together. Only an address list that does not end returns
    // early, since the later checks depend on it.
    std::string fault;
    auto note = [&](std::string text) { fault += text + "; "; };
    // Address list: tiles the region; its free tails are exactly the free list.
    std::vector<u32> list;
    std::vector<u32> tails;
    u64 cursor = kBase;
    for (u32 d = Heap().sentinel.next; d != Sentinel(); d = D(d).next) {
      if (list.size() > 2048) {
        note("address list does not end");
        return fault;
      }
      list.push_back(d);
      // Each stretch has to begin where the one before ended, counting its used and free bytes.
      // Together with the check that the last one ends at kEnd, this rules out gaps and overlaps.
      if (D(d).address != cursor) {
        note(fmt::format("descriptor {:08X} starts at {:08X}, expected {:08X}", d, D(d).address.value(), cursor));
      }
      cursor += u64{D(d).usedSize} + D(d).freeSize;
      if (D(d).freeSize != 0) {
        tails.push_back(d);
      }
    }
    if (cursor != kEnd) {
      note(fmt::format("the stretches end at {:08X}", cursor));
    }
    if (FreeList() != tails) {
      note("the free list is not the descriptors with tails in address order");
    }
    u32 spares = 0;
    for (u32 d = Heap().spareDescriptors; d != 0 && spares <= 2048; d = D(d).next) {
      ++spares;
    }
    // A descriptor is either on the address list or on the spare stack, so the two counts must add
    // up to 2048. A smaller sum means one was lost by a free or a merge.
    if (spares != Heap().spareCount || spares + list.size() != 2048) {
      note(fmt::format("{} spares, count {}, {} on the list", spares, Heap().spareCount.value(), list.size()));
    }
    // Tree: exactly the live blocks, each with its size and flags.
    std::vector<u32> in_tree;
    // Visits left, node, right, so the addresses come out ascending if the tree is ordered. The
    // model's map iterates in the same order, so one comparison finds missing, extra and misplaced
    // nodes.
    std::function<void(u32)> walk = [&](u32 d) {
      if (d == 0) {
        return;
      }
      walk(D(d).treeLeft);
      in_tree.push_back(D(d).address);
      walk(D(d).treeRight);
    };
    walk(Heap().addressTreeRoot);
    std::vector<u32> live_addresses;
    for (const auto& [address, block] : live_) {
      live_addresses.push_back(address);
      u32 d = Heap().FindDescriptor(address);
      if (d == 0) {
        note(fmt::format("live block {:08X} has no descriptor", address));
        continue;
      }
      u32 word = D(d).serialWord;
      if (D(d).usedSize != block.size || SerialWord::FromTop(word) != block.from_top ||
          SerialWord::Marked(word) != block.marked) {
        note(fmt::format("block {:08X} has size {} top {} marked {}", address, D(d).usedSize.value(),
                         SerialWord::FromTop(word), SerialWord::Marked(word)));
      }
      if (block.alignment > 1 && address % block.alignment != 0) {
        note(fmt::format("block {:08X} is not aligned to {}", address, block.alignment));
      }
      if (block.size != 0 && (Load<u8>(address) != block.tag || Load<u8>(address + block.size - 1) != block.tag)) {
        note(fmt::format("block {:08X} lost its contents", address));
      }
    }
    if (in_tree != live_addresses) {
      note(fmt::format("the tree holds {} blocks, the model {}", in_tree.size(), live_addresses.size()));
    }
    return fault;
  }

  std::map<u32, Block> live_;
};

TEST_F(BlockHeapShadowTest, RandomAllocateFreeAndResizeKeepTheHeapSound) {
  for (u32 seed : {11u, 12u, 13u, 14u}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    Reinitialise();
    live_.clear();
    std::mt19937 rng(seed);
    u8 next_tag = 1;
    for (int step = 0; step < 4000; ++step) {
      u32 op = rng() % 10;
      std::string what;
      if (op < 4 || live_.empty()) {
        bool top = rng() % 3 == 0;
        Block b{RandomSize(rng), RandomAlignment(rng), top, false, next_tag++};
        u32 spares = Heap().spareCount;
        u32 a = top ? Heap().AllocateFromTop(b.size, b.alignment) : Heap().AllocateFirstFit(b.size, b.alignment);
        what = fmt::format("allocate {} aligned {} {}", b.size, b.alignment, top ? "from the top" : "first fit");
        if (a == 0) {
          // A failure is accepted only when there are no spares or no surely sufficient stretch.
          // Alignment can waste up to alignment - 1 bytes, and the extra 4 covers the first-fit
          // minimum: for 100 bytes at 4096, a free stretch of 4200 or more must succeed if a spare
          // is left.
          ASSERT_TRUE(spares == 0 || Heap().GetLargestFreeBlock() < u64{b.size} + b.alignment + 4)
              << "step " << step << ": " << what << " failed with room and descriptors left";
        } else {
          ASSERT_EQ(live_.count(a), 0u) << "step " << step << ": " << what << " handed out a live address";
          if (!top && b.size < 4) {
            b.size = 4;
          }
          if (b.alignment == 0) {
            b.alignment = 1;
          }
          if (rng() % 8 == 0) {
            Heap().MarkBlock(a);
            b.marked = true;
          }
          Tag(a, b);
          live_[a] = b;
        }
      } else if (op < 7) {
        auto it = std::next(live_.begin(), rng() % live_.size());
        what = fmt::format("free {:08X}", it->first);
        Heap().Free(it->first);
        live_.erase(it);
      } else if (op < 9) {
        auto it = std::next(live_.begin(), rng() % live_.size());
        u32 old_address = it->first;
        Block b = it->second;
        u32 new_size = rng() % 4 == 0 ? 0 : RandomSize(rng);
        what = fmt::format("resize {:08X} from {} to {}", old_address, b.size, new_size);
        BlockHeapDescriptor& desc = Of(old_address);
        // Has to be worked out before the resize changes the descriptor. The block may stay
        // exactly when its used part and tail together hold the new size, and the checks below
        // require the address to be kept in that case and to change otherwise.
        bool in_place = u64{desc.usedSize} + desc.freeSize >= new_size;
        u32 a = Heap().Resize(old_address, new_size);
        if (a == 0) {
          ASSERT_FALSE(in_place) << "step " << step << ": " << what;
          // The old block stays as it was; the model is unchanged.
        } else {
          ASSERT_EQ(a == old_address, in_place) << "step " << step << ": " << what;
          // Only the first byte is compared, because the old last byte may have been cut off by
          // shrinking. If either size is 0 there is no byte to carry over.
          if (std::min(b.size, new_size) != 0) {
            ASSERT_EQ(Load<u8>(a), b.tag) << "step " << step << ": " << what << " lost the block's first byte";
          }
          live_.erase(old_address);
          // A moved block is allocated anew in its old placement, so the four-byte minimum applies
          // again when that is first fit. Resizing in place stores the size as given, even below
          // four.
          b.size = !in_place && !b.from_top ? std::max(new_size, 4u) : new_size;
          b.tag = next_tag++;
          Tag(a, b);
          live_[a] = b;
        }
      } else {
        // One to three bytes past the lowest live block. With tiny blocks that can be another live
        // address, which is skipped. Otherwise the model is left alone, so Compare fails if the
        // free released something.
        u32 stray = live_.begin()->first + 1 + rng() % 3;
        what = fmt::format("free the stray address {:08X}", stray);
        if (live_.count(stray) == 0) {
          Heap().Free(stray);
        }
      }
      ScopedLogCapture capture;
      ASSERT_EQ(Heap().Validate(), 1u) << "step " << step << ": " << what;
      ASSERT_FALSE(capture.Contains(kTrap)) << "step " << step << ": " << what;
      std::string fault = Compare();
      ASSERT_EQ(fault, "") << "step " << step << ": " << what;
    }
  }
}

}  // namespace

namespace {

// The first fit from the host copy of the free list against the walk over
// the descriptors, on the same random sequences of first-fit and top
// allocations, frees and resizes: every answer and every byte of the heap
// and its descriptors the same, and the copy in step after every step.
TEST_F(BlockHeapTest, TheFirstFitFromTheCopyIsTheWalks) {
  struct Case {
    const char* name;
    u32 seed;
    u32 ops;
    u32 live;
  };
  // `live` is the number of slots a block can occupy. With 2100 slots against 2048 descriptors,
  // the last case can run out of spares, so failed allocations and failed moves are compared too.
  const Case cases[] = {
      {"a few blocks live", 21, 3000, 24},
      {"hundreds of blocks live, long free lists", 22, 6000, 600},
      {"the descriptors running out", 23, 5000, 2100},
  };
  enum class Way { kWalks, kIndexed, kMixed };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<u32>> answers;
    std::vector<std::vector<u8>> snapshots;
    for (Way way : {Way::kWalks, Way::kIndexed, Way::kMixed}) {
      // Spare descriptors keep what they last held: each way starts from
      // the same bytes.
      tol::memory::Fill(descriptors_, 0, BlockHeap::GetDescriptorArraySize());
      // Serials are part of each block's descriptor, so every way has to start counting from the
      // same value for the snapshots to match.
      GlobalSerialCounter().get() = 0;
      Reinitialise();
      const u64 read_backs = block_heap_detail::IndexReadBacks();
      u32 walks = 0;
      std::mt19937 rng(c.seed);
      std::vector<u32> slots(c.live, 0);
      std::vector<u32> got;
      for (u32 step = 0; step < c.ops; ++step) {
        const bool walk = way == Way::kWalks || (way == Way::kMixed && step % 7 == 3);
        // All five random values are drawn at every step, whatever branch follows. The three ways
        // therefore stay on the same sequence of requests even if one answer differed.
        u32& slot = slots[rng() % c.live];
        const u32 op = rng() % 8;
        const u32 bits = rng() % 17;
        const u32 size = rng() % (1u << bits);
        const u32 alignment = std::array<u32, 5>{0, 1, 4, 16, 256}[rng() % 5];
        if (slot != 0 && op < 5) {
          Heap().Free(slot);
          slot = 0;
        } else if (slot != 0) {
          // A failed resize leaves the old block allocated, so the slot keeps its address. Storing
          // the 0 would lose track of the block and it would never be freed.
          const u32 moved = Heap().Resize(slot, size);
          if (moved != 0) {
            slot = moved;
          }
          got.push_back(moved);
        } else if (op == 0) {
          slot = Heap().AllocateFromTop(size, alignment);
          got.push_back(slot);
        } else {
          walks += walk ? 1 : 0;
          slot = walk ? Heap().AllocateFirstFitWalking(size, alignment) : Heap().AllocateFirstFit(size, alignment);
          got.push_back(slot);
        }
        // Checked after every step, so a copy that drifts is caught at the operation that caused
        // it and not at a later wrong answer.
        ASSERT_TRUE(Heap().FreeIndexAgrees()) << "step " << step << ": the copy left the guest list";
      }
      // The copy stays in step by itself: it is read back once after the
      // start and once after each walk, never because it went wrong.
      if (way != Way::kWalks) {
        EXPECT_LE(block_heap_detail::IndexReadBacks() - read_backs, u64{walks} + 1);
      }
      EXPECT_EQ(Heap().Validate(), 1u);
      answers.push_back(got);
      snapshots.push_back(Snapshot());
    }
    // Entry 0 is the run in which every first fit walked the guest list, which serves as the
    // reference for the other two.
    EXPECT_EQ(answers[1], answers[0]) << "indexed";
    EXPECT_EQ(answers[2], answers[0]) << "mixed";
    EXPECT_TRUE(snapshots[1] == snapshots[0]) << "indexed: the heap or its descriptors differ";
    EXPECT_TRUE(snapshots[2] == snapshots[0]) << "mixed: the heap or its descriptors differ";
  }
}

// A copy that no longer matches the guest list (a word changed behind the
// heap's back) is read back before it is used, so the answer is still the
// walk's.
TEST_F(BlockHeapTest, ACopyOutOfStepIsReadBackBeforeItsAnswerIsUsed) {
  const u32 a = Heap().AllocateFirstFit(64, 16);
  const u32 b = Heap().AllocateFirstFit(64, 16);
  const u32 c = Heap().AllocateFirstFit(64, 16);
  // The three blocks lie 64 bytes apart, so the two frees merge into one stretch of 128 bytes at
  // `a`. Shrinking it by hand to 8 leaves bytes that no descriptor covers, so the heap would no
  // longer pass Validate after this point.
  Heap().Free(a);
  Heap().Free(b);
  // The freed stretch shrunk by hand: the first fit of 64 bytes must now
  // pass it, as the walk does, and take the tail after the last block.
  D(Heap().sentinel.nextFree).freeSize = 8;
  EXPECT_EQ(Heap().AllocateFirstFit(64, 16), c + 64) << "the shrunk stretch was used";
  // The next use reads the changed list back.
  const u64 read_backs = block_heap_detail::IndexReadBacks();
  // The stretch of 8 bytes is big enough for this request, so the answer `a` shows that the edited
  // size is in use. The counter was sampled after the previous allocation, so the single extra
  // read-back belongs to this call.
  EXPECT_EQ(Heap().AllocateFirstFit(4, 4), a);
  EXPECT_EQ(block_heap_detail::IndexReadBacks(), read_backs + 1);
}

}  // namespace
