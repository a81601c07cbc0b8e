/*
 * Exercises the two global allocators from set-up to concurrent use, through their methods, the
 * wrapper functions and guest calls by class table. Each test starts in its own guest memory with
 * no allocator built, and the first call of A() or B() runs the set-up of both. A test that reads
 * the pointer words or the serial counter directly therefore has to run InitGlobalAllocators
 * first. Results are judged by comparing statistics taken before and after, by validating the
 * heaps' own structures, and by capturing the log where a refusal or a failure is reported.
 */
#include "port/game/core/memory/global_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "kit/core/guest_layout.h"
#include "kit/core/state_reset.h"
#include "kit/system/kernel_memory.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/serial_word.h"
#include "port/game/core/memory/visitor_recorder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;
using tol::kernel::kCriticalSectionType;
using tol::kernel::MmAllocatePhysicalMemoryEx;
using tol::kernel::MmQueryAllocationSize;
using tol::kernel::RtlCriticalSection;

// The log text of a refused operation. The call logs it and returns, so tests search a log capture
// for it.
constexpr const char* kTrap = "tw/td trap hit (type 22)";
// Block counts times sizes, smallest pool first: 8192*4 + 4096*8 + 2048*16 + 10240*32 + 10240*64 +
// 3072*128 = 1474560. A change to one pool must be carried into both this sum and the count below.
constexpr u32 kPoolBytesA = 1474560;
constexpr u32 kPoolBlocksA = 8192 + 4096 + 2048 + 10240 + 10240 + 3072;
// Bytes of B's descriptor array (114688). It is a used block of A's heap, so it shows up in A's
// statistics.
constexpr u32 kDescriptorBytes = 0x1C000;

// Shared access to the allocators and small helpers. It keeps no allocator pointer of its own,
// because each test has a different address space.
class GlobalAllocatorTest : public orv::testing::GuestTest {
 public:
  // Runs the set-up when it has not run yet, so a test that must see the state before set-up
  // cannot call this first.
  GlobalAllocatorA& A() { return AllocatorA(); }
  GlobalAllocatorB& B() { return AllocatorB(); }

  HeapStatistics Statistics(GlobalAllocatorA& a) {
    HeapStatistics s{};
    a.GetStatistics(&s);
    return s;
  }
  HeapStatistics Statistics(GlobalAllocatorB& b) {
    HeapStatistics s{};
    b.GetStatistics(&s);
    return s;
  }
  // Puts the counters in one fixed order so that a single equality check compares two whole
  // snapshots.
  static std::vector<u32> Words(const HeapStatistics& s) {
    return {s.usedBytes, s.freeBytes, s.largestFree, s.usedBlocks, s.availableCount, s.totalCount};
  }
  // The used blocks of A's inline heap, in address order.
  std::vector<std::pair<u32, u32>> UsedHeapBlocksOfA() {
    std::vector<std::pair<u32, u32>> used;
    InlineHeap& heap = A().heap;
    u32 sentinel = tol::memory::HostToGuest(&heap.sentinel);
    // The list is a ring through the sentinel inside the heap object, so the walk ends on coming
    // back to it and not on a zero link.
    for (u32 h = heap.sentinel.next; h != sentinel; h = Translate<InlineHeapHeader>(h)->next) {
      const InlineHeapHeader& header = *Translate<InlineHeapHeader>(h);
      // Free and used headers share the one list; the serial word tells them apart.
      if (!SerialWord::Free(header.serialWord)) {
        // A block's memory begins 32 bytes after its header: a header at 0x1000 gives block
        // 0x1020.
        used.emplace_back(h + 32, header.size);
      }
    }
    return used;
  }
  // Builds the range in guest memory and returns its guest address. hi is not part of the range,
  // so Range(5, 8) covers serials 5, 6 and 7. Each call reserves a new range, so earlier ones stay
  // valid.
  u32 Range(u32 lo, u32 hi) {
    u32 range = image_.Reserve(sizeof(SerialRange), 4);
    Translate<SerialRange>(range)->lo = lo;
    Translate<SerialRange>(range)->hi = hi;
    return range;
  }

