#include "port/game/script/heap/small_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "port/game/core/memory/block_visitor.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

constexpr u32 kRegion = kSmallBlockRegionSize;
constexpr const char* kTrap = "tw/td trap hit (type 22)";

// Blocks handed to the recording visitor, in walk order.
struct Visit {
  u32 block;
  u32 payload;
  u32 size;
  bool used;
  std::string text;
  u32 label;
};
std::vector<Visit> g_visits;
u32 g_stop_after = 0;

u8 RecordVisit(u32, BlockReport* report) {
  g_visits.push_back({report->block, report->address, report->size, report->isUsed != 0,
                      std::string(Translate<const char>(report->text)), report->reserved[0]});
  return g_stop_after != 0 && g_visits.size() >= g_stop_after ? 0 : 1;
}

class SmallHeapTest : public orv::testing::GuestTest {
 public:
  void SetUp() override {
    GuestTest::SetUp();
    heap_ = image_.Reserve(sizeof(SmallHeap), 16);
    base_ = image_.Reserve(kRegion, 0x80);
    Heap().classTable = SmallHeap::ClassTable();
    Reset();
  }

  // A freshly laid-out heap over the same region.
  void Reset() {
    Heap().LayOut(base_, kRegion);
    g_visits.clear();
    g_stop_after = 0;
  }

  SmallHeap& Heap() { return *Translate<SmallHeap>(heap_); }
  SmallHeapBlock& Block(u32 block) { return *Translate<SmallHeapBlock>(block); }
  u32 Sentinel() { return Heap().sentinel; }
  u32 PayloadSize(u32 payload) { return Block(payload - 8).GetPayloadSize(); }

  std::vector<u32> FreeList() {
    std::vector<u32> list;
    for (u32 b = Block(Sentinel()).nextFree; b != Sentinel() && list.size() < 100000; b = Block(b).nextFree) {
      list.push_back(b);
    }
    return list;
  }

  HeapStatistics Statistics() {
    HeapStatistics s{};
    Heap().GetStatistics(&s);
    return s;
  }

  u32 Visitor() {
    u32 table = image_.DispatchTable({ImageBuilder::Bind(GuestEntry<&RecordVisit>, "RecordVisit")});
    return image_.Object(table, 4);
  }

  ImageBuilder image_;
  u32 heap_ = 0;
  u32 base_ = 0;
};

TEST_F(SmallHeapTest, AFreshRegionIsOneFreeBlockClosedByTheSentinelInItsLast16Bytes) {
  u32 first = base_;
  u32 end = base_ + 0xFFFF0;
  EXPECT_EQ(Sentinel(), end);
  EXPECT_EQ(Heap().regionSize, end - first);
  SmallHeapBlock& e = Block(end);
  EXPECT_EQ(e.next, first);
  EXPECT_EQ(e.prevAndFree, first);
  EXPECT_EQ(e.nextFree, first);
  EXPECT_EQ(e.prevFree, first);
  SmallHeapBlock& s = Block(first);
  EXPECT_EQ(s.next, end);
  EXPECT_EQ(s.prevAndFree, end | 1);
  EXPECT_EQ(s.nextFree, end);
  EXPECT_EQ(s.prevFree, end);
  EXPECT_EQ(Heap().GetLargestFreeSize(), 0xFFFE8u);
  HeapStatistics st = Statistics();
  EXPECT_EQ(st.usedBytes, 0u);
  EXPECT_EQ(st.freeBytes, 0xFFFE8u);
  EXPECT_EQ(st.largestFree, 0xFFFE8u);
  EXPECT_EQ(st.usedBlocks, 0u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(SmallHeapTest, ARegionFourBytesOffEightKeepsItsBlocksAligned) {
  Heap().LayOut(base_ + 4, kRegion - 8);
  EXPECT_EQ(Heap().FirstBlock(), base_ + 8);
  EXPECT_EQ(Sentinel(), (base_ + 4 + kRegion - 8 - 16) & ~7u);
  EXPECT_EQ(Heap().Validate(), 1u);
  u32 p = Heap().Alloc(5);
  EXPECT_EQ(p, base_ + 16);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(SmallHeapTest, RequestsRoundUpToEightAndZeroTakesRoomForTheFreeListWords) {
  struct Case {
    u32 request;
    u32 payload;
  } cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {100, 104}};
  for (const Case& c : cases) {
    u32 p = Heap().Alloc(c.request);
    ASSERT_NE(p, 0u) << c.request;
    EXPECT_EQ(PayloadSize(p), c.payload) << "request " << c.request;
    EXPECT_EQ(p % 8, 0u);
  }
  EXPECT_EQ(Heap().Validate(), 1u);
  EXPECT_EQ(FreeList().size(), 1u);
}

TEST_F(SmallHeapTest, AFitWithin16BytesIsHandedOutWholeAndALargerOneIsSplitInPlace) {
  // Carve free blocks of 40 and 64 payload bytes between used ones.
  u32 a = Heap().Alloc(40);
  u32 guard1 = Heap().Alloc(8);
  u32 b = Heap().Alloc(64);
  u32 guard2 = Heap().Alloc(8);
  Heap().Free(a);
  Heap().Free(b);
  ASSERT_EQ(FreeList().size(), 3u);

  // 40 - 24 = 16 bytes over: whole.
  u32 whole = Heap().Alloc(24);
  EXPECT_EQ(whole, a);
  EXPECT_EQ(PayloadSize(whole), 40u);
  // 64 - 40 = 24 bytes over: split, the rest stays second on the list.
  u32 split = Heap().Alloc(40);
  EXPECT_EQ(split, b);
  EXPECT_EQ(PayloadSize(split), 40u);
  std::vector<u32> list = FreeList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], b + 40);
  EXPECT_EQ(Block(list[0]).GetPayloadSize(), 16u);
  EXPECT_EQ(Heap().Validate(), 1u);
  (void)guard1;
  (void)guard2;
}

