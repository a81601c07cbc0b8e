/*
 * Checks how attribute words are decoded, routed, zero-filled and freed, using real allocations in
 * a guest environment. RouteOf turns a block's address back into the path that served it, and the
 * tables pair words with the expected path or alignment. Several tests free and allocate again so
 * that stale bytes would show, and one depends on the allocators not having been created yet.
 */
#include "port/game/core/memory/alloc_attributes.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/core/guest_layout.h"
#include "kit/system/kernel_memory.h"
#include "platform/os/process_heap.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/system_memory.h"
#include "testing/guest_test.h"

namespace {

using tol::kernel::MmQueryAllocationSize;
// The two directions of A and B are separate routes because identifier 151 changes only the end of
// the region a block comes from.
enum class Route { kPlatformHeap, kPlatformPhysical, kABottom, kATop, kBBottom, kBTop };

const char* Name(Route r) {
  switch (r) {
    case Route::kPlatformHeap:
      return "the process heap";
    case Route::kPlatformPhysical:
      return "platform physical memory";
    case Route::kABottom:
      return "allocator A from the bottom";
    case Route::kATop:
      return "allocator A from the top";
    case Route::kBBottom:
      return "allocator B from the bottom";
    case Route::kBTop:
      return "allocator B from the top";
  }
  return "?";
}

class AllocAttributesTest : public orv::testing::GuestTest {
 protected:
  // Where a block landed. Blocks are large enough for the heaps, so the
  // half of the region tells the direction.
  Route RouteOf(u32 block) {
    // Asking for the allocators creates them if needed, so a test that expects them to be absent
    // cannot use this helper.
    GlobalAllocatorA& a = AllocatorA();
    GlobalAllocatorB& b = AllocatorB();
    if (a.Owns(block)) {
      return block - a.heap.regionBase < kAllocatorARegionSize / 2 ? Route::kABottom : Route::kATop;
    }
    if (b.Owns(block)) {
      return block - b.heap.regionBase < kAllocatorBRegionSize / 2 ? Route::kBBottom : Route::kBTop;
    }
    // Neither allocator owns the block, so only the address is left to tell the two platform paths
    // apart.
    return block >= tol::layout::kPhysicalStart ? Route::kPlatformPhysical : Route::kPlatformHeap;
  }
};

// Without the physical bit, codes 0 and 4 give 16, code 2 gives 8 and the rest give 4. With it,
// the alignment is two to the power of the code but at least 4, and code 0 counts as 12: code 7
// gives 128, code 1 gives 4 and code 0 gives 4096.
TEST_F(AllocAttributesTest, AlignmentCodesDecodeByTheMemoryKind) {
  const u32 normal[16] = {16, 4, 8, 4, 16, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
  const u32 physical[16] = {4096, 4, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
  for (u32 code = 0; code < 16; ++code) {
    be<u32> word = code << 24;
    EXPECT_EQ(DecodeAllocAlignment(&word), normal[code]) << "normal code " << code;
    word = 0x80000000 | code << 24;
    EXPECT_EQ(DecodeAllocAlignment(&word), physical[code]) << "physical code " << code;
  }
}

// Each word is allocated, located and freed in turn. Take 0xA7970000: the top digit A sets the
// physical bit and kind 2, code 7 asks for 128 bytes, and identifier 0x97 is 151, so the block
// must come from the top of allocator A even though the physical bit is set.
TEST_F(AllocAttributesTest, EveryWordOfTheImageTakesItsRoute) {
  struct Row {
    u32 word;
    Route route;
    u32 alignment;
  };
  const Row rows[] = {
      {0x24810000, Route::kPlatformHeap, 16},
      {0x24800000, Route::kPlatformHeap, 16},
      {0x64800000, Route::kPlatformHeap, 16},
      {0x24870000, Route::kPlatformHeap, 16},
      {0x64870000, Route::kPlatformHeap, 16},
      {0x608A0000, Route::kPlatformHeap, 16},
      {0x608A2002, Route::kPlatformHeap, 16},
      {0x648A0008, Route::kPlatformHeap, 16},
      {0x618A0003, Route::kPlatformHeap, 4},
      {0x20980000, Route::kPlatformHeap, 16},
      {0x95800000, Route::kPlatformPhysical, 32},
      {0xA2800000, Route::kPlatformPhysical, 4},
      {0xA3800000, Route::kPlatformPhysical, 8},
      {0xA5800000, Route::kPlatformPhysical, 32},
      {0xB1800000, Route::kPlatformPhysical, 4},
      {0xB5800000, Route::kPlatformPhysical, 32},
      {0xB9800000, Route::kPlatformPhysical, 512},
      {0xB0980000, Route::kPlatformPhysical, 4096},
      {0x20970000, Route::kATop, 16},
      {0x24970000, Route::kATop, 16},
      {0xA7970000, Route::kATop, 128},
      {0x248C8000, Route::kABottom, 16},
      {0x618D0000, Route::kABottom, 4},
      {0xA08D0000, Route::kABottom, 4096},
      {0xE08D0000, Route::kABottom, 4096},
      {0xA0004000, Route::kABottom, 4096},
      {0xA1000000, Route::kABottom, 4},
      {0xA1006000, Route::kABottom, 4},
      {0xB0004000, Route::kBBottom, 4096},
      {0xBC000000, Route::kBBottom, 4096},
      {0xBC006000, Route::kBBottom, 4096},
      {0xF0004000, Route::kBBottom, 4096},
      {0x90000000, Route::kPlatformPhysical, 4096},  // kind 1 with identifier 0
      {0x00970000, Route::kBTop, 16},                // kind 0, identifier 151
      {0x30970000, Route::kBTop, 16},                // kind 3, identifier 151
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("word {:08X}", row.word));
    u32 block = AllocateWithAttributes(70000, row.word);
    ASSERT_NE(block, 0u);
    // The recorded word must match on platform routes as well, since it is stored before the route
    // is chosen.
    EXPECT_EQ(LastAllocAttributes().get(), row.word);
    // Comparing the names instead of the enum values makes a failure print the routes in words.
    EXPECT_STREQ(Name(RouteOf(block)), Name(row.route));
    EXPECT_EQ(block % row.alignment, 0u);
    FreeWithAttributes(block, row.word);
  }
  // Both heaps must still be consistent after the mixed run of top, bottom and aligned blocks has
  // been freed.
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
  EXPECT_EQ(AllocatorB().heap.Validate(), 1u);
}

// The identifier test subtracts 140 in unsigned arithmetic, so 1 to 139 wrap to huge values and
// fail the range check. Within range the mask decides: 151 gives 11, and bit 11 of 0x803 is set,
// while 142 gives 2, whose bit is clear. Identifier 0 is accepted separately and is checked after
// the loop.
TEST_F(AllocAttributesTest, OnlyFourIdentifiersAreTheGames) {
  for (u32 id = 1; id < 256; ++id) {
    bool games = id == 140 || id == 141 || id == 151;
    for (u32 kind : {0u, 2u, 3u}) {
      AllocAttributes a{kind << 28 | id << 16};
      EXPECT_EQ(a.forGameAllocators(), games) << "identifier " << id << " kind " << kind;
    }
    EXPECT_FALSE((AllocAttributes{1u << 28 | id << 16}.forGameAllocators())) << "kind 1 is always the platform's";
  }
  EXPECT_TRUE(AllocAttributes{0}.forGameAllocators());
}

// Both words have code 0 with the physical bit, which decodes to 4096. A request of 100 bytes
// would otherwise suit a small pool, so the test also checks which part of the allocator served
// it.
TEST_F(AllocAttributesTest, ThePhysicalBitWithCodeZeroAsksTheAllocatorFor4096) {
  u32 a = AllocateWithAttributes(100, 0xA0004000);
  EXPECT_EQ(a % 4096, 0u);
  EXPECT_EQ(AllocatorA().pools.Owns(a), 0u) << "no pool has blocks of 4096 in A";
  u32 b = AllocateWithAttributes(100, 0xB0004000);
  EXPECT_EQ(b % 4096, 0u);
  EXPECT_EQ(AllocatorB().pools.Owns(b), 1u) << "B's 4096-byte pool";
}

// The two words of a row differ only in bit 30, so both requests take the same route. The first
// block is filled with 0xEE and freed, so that a second block reusing its memory would show those
// bytes if the fill were left out.
TEST_F(AllocAttributesTest, ZeroFillClearsTheBlockAndAFailureWritesNothing) {
  struct Row {
    u32 dirty_word;
    u32 zero_word;
  };
  const Row rows[] = {
      {0x218D0000, 0x618D0000},  // allocator A
      {0xB0004000, 0xF0004000},  // allocator B
      {0x24800000, 0x64800000},  // the process heap
      {0xB5800000, 0xF5800000},  // platform physical memory
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("word {:08X}", row.zero_word));
    u32 dirty = AllocateWithAttributes(5000, row.dirty_word);
    tol::memory::Fill(dirty, 0xEE, 5000);
    FreeWithAttributes(dirty, row.dirty_word);
    u32 block = AllocateWithAttributes(5000, row.zero_word);
    ASSERT_NE(block, 0u);
    // A step of 97 samples 52 offsets across the 5000 bytes, at varying positions within a word.
    for (u32 i = 0; i < 5000; i += 97) {
      ASSERT_EQ(Load<u8>(block + i), 0u) << "offset " << i;
    }
    FreeWithAttributes(block, row.zero_word);
  }
  // Both words ask for zero-fill, so a fill that ignored the failed result would write from guest
  // address 0.
  EXPECT_EQ(AllocateWithAttributes(0xFFFFFFFF, 0xE08D0000), 0u);
  EXPECT_EQ(AllocateWithAttributes(0xFFFFFFFF, 0xF0004000), 0u);
}

// The words passed to the first two frees are swapped on purpose: each names the allocator that
// does not own the block. The platform blocks follow, where the word does matter, because its
// physical bit selects how the size is queried.
TEST_F(AllocAttributesTest, OwnershipDecidesWhoFrees) {
  u32 a_block = AllocateWithAttributes(70000, 0x248C8000);
  u32 b_block = AllocateWithAttributes(70000, 0xB0004000);
  FreeWithAttributes(a_block, 0xB0004000);  // a word that names B
  FreeWithAttributes(b_block, 0x248C8000);  // a word that names A
  EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(a_block));
  EXPECT_EQ(AllocatorB().heap.FindDescriptor(b_block), 0u);