  // Reserves guest memory for the structures and visitors whose guest addresses are handed to the
  // allocators.
  ImageBuilder image_;
};

// Asks for the state before touching A() or B(), which would run the set-up themselves.
TEST_F(GlobalAllocatorTest, EachTestStartsBeforeTheSetUp) {
  EXPECT_FALSE(GlobalAllocatorsReady());
  EXPECT_EQ(GlobalAllocatorAPointer().get(), 0u);
  InitGlobalAllocators();
  EXPECT_TRUE(GlobalAllocatorsReady());
}

// Repeats the check without running the set-up. If the state were kept in host memory, a set-up
// done by an earlier test in the same process would show here.
TEST_F(GlobalAllocatorTest, EachTestStartsBeforeTheSetUpAgain) {
  EXPECT_FALSE(GlobalAllocatorsReady()) << "the set-up state lives in the test's guest memory";
  EXPECT_EQ(HeapRegistry().get(), 0u);
}

TEST_F(GlobalAllocatorTest, StartUpBuildsBothAllocatorsInOrder) {
  InitGlobalAllocators();
  GlobalAllocatorA& a = A();
  GlobalAllocatorB& b = B();
  EXPECT_EQ(GlobalAllocatorAPointer().address(), 0x8267CA4Cu);
  EXPECT_EQ(GlobalAllocatorAPointer().get(), a.address());
  EXPECT_EQ(GlobalAllocatorBPointer().get(), b.address());
  EXPECT_EQ(a.initialised, 1);
  EXPECT_EQ(b.initialised, 1);
  EXPECT_EQ(a.lock.type, kCriticalSectionType);
  EXPECT_EQ(a.lock.owningThread, 0u) << "no lock is left held";
  EXPECT_EQ(b.lock.owningThread, 0u);

  // Regions: 80 MiB plus the base alignment for A, 304 MiB for B.
  EXPECT_GE(a.region, tol::layout::kPhysicalStart);
  // At least, not exactly: rounding the base up may skip as much as 0xFFF bytes, and the extra
  // 0x1000 leaves the full 80 MiB behind it.
  EXPECT_GE(MmQueryAllocationSize(a.region), kAllocatorARegionSize + kInlineHeapBaseAlignment);
  EXPECT_EQ(MmQueryAllocationSize(b.region), kAllocatorBRegionSize);
  // Rounds up to the next multiple of 0x1000: a region ending in 1234 gets a base ending in 2000,
  // and one already on a boundary keeps its address.
  EXPECT_EQ(InlineHeapRegionBase().get(), (a.region + kInlineHeapBaseAlignment - 1) & ~(kInlineHeapBaseAlignment - 1));
  EXPECT_EQ(a.heap.regionBase, InlineHeapRegionBase().get());
  EXPECT_EQ(b.heap.regionBase, b.region);

  // A's heap: the pool memory first, then B's descriptor array.
  auto used = UsedHeapBlocksOfA();
  ASSERT_EQ(used.size(), 2u);
  EXPECT_EQ(used[0].second, kPoolBytesA);
  // The 128-byte pool lies at the start of this memory, so this boundary puts its blocks on
  // 128-byte boundaries as well.
  EXPECT_EQ(used[0].first % 128, 0u);
  EXPECT_EQ(used[1].second, kDescriptorBytes);
  EXPECT_EQ(b.heap.descriptorArray, used[1].first);
  EXPECT_EQ(a.pools.Pools()[5].begin, used[0].first) << "the 128-byte pool comes first";

  // B's heap: its pool memory, 12288 bytes on a 4096 boundary.
  u32 first = b.heap.sentinel.next;
  const BlockHeapDescriptor& d = *Translate<BlockHeapDescriptor>(first);
  EXPECT_EQ(d.usedSize, 12288u);
  EXPECT_EQ(d.address % 4096, 0u);
  EXPECT_EQ(b.pools.Pools()[4].begin, d.address);
  EXPECT_EQ(a.heap.Validate(), 1u);
  EXPECT_EQ(b.heap.Validate(), 1u);

  // The registry: A's pool set, A's heap, B's pool set, B's heap.
  std::vector<u32> registry;
  // Follows the link in each object's second word, 4 bytes in. The limit of 10 keeps a list that
  // loops from hanging the test.
  for (u32 o = HeapRegistry().get(); o != 0 && registry.size() < 10; o = Load<u32>(o + 4)) {
    registry.push_back(o);
  }
  // A is built first and is found first, so a later registration goes behind the earlier ones and
  // does not replace the head.
  EXPECT_EQ(registry, (std::vector<u32>{tol::memory::HostToGuest(&a.pools), tol::memory::HostToGuest(&a.heap),
                                        tol::memory::HostToGuest(&b.pools), tol::memory::HostToGuest(&b.heap)}));
}