TEST_F(SmallHeapTest, FreeingBetweenTwoFreeBlocksLeavesOneAtTheLowerPosition) {
  u32 p[5];
  for (u32& x : p) {
    x = Heap().Alloc(16);
  }
  Heap().Free(p[1]);
  Heap().Free(p[3]);
  std::vector<u32> before = FreeList();
  ASSERT_EQ(before.size(), 3u);
  Heap().Free(p[2]);
  std::vector<u32> after = FreeList();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], p[1] - 8);
  EXPECT_EQ(Block(after[0]).GetPayloadSize(), 3 * 24u - 8);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(SmallHeapTest, EachMergeCaseKeepsTheChainsSound) {
  struct Case {
    const char* name;
    std::vector<int> free_first;  // freed before the block under test (index 1)
  } cases[] = {
      {"no free neighbour", {}},
      {"next free", {2}},
      {"previous free", {0}},
      {"both free", {0, 2}},
  };
  for (const Case& c : cases) {
    Reset();
    u32 p[4];
    for (u32& x : p) {
      x = Heap().Alloc(32);
    }
    for (int i : c.free_first) {
      Heap().Free(p[i]);
    }
    Heap().Free(p[1]);
    EXPECT_EQ(Heap().Validate(), 1u) << c.name;
    HeapStatistics s = Statistics();
    EXPECT_EQ(s.usedBlocks, 4u - 1 - c.free_first.size()) << c.name;
  }
}

TEST_F(SmallHeapTest, FreeingAFullRegionInAnyOrderRestoresTheSingleBlock) {
  for (u32 seed : {1u, 2u, 3u}) {
    Reset();
    std::vector<u32> blocks;
    std::mt19937 rng(seed);
    while (true) {
      u32 p = Heap().Alloc(8 + 8 * (rng() % 64));
      if (p == 0) {
        break;
      }
      blocks.push_back(p);
    }
    // The tail that no request fitted.
    while (u32 p = Heap().Alloc(8)) {
      blocks.push_back(p);
    }
    EXPECT_TRUE(FreeList().empty()) << "seed " << seed;
    std::shuffle(blocks.begin(), blocks.end(), rng);
    for (u32 p : blocks) {
      Heap().Free(p);
    }
    ASSERT_EQ(Heap().Validate(), 1u) << "seed " << seed;
    std::vector<u32> list = FreeList();
    ASSERT_EQ(list.size(), 1u) << "seed " << seed;
    EXPECT_EQ(list[0], base_);
    EXPECT_EQ(Block(Sentinel()).nextFree, base_);
    EXPECT_EQ(Block(Sentinel()).prevFree, base_);
  }
}