  u32 heap_block = AllocateWithAttributes(64, 0x24810000);
  EXPECT_EQ(PlatformHeapSize(PlatformGetProcessHeap(), 0, heap_block), 64u);
  EXPECT_EQ(GetAllocationSize(heap_block, 0x24810000), 64u);
  FreeWithAttributes(heap_block, 0x24810000);
  // The failed size query shows that the heap no longer knows the block.
  EXPECT_EQ(PlatformHeapSize(PlatformGetProcessHeap(), 0, heap_block), kHeapSizeFailed);

  u32 physical = AllocateWithAttributes(100, 0xA5800000);
  // A physical block reports the size of its whole allocation, so 100 requested bytes read as
  // 65536.
  EXPECT_EQ(GetAllocationSize(physical, 0xA5800000), 0x10000u) << "one large page";
  FreeWithAttributes(physical, 0xA5800000);
  EXPECT_EQ(MmQueryAllocationSize(physical), 0u);
}

// Depends on a fresh environment in which nothing has asked for allocator A or B. The null frees
// name both an allocator route and a platform route, and neither may create them.
TEST_F(AllocAttributesTest, ThePlatformPathAndFreeingZeroCreateNoAllocator) {
  u32 block = AllocateWithAttributes(64, 0x24810000);
  EXPECT_NE(block, 0u);
  FreeWithAttributes(0, 0xB0004000);
  FreeWithAttributes(0, 0x24810000);
  EXPECT_FALSE(GlobalAllocatorsReady());
  // Called directly because FreeWithAttributes would ask B and A about a block that is not null,
  // creating both.
  FreeSystemMemory(block, 0x24810000);
  FreeSystemMemory(0, 0x80000000);  // a null physical block is ignored
}