TEST_F(GlobalAllocatorTest, ASecondSetUpChangesNothing) {
  InitGlobalAllocators();
  // Too large for the pools, so it is a live heap block. A set-up that ran again would lose it and
  // change the counts compared below.
  u32 block = AllocateMemory(100000);
  HeapStatistics before = Statistics(A());
  InitGlobalAllocators();
  EXPECT_EQ(Words(Statistics(A())), Words(before));
  be<u32> size = 0;
  EXPECT_EQ(A().GetBlockSize(block, &size), 1);
  EXPECT_EQ(size, 100000u);
}

// A's pools answer from their host copy, B's walk; the copy belongs with
// one address space and is read again when a kept state is put back.
TEST_F(GlobalAllocatorTest, AllocatorAsPoolsAreShadowedInTheirAddressSpace) {
  EXPECT_EQ(PoolSetShadow::Shadowed(), nullptr) << "a fresh address space shadows nothing";
  InitGlobalAllocators();
  ASSERT_EQ(PoolSetShadow::Shadowed(), &A().pools);
  EXPECT_NE(PoolSetShadow::For(&A().pools), nullptr);
  EXPECT_EQ(PoolSetShadow::For(&B().pools), nullptr);
  EXPECT_TRUE(PoolSetShadow::MatchesGuest());
  // One block from each pool, in table order, then all back.
  const BlockPool* pools = A().pools.Pools();
  std::vector<u32> blocks;
  // Sizes at the edges of the pools: 1 goes to the 4-byte pool, 8 to 8, 9 to 16, 32 to 32, 33 to
  // 64 and 128 to 128. Index i of blocks thus matches pool i.
  for (u32 size : {1u, 8u, 9u, 32u, 33u, 128u}) {
    blocks.push_back(AllocateMemory(size));
  }
  for (u32 i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(pools[i].Owns(blocks[i]), 1u) << "pool " << i;
  }
  for (u32 i = 0; i < blocks.size(); ++i) {
    FreeMemory(blocks[i]);
    // A freed block becomes the head of its pool's free list. The head is read from the pool
    // object in guest memory, so the host copy may not keep the change to itself.
    EXPECT_EQ(pools[i].freeHead, blocks[i]) << "pool " << i;
  }
  const auto restore = tol::KeepRegisteredState();
  // Detaches the copy after the state was kept; only restore() can bring it back for the checks
  // that follow.
  PoolSetShadow::Attach(nullptr);
  restore();
  EXPECT_EQ(PoolSetShadow::Shadowed(), &A().pools);
  EXPECT_NE(PoolSetShadow::For(&A().pools), nullptr);
  EXPECT_TRUE(PoolSetShadow::MatchesGuest());
}