TEST_F(SmallHeapTest, RandomSequencesKeepEveryInvariant) {
  for (u32 seed = 100; seed < 110; ++seed) {
    Reset();
    std::mt19937 rng(seed);
    std::vector<u32> live;
    for (int step = 0; step < 3000; ++step) {
      if (live.empty() || rng() % 3 != 0) {
        u32 size = rng() % 4 == 0 ? rng() % 2048 : rng() % 64;
        if (u32 p = Heap().Alloc(size)) {
          live.push_back(p);
        }
      } else {
        size_t i = rng() % live.size();
        Heap().Free(live[i]);
        live[i] = live.back();
        live.pop_back();
      }
      if (step % 50 == 0) {
        ASSERT_EQ(Heap().Validate(), 1u) << "seed " << seed << " step " << step;
      }
    }
    ASSERT_EQ(Heap().Validate(), 1u) << "seed " << seed;
    std::vector<u32> list = FreeList();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << "seed " << seed;
    HeapStatistics s = Statistics();
    EXPECT_EQ(s.usedBlocks, live.size()) << "seed " << seed;
    EXPECT_EQ(s.usedBytes + s.freeBytes + 8 * (s.usedBlocks + list.size()), Heap().regionSize.value())
        << "seed " << seed;
  }
}

TEST_F(SmallHeapTest, ARequestLargerThanEveryFreeBlockFailsEvenWhenTheTotalWouldDo) {
  std::vector<u32> blocks;
  while (u32 p = Heap().Alloc(1000)) {
    blocks.push_back(p);
  }
  for (size_t i = 0; i < blocks.size(); i += 2) {
    Heap().Free(blocks[i]);
  }
  HeapStatistics s = Statistics();
  EXPECT_GT(s.freeBytes, 4000u);
  EXPECT_EQ(Heap().Alloc(1001), 0u);
  EXPECT_NE(Heap().Alloc(1000), 0u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(SmallHeapTest, FreeingAZeroByteBlockWithoutFreeNeighboursLeavesTheNextHeaderIntact) {
  u32 a = Heap().Alloc(8);
  u32 zero = Heap().Alloc(0);
  u32 c = Heap().Alloc(8);
  Heap().Free(zero);
  EXPECT_EQ(Heap().Validate(), 1u);
  EXPECT_EQ(Block(c - 8).GetPrev(), zero - 8);
  EXPECT_EQ(Heap().Alloc(8), zero);
  (void)a;
}

TEST_F(SmallHeapTest, AHugeRequestFailsInsteadOfWrappingToASmallBlock) {
  EXPECT_EQ(Heap().Alloc(0xFFFFFFFC), 0u);
  EXPECT_EQ(Heap().Alloc(0xFFFFFFF8), 0u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(SmallHeapTest, TheLargestRequestFillsTheRegionExactly) {
  u32 p = Heap().Alloc(0xFFFE8);
  EXPECT_EQ(p, base_ + 8);
  EXPECT_TRUE(FreeList().empty());
  EXPECT_EQ(Heap().Alloc(1), 0u);
  Heap().Free(p);
  EXPECT_EQ(Heap().GetLargestFreeSize(), 0xFFFE8u);
}

TEST_F(SmallHeapTest, StrayAndRepeatedFreesAreRefusedWithTheAssertion) {
  ScopedLogCapture log;
  u32 p = Heap().Alloc(16);
  u32 q = Heap().Alloc(16);
  Heap().Free(0);
  EXPECT_FALSE(log.Contains(kTrap));
  Heap().Free(p);
  Heap().Free(p);                     // twice
  Heap().Free(base_ + kRegion + 64);  // outside the region
  Heap().Free(q + 4);                 // not a block
  EXPECT_EQ(log.Messages().size(), 3u);
  EXPECT_EQ(Heap().Validate(), 1u);
  Heap().Free(q);
  EXPECT_EQ(FreeList().size(), 1u);
}

TEST_F(SmallHeapTest, ValidateReportsABrokenChain) {
  struct Case {
    const char* name;
    void (*damage)(SmallHeapTest&, u32 a, u32 b);
  } cases[] = {
      {"previous word", [](SmallHeapTest& t, u32 a, u32) { t.Block(a - 8).prevAndFree = a; }},
      {"free flag without list entry", [](SmallHeapTest& t, u32, u32 b) { t.Block(b - 8).MarkFree(); }},
      {"next word outside the region", [](SmallHeapTest& t, u32 a, u32) { t.Block(a - 8).next = 16; }},
      {"size total", [](SmallHeapTest& t, u32, u32) { t.Heap().regionSize = t.Heap().regionSize - 8; }},
  };
  for (const Case& c : cases) {
    Reset();
    ScopedLogCapture log;
    u32 a = Heap().Alloc(24);
    u32 b = Heap().Alloc(24);
    c.damage(*this, a, b);
    EXPECT_EQ(Heap().Validate(), 0u) << c.name;
    EXPECT_TRUE(log.Contains(kTrap)) << c.name;
  }
}

TEST_F(SmallHeapTest, WalkDescribesEveryBlockAndStopsWhenTheVisitorSaysSo) {
  u32 a = Heap().Alloc(8);
  u32 b = Heap().Alloc(32);
  Heap().Free(a);
  u32 visitor = Visitor();
  EXPECT_EQ(Heap().Walk(visitor), 1u);
  ASSERT_EQ(g_visits.size(), 3u);
  EXPECT_EQ(g_visits[0].block, a - 8);
  EXPECT_EQ(g_visits[0].payload, a);
  EXPECT_FALSE(g_visits[0].used);
  EXPECT_EQ(g_visits[1].payload, b);
  EXPECT_EQ(g_visits[1].size, 32u);
  EXPECT_TRUE(g_visits[1].used);
  EXPECT_EQ(g_visits[1].text, fmt::format("used {:08X}        32 bytes", b - 8));
  EXPECT_EQ(std::string(Translate<const char>(g_visits[1].label)), "SmallHeap");

  g_visits.clear();
  g_stop_after = 2;
  EXPECT_EQ(Heap().Walk(visitor), 0u);
  EXPECT_EQ(g_visits.size(), 2u);
}

TEST_F(SmallHeapTest, StatisticsAndQueriesThroughTheClassTable) {
  u32 a = Heap().Alloc(100);
  Heap().Alloc(8);
  HeapStatistics s = Statistics();
  EXPECT_EQ(s.usedBytes, 104u + 8u);
  EXPECT_EQ(s.usedBlocks, 2u);
  EXPECT_EQ(s.totalCount, 2u);
  EXPECT_EQ(s.availableCount, 0u);
  EXPECT_EQ(s.freeBytes, s.largestFree);

  be<u32> size = 0;
  EXPECT_EQ(SmallHeap::GetAllocationSize(a, &size), 1u);
  EXPECT_EQ(size, 104u);
  EXPECT_EQ(GuestVirtualCall<u32>(heap_, small_heap_slot::kContains, base_), 1u);
  EXPECT_EQ(GuestVirtualCall<u32>(heap_, small_heap_slot::kContains, base_ + Heap().regionSize), 0u);
  EXPECT_EQ(GuestVirtualCall<u32>(heap_, small_heap_slot::kGetLargestFreeSize), s.largestFree.value());

  ScopedLogCapture log;
  Heap().ReportStatistics();
  EXPECT_TRUE(log.Contains(fmt::format("SmallHeap: 112 bytes in 2 blocks used, {} bytes free", s.freeBytes)));
}

TEST_F(SmallHeapTest, InitLaysTheHeapOutOverTheAllocatorsRegionWord) {
  Store<u32>(kSmallBlockRegionWord, base_);
  Heap().Alloc(64);
  Heap().Init();
  EXPECT_EQ(Heap().GetLargestFreeSize(), 0xFFFE8u);
  EXPECT_EQ(Heap().regionBase, base_);
}

TEST_F(SmallHeapTest, BlockAccessorsKeepOrSetTheFreeFlagAsNamed) {
  u32 p = Heap().Alloc(16);
  SmallHeapBlock& used = Block(p - 8);
  SmallHeapBlock& free = Block(used.next);
  free.SetPrev(0x1234560);
  EXPECT_EQ(free.IsFree(), 1u);
  EXPECT_EQ(free.GetPrev(), 0x1234560u);
  free.SetPrevAndFree(p - 8, 0);
  EXPECT_EQ(free.IsFree(), 0u);
  free.SetPrevAndFree(p - 8, 1);
  EXPECT_EQ(free.prevAndFree, (p - 8) | 1);
  // The only free block: unlinking empties the list.
  free.Unlink();
  EXPECT_EQ(Block(Sentinel()).nextFree, Sentinel());
  EXPECT_EQ(Block(Sentinel()).prevFree, Sentinel());
  EXPECT_EQ(free.IsFree(), 0u);
}

// Alloc and Free answer from a host copy of the free list; the walks over
// the guest list are the reference. One sequence of requests and releases
// runs on a fresh heap each way; every answer and, at the end, every byte
// of the region must be the same. In the mixed rows the walks change the
// heap between indexed calls, so the copy must notice and read the list back.
TEST_F(SmallHeapTest, TheIndexedOperationsAgreeWithTheWalks) {
  enum class Way { kWalks, kIndexed, kMixed };
  struct Case {
    const char* name;
    u32 seed;
    u32 ops;
    u32 live;                    // slots of live blocks
    u32 (*size)(std::mt19937&);  // the size of a request
  };
  const Case cases[] = {
      {"the script machine's mix", 13, 6000, 400,
       [](std::mt19937& r) -> u32 {
         const u32 kind = r() % 100;
         return kind < 60 ? 3 + r() % 64 : kind < 90 ? 32 : 32 * (1 + r() % 8) * (r() % 2 == 0 ? 4 : 1);
       }},
      {"tiny and empty requests", 5, 4000, 300, [](std::mt19937& r) -> u32 { return r() % 12; }},
      {"large requests until the heap runs out", 7, 3000, 200,
       [](std::mt19937& r) -> u32 { return 4096 + r() % 16384; }},
      {"requests no heap can serve", 9, 500, 50,
       [](std::mt19937& r) -> u32 { return r() % 2 == 0 ? 0xFFFFFFFFu - r() % 8 : 24; }},
      // Thousands of small free blocks: the copy outgrows its first room and
      // blocks go in and out at both ends of a long list.
      {"thousands of free blocks", 21, 40000, 8000,
       [](std::mt19937& r) -> u32 { return r() % 4 == 0 ? 40 + r() % 200 : 1 + r() % 24; }},
      // Requests that fit only a block far down a long list of small ones.
      {"a large request behind many small free blocks", 23, 12000, 2000,
       [](std::mt19937& r) -> u32 { return r() % 16 == 0 ? 500 + r() % 3000 : 8 + r() % 17; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<u32>> answers;
    std::vector<std::vector<u8>> regions;
    for (Way way : {Way::kWalks, Way::kIndexed, Way::kMixed}) {
      tol::memory::Fill(base_, 0, kRegion);
      Reset();
      const u64 read_backs = small_heap_detail::IndexReadBacks();
      u32 walks = 0;
      std::mt19937 rng(c.seed);
      std::vector<u32> slots(c.live, 0);
      std::vector<u32> got;
      for (u32 step = 0; step < c.ops; ++step) {
        const bool walk = way == Way::kWalks || (way == Way::kMixed && step % 7 == 3);
        walks += walk ? 1 : 0;
        u32& slot = slots[rng() % c.live];
        if (slot != 0) {
          walk ? Heap().FreeWalking(slot) : Heap().Free(slot);
          slot = 0;
        } else {
          const u32 size = c.size(rng);
          slot = walk ? Heap().AllocWalking(size) : Heap().Alloc(size);
          got.push_back(slot);
        }
      }
      for (u32& slot : slots) {
        if (slot != 0) {
          Heap().Free(slot);
        }
      }
      // The copy stays in step by itself: it is read back once after the
      // lay-out and once after each walk, never because it went wrong.
      if (way != Way::kWalks) {
        EXPECT_LE(small_heap_detail::IndexReadBacks() - read_backs, u64{walks} + 1);
      }
      answers.push_back(got);
      std::vector<u8> bytes(kRegion);
      tol::memory::Read(bytes.data(), base_, kRegion);
      regions.push_back(bytes);
      EXPECT_EQ(Heap().Validate(), 1u);
    }
    EXPECT_EQ(answers[1], answers[0]) << "indexed";
    EXPECT_EQ(answers[2], answers[0]) << "mixed";
    EXPECT_TRUE(regions[1] == regions[0]) << "indexed: the region differs";
    EXPECT_TRUE(regions[2] == regions[0]) << "mixed: the region differs";
  }
}

// A freed block's place found from the host copy, against the walk, in free
// lists of every length from none to past where the copy changes its way of
// searching, at both ends and inside, for a block with no free neighbour and
// for one merging with either.
TEST_F(SmallHeapTest, AFreedBlockFindsItsPlaceInFreeListsOfEveryLength) {
  // Three used blocks, then `units` of used, free, used, used; the rest of
  // the region stays one free block above them all, or is handed out too.
  // The targets name blocks by number.
  const auto lay_out = [this](u32 units, bool fill) {
    Reset();
    std::vector<u32> blocks;
    for (u32 i = 0; i < 3 + 4 * units; ++i) {
      blocks.push_back(Heap().Alloc(8 + 8 * (i % 5)));
    }
    if (fill) {
      blocks.push_back(Heap().Alloc(Heap().GetLargestFreeSize()));
    }
    for (u32 u = 0; u < units; ++u) {
      Heap().Free(blocks[3 + 4 * u + 1]);
    }
    return blocks;
  };
  for (u32 cell = 0; cell <= 2 * 140 + 1; ++cell) {
    const u32 units = cell / 2;
    const bool fill = cell % 2 == 1;
    std::vector<u32> targets = {1};  // below every free block
    for (u32 u : {0u, 1u, units / 3, units / 2, units - 2, units - 1}) {
      if (u < units) {
        for (u32 at : {0u, 2u, 3u}) {  // merging with the next, with the previous, alone
          targets.push_back(3 + 4 * u + at);
        }
      }
    }
    for (u32 target : targets) {
      SCOPED_TRACE(::testing::Message() << units << " units, block " << target << (fill ? ", region full" : ""));
      std::vector<std::vector<u8>> regions;
      for (bool walk : {true, false}) {
        const std::vector<u32> blocks = lay_out(units, fill);
        walk ? Heap().FreeWalking(blocks[target]) : Heap().Free(blocks[target]);
        ASSERT_EQ(Heap().Validate(), 1u);
        std::vector<u8> bytes(blocks[3 + 4 * units - 1] + 64 - base_);
        tol::memory::Read(bytes.data(), base_, static_cast<u32>(bytes.size()));
        regions.push_back(bytes);
        regions.back().resize(regions.back().size() + 16);
        tol::memory::Read(regions.back().data() + bytes.size(), Sentinel(), 16);
        if (!walk) {
          // The copy found the place itself: it did not give up for the walk,
          // so the next request finds it still in step.
          const u64 read_backs = small_heap_detail::IndexReadBacks();
          EXPECT_EQ(Heap().Alloc(kRegion), 0u);
          EXPECT_EQ(small_heap_detail::IndexReadBacks(), read_backs);
        }
      }
      ASSERT_TRUE(regions[1] == regions[0]);
    }
  }
  // No free block at all: the region handed out whole, in two blocks.
  std::vector<std::vector<u8>> regions;
  for (bool walk : {true, false}) {
    Reset();
    const u32 small = Heap().Alloc(16);
    ASSERT_NE(Heap().Alloc(Heap().GetLargestFreeSize()), 0u);
    ASSERT_TRUE(FreeList().empty());
    walk ? Heap().FreeWalking(small) : Heap().Free(small);
    ASSERT_EQ(Heap().Validate(), 1u);
    regions.emplace_back(64);
    tol::memory::Read(regions.back().data(), base_, 48);
    tol::memory::Read(regions.back().data() + 48, Sentinel(), 16);
  }
  EXPECT_TRUE(regions[1] == regions[0]);
}

}  // namespace

namespace {

// The statistics record word by word against a walk of the block chain,
// after a random mix of requests and releases: used sum, free sum, largest
// free payload, used count, 0, used count again.
TEST_F(SmallHeapTest, TheStatisticsRecordMatchesAWalkOfTheChainWordByWord) {
  std::mt19937 rng(7);
  std::vector<u32> live;
  for (int step = 0; step < 800; ++step) {
    if (live.empty() || rng() % 3 != 0) {
      if (u32 p = Heap().Alloc(rng() % 300)) {
        live.push_back(p);
      }
    } else {
      const size_t i = rng() % live.size();
      Heap().Free(live[i]);
      live[i] = live.back();
      live.pop_back();
    }
  }
  u32 used = 0, free = 0, largest = 0, used_count = 0, blocks = 0;
  for (u32 b = Block(Sentinel()).next; b != Sentinel(); b = Block(b).next, ++blocks) {
    const u32 size = Block(b).next - b - 8;
    if ((Block(b).prevAndFree & 1u) != 0) {
      free += size;
      largest = std::max(largest, size);
    } else {
      used += size;
      ++used_count;
    }
  }
  const u32 record = image_.Reserve(24);
  for (u32 i = 0; i < 6; ++i) {
    Store<u32>(record + 4 * i, 0xCDCDCDCD);
  }
  GuestVirtualCall<void>(heap_, small_heap_slot::kGetStatistics, record);
  const u32 want[6] = {used, free, largest, used_count, 0, used_count};
  for (u32 i = 0; i < 6; ++i) {
    EXPECT_EQ(Load<u32>(record + 4 * i), want[i]) << "word +" << 4 * i;
  }
  EXPECT_EQ(used_count, live.size());
  EXPECT_EQ(used + free + 8 * blocks, Sentinel() - Heap().FirstBlock()) << "payloads and headers tile E - S";
  EXPECT_EQ(Heap().GetLargestFreeSize(), largest);
}

}  // namespace