// Calls the platform path without the front, which leaves alignment and zero-fill to it. Each word
// runs once without bit 30 and once with it; only the second run promises cleared bytes, so only
// that one reads them.
TEST_F(AllocAttributesTest, TheSystemFallbackAlignsAndClearsByTheWord) {
  struct Row {
    u32 word;
    u32 alignment;
  };
  const Row rows[] = {
      {0x80000000, 4096},   // physical, code 0 taken as 12
      {0x81000000, 4},      // code 1: 4 bytes, not 2
      {0x8C000000, 4096},   // code 12
      {0x8F000000, 32768},  // code 15
      {0x00000000, 16},     // the process heap
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("word {:08X}", row.word));
    for (u32 zero : {0u, 0x40000000u}) {
      u32 dirty = AllocateSystemMemory(3000, row.word);
      ASSERT_NE(dirty, 0u);
      tol::memory::Fill(dirty, 0xA5, 3000);
      FreeSystemMemory(dirty, row.word);
      u32 block = AllocateSystemMemory(3000, row.word | zero);
      ASSERT_NE(block, 0u);
      EXPECT_EQ(block % row.alignment, 0u);
      if (zero != 0) {
        for (u32 i = 0; i < 3000; i += 61) {
          ASSERT_EQ(Load<u8>(block + i), 0u) << "offset " << i;
        }
      }
      FreeSystemMemory(block, row.word);
    }
  }
  FreeSystemMemory(0, 0);  // a null heap block goes to the heap's free as it is
}

TEST_F(AllocAttributesTest, TheFrontIsReachedThroughItsGuestAddress) {
  // The arguments keep the order of the native function, size and then word. Identifier 141 with
  // kind 2 leads to allocator A.
  u32 block = GuestCall<u32>(0x824BDFF8, 100u, 0x618D0000u);
  EXPECT_TRUE(AllocatorA().Owns(block));
  EXPECT_EQ(LastAllocAttributes().get(), 0x618D0000u);
}

}  // namespace