TEST_F(GlobalAllocatorTest, GuestCodeReachesTheOperationsThroughTheClassTable) {
  InitGlobalAllocators();
  u32 a = GlobalAllocatorAPointer().get();
  // The second argument is the entry's byte offset in the class table, and the operation's own
  // arguments follow it. A wrong offset would call another operation with these arguments.
  u32 block = GuestVirtualCall<u32>(a, 0, 16u, 0u);  // Allocate
  EXPECT_NE(block, 0u);
  EXPECT_EQ(A().pools.Owns(block), 1u);
  u32 aligned = GuestVirtualCall<u32>(a, 0x28, 5000u, 256u, 0u);  // AllocateFromTopAligned
  EXPECT_EQ(aligned % 256, 0u);
  EXPECT_EQ(GuestVirtualCall<u8>(a, 44, aligned), 1) << "Owns";
  GuestVirtualCall<void>(a, 16, block);  // Free
  GuestVirtualCall<void>(a, 16, aligned);
  EXPECT_EQ(A().heap.Validate(), 1u);
  // Mended: initialising a complete allocator again rebuilt it over its
  // live blocks; now it changes nothing.
  auto before = Words(Statistics(A()));
  u32 region = A().region;
  GuestVirtualCall<void>(a, 88);
  EXPECT_EQ(A().region, region);
  EXPECT_EQ(Words(Statistics(A())), before);
  // The heaps and pool sets open their tables with the inspection entries.
  u32 heap = tol::memory::HostToGuest(&A().heap);
  // The callee gets a guest address, so the result needs guest memory and cannot be a local
  // variable.
  HeapStatistics* s = Translate<HeapStatistics>(image_.Reserve(sizeof(HeapStatistics), 4));
  GuestVirtualCall<void>(heap, 12, tol::memory::HostToGuest(s));  // GetStatistics
  // The pool memory and B's descriptor array; the heap block taken above has been freed again.
  EXPECT_EQ(s->usedBlocks, 2u);
}

TEST_F(GlobalAllocatorTest, ThePoolsServeFirstAndTheHeapTheRest) {
  // Asks the pool set itself, so a yes also proves that the heap did not serve the block. The size
  // pointer may be null here.
  EXPECT_EQ(A().pools.GetBlockSize(A().Allocate(4, 0), nullptr), 1u) << "4 bytes from the 4-byte pool";
  u32 big = A().Allocate(100000, 0);
  EXPECT_EQ(A().pools.Owns(big), 0u);
  EXPECT_TRUE(A().heap.IsLiveBlock(big));
  u32 aligned = A().AllocateAlignedMask(100, 4095, 0);
  EXPECT_EQ(aligned % 4096, 0u) << "mask 4095 asks for 4096";
  EXPECT_EQ(B().pools.Owns(B().AllocateAligned(300, 256, 0)), 1u) << "B's pools serve 256 to 4096 bytes";
  u32 top = B().AllocateFromTop(100000, 0);
  // Placement from the top must land in the upper half of the region. The heap is almost empty, so
  // a block placed from the bottom would lie far below it.
  EXPECT_GT(top, B().heap.regionBase + kAllocatorBRegionSize / 2);
  u32 top_a = A().AllocateFromTop(100000, 0);
  EXPECT_GT(top_a, A().heap.regionBase + kAllocatorARegionSize / 2);
  // The mask is the alignment less one, so 63 asks for a multiple of 64.
  EXPECT_EQ(A().AllocateFromTopAlignedMask(100000, 63, 0) % 64, 0u);
  EXPECT_EQ(A().AllocateDefault(8, 0) != 0, true);
  EXPECT_EQ(A().heap.Validate(), 1u);
  EXPECT_EQ(B().heap.Validate(), 1u);
}

// The heap sees its pool memory as one used block, while the allocator reports those bytes as
// free. Of the 1474560 and 114688 bytes in use in the heap, only the 114688 remain as used. The
// count of used blocks is not corrected and stays 2, and the largest free block is the heap's
// alone.
TEST_F(GlobalAllocatorTest, StatisticsCountThePoolMemoryAsFree) {
  HeapStatistics heap{};
  A().heap.GetStatistics(&heap);
  HeapStatistics pools{};
  A().pools.GetStatistics(&pools);
  EXPECT_EQ(pools.freeBytes, kPoolBytesA);
  HeapStatistics s = Statistics(A());
  EXPECT_EQ(s.usedBytes, kDescriptorBytes) << "only B's descriptor array is in use";
  EXPECT_EQ(s.freeBytes, heap.freeBytes + kPoolBytesA);
  EXPECT_EQ(s.largestFree, heap.largestFree);
  EXPECT_EQ(s.usedBlocks, 2u);
  EXPECT_EQ(s.availableCount, heap.availableCount + kPoolBlocksA);
  EXPECT_EQ(s.totalCount, heap.totalCount + kPoolBlocksA);
  EXPECT_EQ(A().GetLargestFreeBlock(), heap.largestFree);
}

TEST_F(GlobalAllocatorTest, MarkedBlocksAreLeftOutOfLeakReports) {
  InitGlobalAllocators();
  // The counter holds the serial that the next heap block gets, so the three allocations below
  // take lo, lo + 1 and lo + 2. Another heap allocation in between would shift them.
  u32 lo = SerialWord::Serial(GlobalSerialCounter().get());
  u32 marked = A().Allocate(100000, 1);
  u32 plain = A().Allocate(100000, 0);
  u32 later = A().Allocate(200000, 0);
  // Marking afterwards has to work like passing a mark of 1 to Allocate, so only plain is left to
  // report.
  A().MarkBlock(later);
  u32 range = Range(lo, lo + 3);
  EXPECT_EQ(A().HasBlocksInSerialRange(Translate<SerialRange>(range)), 1);
  VisitorRecorder recorder(image_);
  EXPECT_EQ(A().ReportBlocksInSerialRange(Translate<SerialRange>(range), recorder.address()), 1);
  ASSERT_EQ(recorder.blocks.size(), 1u);
  EXPECT_EQ(recorder.blocks[0].address, plain);
  EXPECT_NE(recorder.blocks[0].address, marked);
  // Only the serial lo + 2 is in this range, and its block is marked, so nothing counts.
  EXPECT_EQ(A().HasBlocksInSerialRange(Translate<SerialRange>(Range(lo + 2, lo + 3))), 0);

  A().MarkBlock(0x1000);  // outside both parts: nothing
  B().MarkBlock(0x1000);
  u32 pool_block = A().Allocate(8, 1);  // pool blocks carry no mark
  EXPECT_NE(pool_block, 0u);
}

TEST_F(GlobalAllocatorTest, ReallocatingPoolAndHeapBlocks) {
  u32 pool_block = A().Allocate(16, 0);
  Store<u32>(pool_block, 0xABCD1234);
  EXPECT_EQ(A().Reallocate(pool_block, 8), pool_block) << "strictly smaller stays";
  // 16 is not below the block's size of 16, so the contents move. The new block is taken before
  // the old one is given back, which is why the addresses differ and the old block heads the free
  // list afterwards.
  u32 same = A().Reallocate(pool_block, 16);
  EXPECT_NE(same, pool_block) << "the same size moves";
  EXPECT_EQ(Load<u32>(same), 0xABCD1234u);
  EXPECT_EQ(A().pools.Pools()[2].freeHead, pool_block) << "the old block went back to its pool";
  // 5000 is beyond A's largest pool block of 128 bytes, so the contents cross from the pools to
  // the heap.
  u32 grown = A().Reallocate(same, 5000);
  EXPECT_TRUE(A().heap.IsLiveBlock(grown));
  EXPECT_EQ(Load<u32>(grown), 0xABCD1234u);
  u32 heap_grown = A().Reallocate(grown, 10000);
  EXPECT_EQ(Load<u32>(heap_grown), 0xABCD1234u);

  u32 b = B().Allocate(100000, 0);
  // Growing in place needs the space behind the block to be free. An allocation from B between
  // these two lines could take it and force a move.
  u32 b_grown = B().Reallocate(b, 200000);
  EXPECT_EQ(b_grown, b) << "B's heap grows in place into the tail";
  EXPECT_EQ(A().heap.Validate(), 1u);
  EXPECT_EQ(B().heap.Validate(), 1u);
}

TEST_F(GlobalAllocatorTest, AFailedReallocationKeepsThePoolBlock) {
  u32 block = A().Allocate(64, 0);
  Store<u32>(block, 77);
  // No heap can serve this size. On a result of 0 the caller still owns the old block, with its
  // contents and size as they were.
  EXPECT_EQ(A().Reallocate(block, 0xFFFFFFFF), 0u);
  EXPECT_EQ(A().pools.Owns(block), 1u);
  EXPECT_EQ(Load<u32>(block), 77u);
  be<u32> size = 0;
  EXPECT_EQ(A().GetBlockSize(block, &size), 1);
  EXPECT_EQ(size, 64u);
}

// Free moves the release count on even for 0, so the statistics are what show that no block
// changed hands.
TEST_F(GlobalAllocatorTest, FreeingZeroChangesNothing) {
  InitGlobalAllocators();
  auto a_before = Words(Statistics(A()));
  auto b_before = Words(Statistics(B()));
  ScopedLogCapture capture;
  A().Free(0);
  B().Free(0);
  EXPECT_EQ(Words(Statistics(A())), a_before);
  EXPECT_EQ(Words(Statistics(B())), b_before);
  EXPECT_FALSE(capture.Contains(kTrap));
}

// Mended: A handed any address to its heap, which took it as a header.
TEST_F(GlobalAllocatorTest, AllocatorARefusesAddressesItDoesNotOwn) {
  u32 block = A().Allocate(100000, 0);
  auto before = Words(Statistics(A()));
  struct Row {
    const char* what;
    u32 address;
  };
  const Row rows[] = {{"a foreign address", 0x40001000}, {"an address inside a block", block + 64}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedLogCapture capture;
    A().Free(row.address);
    EXPECT_TRUE(capture.Contains(kTrap));
    // A value no block here has: it must still be there afterwards, since a refused query leaves
    // the output unwritten.
    be<u32> size = 0xDEAD;
    EXPECT_EQ(A().GetBlockSize(row.address, &size), 0);
    EXPECT_EQ(size, 0xDEADu);
    EXPECT_EQ(Words(Statistics(A())), before);
  }
  A().Free(block);
  // Begins after the first, valid free, so a trap found in it can only come from the second one.
  ScopedLogCapture capture;
  A().Free(block);
  EXPECT_TRUE(capture.Contains(kTrap)) << "a second free is caught by the header";
  EXPECT_EQ(A().heap.Validate(), 1u);
}

TEST_F(GlobalAllocatorTest, AllocatorBIgnoresForeignAddresses) {
  u32 block = B().Allocate(100000, 0);
  ScopedLogCapture capture;
  B().Free(0x40001000);
  // An address inside a live block must not free it; the size query at the end shows the block
  // still in place.
  B().Free(block + 8);
  be<u32> size = 0;
  EXPECT_EQ(B().GetBlockSize(0x40001000, &size), 0);
  // Here B differs from A: it drops an address it does not know without logging a trap.
  EXPECT_FALSE(capture.Contains(kTrap));
  EXPECT_EQ(B().GetBlockSize(block, &size), 1);
  EXPECT_EQ(size, 100000u);
}

TEST_F(GlobalAllocatorTest, AWalkStoppedInThePoolsLeavesTheHeapOut) {
  InitGlobalAllocators();
  VisitorRecorder all(image_);
  EXPECT_EQ(B().WalkBlocks(all.address()), 1);
  EXPECT_EQ(all.pools.size(), 5u);
  EXPECT_FALSE(all.blocks.empty());
  VisitorRecorder stopper(image_);
  // The first call reports the pool and the second its only line, hence the order "pb". The walk
  // then returns 0, and no later pool or heap block is visited.
  stopper.StopAtCall(2);  // the first pool's only line
  EXPECT_EQ(B().WalkBlocks(stopper.address()), 0);
  EXPECT_EQ(stopper.order, "pb");
  ScopedLogCapture capture;
  B().Dump();
  EXPECT_TRUE(capture.Contains("pool free  "));
  // B's pool memory is the first block of its heap, so the dump shows it at the very start of the
  // region.
  EXPECT_TRUE(capture.Contains(fmt::format("used {:08X}     12288 bytes", B().region.value())));
}

// The out-of-memory operation runs after the lock is left: a sink that
// looks at the lock while the warning is logged sees it free.
class LockWatchSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // The lock is only looked at, never entered, and must outlive the sink.
  explicit LockWatchSink(const RtlCriticalSection* lock) : lock_(lock) {}
  std::atomic<int> warnings{0};
  // Starts at a value other than 0, so a warning that never came cannot pass for a free lock.
  std::atomic<u32> owner_seen{0xFFFFFFFF};

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (std::string_view(msg.payload.data(), msg.payload.size()).find("out of memory") != std::string_view::npos) {
      ++warnings;
      // Reads the owner instead of trying to enter: the lock is recursive, so the allocating
      // thread would get in even while holding it.
      owner_seen = lock_->owningThread;
    }
  }
  void flush_() override {}

 private:
  const RtlCriticalSection* lock_;
};

TEST_F(GlobalAllocatorTest, OutOfMemoryIsReportedOutsideTheLock) {
  struct Row {
    const char* what;
    bool on_a;
    u32 size;
  };
  // A request for exactly A's region size must fail too, because the heap already holds the pool
  // memory and B's descriptors there.
  const Row rows[] = {
      {"a size that wraps when rounded", true, 0xFFFFFFFF},
      {"more than A's region", true, kAllocatorARegionSize},
      {"more than B's region", false, kAllocatorBRegionSize + 1},
  };
  InitGlobalAllocators();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto sink = std::make_shared<LockWatchSink>(row.on_a ? &A().lock : &B().lock);
    // Attached for one allocation only, so the count of 1 below belongs to that request.
    tol::AddSink(sink);
    u32 block = row.on_a ? A().Allocate(row.size, 0) : B().Allocate(row.size, 0);
    tol::RemoveSink(sink);
    EXPECT_EQ(block, 0u);
    EXPECT_EQ(sink->warnings.load(), 1);
    EXPECT_EQ(sink->owner_seen.load(), 0u) << "the lock was held while out of memory was reported";
  }
}

TEST_F(GlobalAllocatorTest, AStartUpWithoutItsRegionIsFatal) {
  // Physical memory is taken up, so A's region cannot be had.
  ASSERT_NE(MmAllocatePhysicalMemoryEx(0, 0x3F000000, 4, 0, 0xFFFFFFFF, 0), 0u);
  // The statement runs in a child process and its message is matched against the child's stderr,
  // so the log needs a stderr sink there. This process never runs the set-up.
  EXPECT_DEATH(
      {
        tol::AddSink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        InitGlobalAllocators();
      },
      "Memory set-up failed: no physical region for allocator A");
}

TEST_F(GlobalAllocatorTest, ConcurrentFirstUseWaitsForTheWholeSetUp) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<u32> first_blocks(kThreads, 0);
  std::vector<u32> secondary(kThreads, 0);
  {
    std::vector<std::unique_ptr<tol::cpu::GuestThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop goes on changing it while the threads run.
      threads.push_back(std::make_unique<tol::cpu::GuestThread>("first use", tol::cpu::kWorkerThreadStackSize, [&, t] {
        ++ready;
        // Holds each thread until all eight have started, so that their first allocations meet the
        // set-up at the same time.
        while (ready.load() < kThreads) {
        }
        // Odd threads take a heap block and even ones a pool block, so both paths are met as first
        // use. Each thread writes only its own elements, which needs no lock.
        first_blocks[t] = t % 2 ? AllocateMemory(100000) : AllocateMemory(16);
        secondary[t] = AllocateSecondaryPages(5000);
      }));
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_NE(first_blocks[t], 0u) << "thread " << t;
    EXPECT_EQ(secondary[t] % 4096, 0u) << "thread " << t;
    EXPECT_EQ(B().Owns(secondary[t]), 1) << "thread " << t;
  }
  u32 entries = 0;
  // Each object registers once, so a second set-up would show as more than four entries or as a
  // loop, which the limit of 10 cuts off.
  for (u32 o = HeapRegistry().get(); o != 0 && entries < 10; o = Load<u32>(o + 4)) {
    ++entries;
  }
  EXPECT_EQ(entries, 4u) << "the set-up ran once";
  EXPECT_EQ(A().heap.Validate(), 1u);
  EXPECT_EQ(B().heap.Validate(), 1u);
}

TEST_F(GlobalAllocatorTest, ManyThreadsAllocateAndFreeOnBothAllocators) {
  InitGlobalAllocators();
  // Taken after the set-up, whose own blocks stay in use and must be part of both snapshots.
  const auto a_before = Words(Statistics(A()));
  const auto b_before = Words(Statistics(B()));
  constexpr int kThreads = 8;
  constexpr int kSteps = 6000;
  std::atomic<int> faults{0};
  {
    std::vector<std::unique_ptr<tol::cpu::GuestThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<tol::cpu::GuestThread>("stress", tol::cpu::kWorkerThreadStackSize, [&, t] {
        // Fixed seeds give each thread the same draws in every run, though the threads still
        // interleave freely.
        std::mt19937 rng(100 + t);
        struct Live {
          u32 block;
          u32 size;
          bool on_b;
        };
        std::vector<Live> live;
        // Tags 1 to 8, one per thread, so a byte written by another thread is recognised.
        const u8 tag = static_cast<u8>(t + 1);
        for (int step = 0; step < kSteps; ++step) {
          // An empty list always allocates; otherwise the modulo by live.size() below would divide
          // by zero. The cap of 200 bounds how much each thread holds.
          if (live.size() < 200 && (live.empty() || rng() % 2 == 0)) {
            bool on_b = rng() % 8 == 0;
            // About one request in 16 is as large as 65536 bytes; the others stay within 128, the
            // range of A's pools.
            u32 size = rng() % 16 == 0 ? 1 + rng() % 65536 : 1 + rng() % 128;
            u32 block = on_b ? AllocateSecondaryPages(size) : AllocateMemory(size);
            if (block == 0) {
              ++faults;
              continue;
            }
            tol::memory::Fill(block, tag, std::min<u32>(size, 64));
            live.push_back({block, size, on_b});
          } else {
            size_t i = rng() % live.size();
            Live l = live[i];
            // Checks the bytes filled at allocation, at most 64, just before the free. A block
            // handed out twice would carry another thread's tag.
            for (u32 k = 0; k < std::min<u32>(l.size, 64); ++k) {
              if (Load<u8>(l.block + k) != tag) {
                ++faults;
                break;
              }
            }
            if (l.on_b) {
              FreeSecondary(l.block);
            } else {
              FreeMemory(l.block);
            }
            // Moves the last entry into the gap, so removal needs no shifting. When i is the last
            // entry it is copied onto itself and then removed.
            live[i] = live.back();
            live.pop_back();
          }
        }
        // Gives back what is still held; without this the final statistics could not match the
        // first ones.
        for (const Live& l : live) {
          if (l.on_b) {
            FreeSecondary(l.block);
          } else {
            FreeMemory(l.block);
          }
        }
      }));
    }
  }
  EXPECT_EQ(faults.load(), 0) << "a block was lost, shared or overwritten";
  EXPECT_EQ(A().heap.Validate(), 1u);
  EXPECT_EQ(B().heap.Validate(), 1u);
  // Equality covers the largest free block and the block counts too, so freed neighbours must also
  // have been joined again, not just returned.
  EXPECT_EQ(Words(Statistics(A())), a_before) << "every block came back to A";
  EXPECT_EQ(Words(Statistics(B())), b_before) << "every block came back to B";
}

}  // namespace
