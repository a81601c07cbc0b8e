/*
 * Drives a heap placed in emulated guest memory through its public calls, then checks the
 * addresses it hands out, the headers it leaves and the answer of its own validation. The fixture
 * builds a fresh heap over one region before each test, and tests that loop over rows or seeds
 * rebuild it per pass. Most cases lay out a few small blocks at known offsets, so expected
 * addresses follow from adding 32-byte headers and rounded sizes. Refused calls are checked by
 * comparing raw bytes before and after and by looking for the assertion's text in the captured
 * log. The last test runs random operations beside a map of what should be live and compares the
 * two after every step.
 */
#include "port/game/core/memory/inline_heap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "port/game/core/memory/serial_word.h"
#include "port/game/core/memory/visitor_recorder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

// This base is a multiple of 4096, the largest alignment the tests end up with, so an offset from
// it is aligned exactly when the address is. The first block's data always starts at kBase + 32,
// behind its header.
constexpr u32 kBase = 0xA0000000;
constexpr u32 kRegion = InlineHeap::kRegionSize;
constexpr u32 kEnd = kBase + kRegion;
// Raising the assertion logs this text and lets the call return, so a test can check both the log
// and the value answered after a refusal.
constexpr const char* kTrap = "tw/td trap hit (type 22)";

class InlineHeapTest : public orv::testing::GuestTest {
 public:
  void SetUp() override {
    GuestTest::SetUp();
    // The heap object itself has to live in guest memory, because the first and last headers link
    // back to the sentinel inside it by 32-bit guest address.
    heap_ = image_.Reserve(sizeof(InlineHeap), 16);
    Heap().InitialiseAt(kBase);
  }

  InlineHeap& Heap() { return *Translate<InlineHeap>(heap_); }
  u32 Sentinel() const { return heap_ + offsetof(InlineHeap, sentinel); }
  // Steps back from a data address to its header without any check, so tests can also read headers
  // of free blocks or overwrite links on purpose.
  InlineHeapHeader& Hdr(u32 data) { return *Translate<InlineHeapHeader>(data - 32); }
  // Also used on free blocks, whose size the heap reports the same way. The local starts at 0, so
  // a query that writes nothing reads as size 0.
  u32 SizeOf(u32 data) {
    be<u32> size = 0;
    Heap().GetBlockSize(data, &size);
    return size;
  }
  // Flattens the statistics so that a single comparison covers all the fields and a mismatch
  // prints them together.
  std::vector<u32> Words(const HeapStatistics& s) {
    return {s.usedBytes, s.freeBytes, s.largestFree, s.usedBlocks, s.availableCount, s.totalCount};
  }
  HeapStatistics Statistics() {
    HeapStatistics s{};
    Heap().GetStatistics(&s);
    return s;
  }
  // Free headers in free-list order, as data addresses.
  std::vector<u32> FreeList() {
    std::vector<u32> list;
    // An empty list ends at once, since the sentinel's nextFree is then the sentinel itself. The
    // bound of 100000 entries stops the loop if broken links form a ring that never returns there.
    for (u32 h = Heap().sentinel.nextFree; h != Sentinel() && list.size() < 100000;
         h = Translate<InlineHeapHeader>(h)->nextFree) {
      list.push_back(h + 32);
    }
    return list;
  }
  // Everything from the heap object to the end of the first 64 KiB of the region.
  std::vector<u8> Snapshot() {
    // Copying the whole 80 MiB region per comparison would be slow. The low 64 KiB suffice for
    // blocks placed from the bottom, and an allocation from the top still shows, because it
    // shrinks the free tail whose header lies down here.
    std::vector<u8> bytes(sizeof(InlineHeap) + 0x10000);
    tol::memory::Read(bytes.data(), heap_, sizeof(InlineHeap));
    tol::memory::Read(bytes.data() + sizeof(InlineHeap), kBase, 0x10000);
    return bytes;
  }

  ImageBuilder image_;
  u32 heap_ = 0;
};

TEST_F(InlineHeapTest, AFreshHeapIsOneFreeBlockBehindOneHeader) {
  EXPECT_EQ(Heap().sentinel.next, kBase);
  EXPECT_EQ(Hdr(kBase + 32).serialWord, 0x80000000u);
  // One header comes off the region: 0x5000000 - 0x20 = 0x4FFFFE0.
  EXPECT_EQ(Hdr(kBase + 32).size, 0x4FFFFE0u);
  EXPECT_EQ(Words(Statistics()), (std::vector<u32>{0, 0x4FFFFE0, 0x4FFFFE0, 0, 1, 1}));
  EXPECT_EQ(Heap().GetLargestFreeBlock(), 0x4FFFFE0u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(InlineHeapTest, TheRegionBaseComesFromTheGlobalAndIsAlignedTo32) {
  // Initialise reads the global when it is called, so the base has to be stored first. It then
  // replaces the heap that SetUp built at kBase.
  InlineHeapRegionBase().get() = kBase + 0x1000;
  Heap().Initialise();
  EXPECT_EQ(Heap().regionBase, kBase + 0x1000);
  EXPECT_EQ(Heap().sentinel.next, kBase + 0x1000);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(InlineHeapTest, RequestsTakeWholeUnitsOf32Bytes) {
  struct Row {
    u32 size;
    u32 taken;
  };
  // Sizes round up to the next multiple of 32, so 33 takes 64 and 1000 takes 1024. A request for 0
  // bytes still gets a header and a non-zero address of its own, with a data size of 0.
  const Row rows[] = {{0, 0}, {1, 32}, {32, 32}, {33, 64}, {1000, 1024}};
  for (const Row& row : rows) {
    u32 a = Heap().AllocateFirstFitSmall(row.size);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a % 32, 0u);
    EXPECT_EQ(SizeOf(a), row.taken) << "size " << row.size;
  }
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(InlineHeapTest, AFreeBlockWithin32BytesIsTakenWhole) {
  u32 x = Heap().AllocateFirstFitSmall(96);
  Heap().AllocateFirstFitSmall(32);  // keeps x's block from merging with the tail
  Heap().Free(x);
  // Taking 64 of the 96 bytes would leave 32, room for a header but no data, so no split happens
  // and the caller gets all 96.
  EXPECT_EQ(Heap().AllocateFirstFitSmall(64), x);
  EXPECT_EQ(SizeOf(x), 96u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(InlineHeapTest, ALargerFreeBlockIsSplitAtTheFrontOrFromTheTop) {
  struct Row {
    const char* what;
    bool from_top;
  };
  for (const Row& row : {Row{"first fit", false}, Row{"from the top", true}}) {
    SCOPED_TRACE(row.what);
    Heap().InitialiseAt(kBase);
    u32 x = Heap().AllocateFirstFitSmall(160);
    u32 fence = Heap().AllocateFirstFitSmall(32);
    // The blocks before it use 32 + 160 and 32 + 32 bytes, and this one needs its own header: 192
    // + 64 + 32 = 288. What is left is exactly the rest of the region.
    ASSERT_NE(Heap().AllocateFirstFitSmall(kRegion - 288), 0u);  // the rest, so x will be the only free block
    ASSERT_EQ(FreeList(), std::vector<u32>{});
    Heap().Free(x);
    ASSERT_EQ(FreeList(), (std::vector<u32>{x}));
    u32 a = row.from_top ? Heap().AllocateFromTopSmall(64) : Heap().AllocateFirstFitSmall(64);
    EXPECT_EQ(SizeOf(a), 64u);
    if (row.from_top) {
      // From the top, the free block keeps its header and start and only shrinks: 160 - 64 - 32 =
      // 64 bytes stay at x, and the new header goes to x + 64, which puts the data at x + 96.
      EXPECT_EQ(a + 64, x + 160) << "the new block ends where the free one did";
      EXPECT_EQ(FreeList(), (std::vector<u32>{x}));
      EXPECT_EQ(SizeOf(x), 64u);
      EXPECT_TRUE(SerialWord::FromTop(Hdr(a).serialWord));
    } else {
      EXPECT_EQ(a, x);
      // At the front the new block reuses x's header, and the remainder needs a header of its own
      // at x + 64. Its data therefore starts at x + 96 and holds 160 - 64 - 32 = 64 bytes.
      EXPECT_EQ(FreeList(), (std::vector<u32>{x + 96}));
      EXPECT_EQ(Hdr(x + 96).size, 64u);
    }
    EXPECT_EQ(fence, x + 192);
    EXPECT_EQ(Heap().Validate(), 1u);
  }
}

TEST_F(InlineHeapTest, AnAlignedBlockGivesA32ByteGapToTheBlockBefore) {
  u32 x = Heap().AllocateFirstFitSmall(32);  // the free tail's data now starts at base + 96
  u32 a = Heap().AllocateFirstFit(64, 128);
  // The free tail's header is at base + 64, but data at base + 128 needs its header at base + 96.
  // The 32 bytes between can't hold a useful free block, so x grows from 32 to 64.
  EXPECT_EQ(a, kBase + 128);
  EXPECT_EQ(SizeOf(x), 64u) << "the block before took the gap";
  // The code is the power of two of the alignment: 128 is 2 to the 7th, and 256 below gives 8.
  EXPECT_EQ(SerialWord::AlignmentCode(Hdr(a).serialWord), 7u);
  EXPECT_EQ(Heap().Validate(), 1u);

  // A gap of 64 bytes or more stays a free block of its own.
  u32 b = Heap().AllocateFirstFit(32, 4096);
  EXPECT_EQ(b % 4096, 0u);
  // Block a ends at a + 64, so the gap's header sits there and its data 32 bytes later.
  EXPECT_EQ(FreeList().front(), a + 64 + 32) << "the gap before b";
  EXPECT_EQ(Heap().Validate(), 1u);
  u32 c = Heap().AllocateFromTop(100, 256);
  EXPECT_EQ(c % 256, 0u);
  // The request rounds to 128 bytes, and the highest multiple of 256 that leaves room for them is
  // kEnd - 256. Up to 128 bytes above the block stay outside it.
  EXPECT_GE(c + 128, kEnd - 256);
  EXPECT_TRUE(SerialWord::FromTop(Hdr(c).serialWord));
  EXPECT_EQ(SerialWord::AlignmentCode(Hdr(c).serialWord), 8u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(InlineHeapTest, FreeingMergesWithFreeNeighboursOnBothSides) {
  u32 a = Heap().AllocateFirstFitSmall(64);
  u32 b = Heap().AllocateFirstFitSmall(64);
  u32 c = Heap().AllocateFirstFitSmall(64);
  Heap().AllocateFirstFitSmall(64);  // d keeps c away from the tail
  Heap().Free(c);
  Heap().Free(a);
  // A freed header holds the free bit alone; the serial and the other flags are gone.
  EXPECT_EQ(Hdr(a).serialWord, 0x80000000u);
  // The third entry is the large free tail after d. Neither a nor c can merge yet, because b and d
  // still separate them from other free blocks.
  EXPECT_EQ(FreeList().size(), 3u);
  EXPECT_EQ(FreeList()[0], a) << "a joined the free list in address order";
  EXPECT_EQ(FreeList()[1], c);
  Heap().Free(b);
  // Freeing b joins all three blocks under a's header, and the headers of b and c become data: 3 *
  // 64 + 2 * 32 = 256 bytes.
  EXPECT_EQ(SizeOf(a), 64u * 3 + 64);
  EXPECT_EQ(FreeList().size(), 2u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(InlineHeapTest, ResizingGrowsIntoAFreeNextBlock) {
  struct Row {
    const char* what;
    u32 new_size;
    u32 expect_size;
    bool free_header_after;
  };
  // Block a can reach 64 + 32 + 96 = 192 bytes by absorbing b and its header. Asking for 160
  // leaves 32, too little for a split, so a gets all 192. Asking for 96 leaves 96, which become a
  // header and 64 free bytes.
  const Row rows[] = {
      {"32 bytes to spare: the whole next block", 160, 192, false},
      {"64 bytes or more to spare: a free header after", 96, 96, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Heap().InitialiseAt(kBase);
    u32 a = Heap().AllocateFirstFitSmall(64);
    u32 b = Heap().AllocateFirstFitSmall(96);
    u32 c = Heap().AllocateFirstFitSmall(32);
    Heap().Free(b);
    EXPECT_EQ(Heap().Resize(a, row.new_size), a);
    EXPECT_EQ(SizeOf(a), row.expect_size);
    if (row.free_header_after) {
      EXPECT_EQ(FreeList().front(), a + row.expect_size + 32);
      EXPECT_EQ(Hdr(FreeList().front()).size, 64u);
    } else {
      EXPECT_NE(FreeList().front(), b);
    }
    // The block after the resized one must have its back link moved to whichever header now
    // precedes it, or a later merge from c would start at a stale header.
    EXPECT_EQ(Hdr(c).prev, row.free_header_after ? FreeList().front() - 32 : a - 32);
    EXPECT_EQ(Heap().Validate(), 1u);
  }
}

TEST_F(InlineHeapTest, ShrinkingFreesATailOnlyFrom64BytesOn) {
  u32 a = Heap().AllocateFirstFitSmall(128);
  Heap().AllocateFirstFitSmall(32);
  std::vector<u8> before = Snapshot();
  EXPECT_EQ(Heap().Resize(a, 96), a);
  EXPECT_EQ(Snapshot(), before) << "shrinking by 32 changes nothing";
  // Cutting 128 to 64 gives back 64 bytes, a header at a + 64 and 32 bytes of data at a + 96. The
  // used block behind stops this tail from merging further.
  EXPECT_EQ(Heap().Resize(a, 64), a);
  EXPECT_EQ(SizeOf(a), 64u);
  EXPECT_EQ(FreeList().front(), a + 96);
  EXPECT_EQ(Hdr(a + 96).size, 32u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(InlineHeapTest, AMovingResizeKeepsPlacementAndMark) {
  struct Row {
    const char* what;
    bool from_top;
  };
  for (const Row& row : {Row{"first fit", false}, Row{"from the top", true}}) {
    SCOPED_TRACE(row.what);
    Heap().InitialiseAt(kBase);
    u32 a = row.from_top ? Heap().AllocateFromTopSmall(64) : Heap().AllocateFirstFitSmall(64);
    // In the first-fit case the fence takes the space right after a, which would otherwise let a
    // grow in place. From the top, a already ends at the region's end and has nothing behind it to
    // grow into.
    u32 fence = row.from_top ? Heap().AllocateFromTopSmall(32) : Heap().AllocateFirstFitSmall(32);
    ASSERT_NE(fence, 0u);
    Heap().MarkBlock(a);
    Store<u32>(a, 0x12345678);
    u32 moved = Heap().Resize(a, 1000);
    ASSERT_NE(moved, 0u);
    EXPECT_NE(moved, a);
    EXPECT_EQ(Load<u32>(moved), 0x12345678u);
    // The mark and the direction live in the serial word of the old header, so a move has to carry
    // them over to the new one.
    EXPECT_TRUE(SerialWord::Marked(Hdr(moved).serialWord));
    EXPECT_EQ(SerialWord::FromTop(Hdr(moved).serialWord), row.from_top);
    EXPECT_FALSE(Heap().IsLiveBlock(a));
    EXPECT_EQ(Heap().Validate(), 1u);
  }
}

// Mended: a move that cannot allocate used to free the old block anyway.
TEST_F(InlineHeapTest, AMoveThatCannotAllocateKeepsTheOldBlock) {
  u32 a = Heap().AllocateFirstFitSmall(64);
  // The subtracted bytes are a's header, a's data and this block's own header, so not one free
  // block remains for the move.
  ASSERT_NE(Heap().AllocateFirstFitSmall(kRegion - 32 - 64 - 32), 0u);
  ASSERT_EQ(Heap().GetLargestFreeBlock(), 0u);
  Store<u32>(a, 0xCAFEF00D);
  EXPECT_EQ(Heap().Resize(a, 4096), 0u);
  EXPECT_TRUE(Heap().IsLiveBlock(a));
  EXPECT_EQ(SizeOf(a), 64u);
  EXPECT_EQ(Load<u32>(a), 0xCAFEF00Du);
  EXPECT_EQ(Heap().Validate(), 1u);
}

// Mended: sizes that wrap when rounded to 32 used to become 0-byte requests.
TEST_F(InlineHeapTest, SizesThatWrapWhenRoundedAnswerZero) {
  u32 a = Heap().AllocateFirstFitSmall(64);
  std::vector<u8> before = Snapshot();
  // 0xFFFFFFE1 is the smallest size whose rounding wraps: adding 31 gives 0 in 32 bits. The last
  // size rounds without wrapping but is larger than the whole region.
  for (u32 size : {0xFFFFFFFFu, 0xFFFFFFE1u, kRegion + 1}) {
    EXPECT_EQ(Heap().AllocateFirstFitSmall(size), 0u) << size;
    EXPECT_EQ(Heap().AllocateFromTopSmall(size), 0u) << size;
    EXPECT_EQ(Heap().AllocateFirstFit(size, 64), 0u) << size;
    EXPECT_EQ(Heap().AllocateFromTop(size, 64), 0u) << size;
    EXPECT_EQ(Heap().Resize(a, size), 0u) << size;
  }
  EXPECT_EQ(Snapshot(), before);
}

// Mended: the heap trusted every address it was given; a block that is not
// live (a second free above all) is refused with the assertion.
TEST_F(InlineHeapTest, ASecondFreeIsCaughtByTheHeader) {
  u32 a = Heap().AllocateFirstFitSmall(64);
  u32 b = Heap().AllocateFirstFitSmall(64);
  u32 c = Heap().AllocateFirstFitSmall(64);
  Heap().AllocateFirstFitSmall(64);
  Heap().Free(a);
  Heap().Free(b);  // b merges into a: its header is left behind inside a's block
  Heap().Free(c);
  struct Row {
    const char* what;
    u32 data;
  };
  const Row rows[] = {
      {"a block freed on its own", a},
      {"a block merged into the one before", b},
      {"another block merged into the one before", c},
      {"an address inside a block", a + 64},
      {"an address below the region", kBase - 0x1000},
  };
  std::vector<u8> before = Snapshot();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedLogCapture capture;
    Heap().Free(row.data);
    EXPECT_TRUE(capture.Contains(kTrap));
    EXPECT_EQ(Heap().Resize(row.data, 10), 0u);
    EXPECT_EQ(Snapshot(), before);
  }
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(InlineHeapTest, ZeroIsIgnoredByFreeAndMark) {
  std::vector<u8> before = Snapshot();
  ScopedLogCapture capture;
  Heap().Free(0);
  Heap().MarkBlock(0);
  // Address 0 is a quiet no-op here, unlike other addresses that are not live, which raise the
  // assertion. Resize answers 0 and does not allocate as realloc would.
  EXPECT_EQ(Heap().Resize(0, 10), 0u);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(capture.Contains(kTrap));
}

TEST_F(InlineHeapTest, AnAlignmentThatIsNotAPowerOfTwoIsRoundedUp) {
  Heap().AllocateFirstFitSmall(32);
  u32 a = Heap().AllocateFirstFit(100, 96);
  EXPECT_EQ(a % 128, 0u);
  u32 b = Heap().AllocateFromTop(100, 3000);
  EXPECT_EQ(b % 4096, 0u);
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(InlineHeapTest, SerialRangesWalksAndReports) {
  // Read before the allocations, the counter gives the serial the next block will get, so a, b and
  // c carry first, first + 1 and first + 2.
  u32 first = SerialWord::Serial(GlobalSerialCounter().get());
  u32 a = Heap().AllocateFirstFitSmall(100);
  u32 b = Heap().AllocateFirstFitSmall(200);
  u32 c = Heap().AllocateFromTopSmall(300);
  Heap().MarkBlock(b);
  EXPECT_EQ(Heap().HasBlocksInSerialRange(first + 1, first + 2), 0u) << "only the marked block";
  // The upper bound is exclusive, so an equal pair is an empty range even though a has that very
  // serial.
  EXPECT_EQ(Heap().HasBlocksInSerialRange(first, first), 0u);
  // The range covers all three serials, but marked blocks are passed over, so only a and c count
  // here and in the report below.
  EXPECT_EQ(Heap().HasBlocksInSerialRange(first, first + 3), 1u);
  VisitorRecorder report(image_);
  EXPECT_EQ(Heap().ReportBlocksInSerialRange(report.address(), first, first + 3), 1u);
  ASSERT_EQ(report.blocks.size(), 2u);
  EXPECT_EQ(report.blocks[0].address, a);
  EXPECT_EQ(report.blocks[0].size, 128u);
  EXPECT_EQ(report.blocks[0].block, a - 32);
  EXPECT_EQ(report.blocks[0].text, fmt::format("used {:08X}       128 bytes serial {}", a, first));
  EXPECT_EQ(report.blocks[1].address, c);

  VisitorRecorder walk(image_);
  EXPECT_EQ(Heap().WalkBlocks(walk.address()), 1u);
  ASSERT_EQ(walk.blocks.size(), 4u) << "a, b, the free stretch, c";
  EXPECT_EQ(walk.blocks[1].address, b);
  EXPECT_TRUE(walk.blocks[1].used) << "walks include marked blocks";
  EXPECT_FALSE(walk.blocks[2].used);
  EXPECT_EQ(walk.blocks[2].text.substr(0, 5), "free ");
  VisitorRecorder stopper(image_);
  stopper.StopAtCall(1);
  // A visitor that asks to stop ends the walk at once, and the walk passes that on by answering 0
  // instead of 1.
  EXPECT_EQ(Heap().WalkBlocks(stopper.address()), 0u);
  EXPECT_EQ(stopper.blocks.size(), 1u);

  ScopedLogCapture capture;
  Heap().Dump();
  EXPECT_TRUE(capture.Contains(fmt::format("used {:08X}", a)));
  EXPECT_EQ(Heap().UnsupportedOperation(), 0u);
  EXPECT_TRUE(capture.Contains(kTrap));
  Heap().EmptyOperation();
}

TEST_F(InlineHeapTest, ValidationFindsBrokenLinks) {
  struct Row {
    const char* what;
    void (*corrupt)(InlineHeapTest& t, u32 a, u32 b);
  };
  const Row rows[] = {
      {"a size that overlaps the next header", [](InlineHeapTest& t, u32 a, u32) { t.Hdr(a).size = 96; }},
      {"a previous link that skips a header", [](InlineHeapTest& t, u32 a, u32 b) { t.Hdr(b).prev = a - 32 - 32; }},
      {"the sentinel's last free link", [](InlineHeapTest& t, u32 a, u32) { t.Heap().sentinel.prevFree = a - 32; }},
      {"a next link outside the region", [](InlineHeapTest& t, u32 a, u32) { t.Hdr(a).next = 0x1000; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Heap().InitialiseAt(kBase);
    u32 a = Heap().AllocateFirstFitSmall(64);
    u32 b = Heap().AllocateFirstFitSmall(64);
    ASSERT_EQ(Heap().Validate(), 1u);
    // Each row damages one field of a heap that has just validated, so the failure can only come
    // from that field. Validation has to report a bad link without following it.
    row.corrupt(*this, a, b);
    ScopedLogCapture capture;
    EXPECT_EQ(Heap().Validate(), 0u);
    EXPECT_TRUE(capture.Contains(kTrap));
  }
}

TEST_F(InlineHeapTest, RandomAllocateFreeAndResizeKeepTheHeapSound) {
  struct Block {
    u32 size;
    u32 alignment;
    u8 tag;
  };
  for (u32 seed : {21u, 22u, 23u}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    Heap().InitialiseAt(kBase);
    std::map<u32, Block> live;
    std::mt19937 rng(seed);
    u8 next_tag = 1;
    // Writes the first and last requested byte, so an overlap at either end of a block shows up as
    // a wrong tag. A block of 0 bytes has nothing to write to.
    auto tag = [](u32 a, const Block& b) {
      if (b.size != 0) {
        Store<u8>(a, b.tag);
        Store<u8>(a + b.size - 1, b.tag);
      }
    };
    for (int step = 0; step < 3000; ++step) {
      u32 op = rng() % 10;
      std::string what;
      if (op < 4 || live.empty()) {
        const u32 alignments[] = {0, 16, 32, 64, 256, 4096};
        // The random shift favours small sizes while reaching up to 65535, and it also yields 0.
        Block b{static_cast<u32>(rng() % (1u << (rng() % 17))), alignments[rng() % 6], next_tag++};
        bool top = rng() % 3 == 0;
        u32 a = top ? Heap().AllocateFromTop(b.size, b.alignment) : Heap().AllocateFirstFit(b.size, b.alignment);
        what = fmt::format("allocate {} aligned {}{}", b.size, b.alignment, top ? " from the top" : "");
        ASSERT_NE(a, 0u) << "step " << step << ": " << what;
        // Alignments 0 and 16 fall back to the 32-byte grid that every block keeps.
        ASSERT_EQ(a % std::max(b.alignment, 32u), 0u) << "step " << step << ": " << what;
        ASSERT_EQ(live.count(a), 0u) << "step " << step << ": " << what;
        tag(a, b);
        live[a] = b;
      } else if (op < 7) {
        auto it = std::next(live.begin(), rng() % live.size());
        what = fmt::format("free {:08X}", it->first);
        Heap().Free(it->first);
        live.erase(it);
      } else {
        auto it = std::next(live.begin(), rng() % live.size());
        Block b = it->second;
        u32 new_size = static_cast<u32>(rng() % (1u << (rng() % 17)));
        what = fmt::format("resize {:08X} from {} to {}", it->first, b.size, new_size);
        u32 a = Heap().Resize(it->first, new_size);
        ASSERT_NE(a, 0u) << "step " << step << ": " << what;
        // Only bytes inside both the old and the new size survive a resize, so with a size of 0 on
        // either side there is nothing to compare.
        if (std::min(b.size, new_size) != 0) {
          ASSERT_EQ(Load<u8>(a), b.tag) << "step " << step << ": " << what;
        }
        // The old entry goes before the new one is stored, because a resize in place answers the
        // same address and erasing afterwards would drop the block from the model.
        live.erase(it);
        b.size = new_size;
        b.tag = next_tag++;
        tag(a, b);
        live[a] = b;
      }
      ScopedLogCapture capture;
      ASSERT_EQ(Heap().Validate(), 1u) << "step " << step << ": " << what;
      ASSERT_FALSE(capture.Contains(kTrap)) << "step " << step << ": " << what;
      // Headers: live blocks exactly, never two free ones in a row, free
      // list in address order, every live block's bytes where they were.
      std::vector<u32> used;
      std::vector<u32> free_headers;
      bool previous_free = false;
      // Validate has just passed, so this walk over the links is known to reach the sentinel
      // again.
      for (u32 h = Heap().sentinel.next; h != Sentinel(); h = Translate<InlineHeapHeader>(h)->next) {
        bool is_free = SerialWord::Free(Translate<InlineHeapHeader>(h)->serialWord);
        // Two free headers in a row would mean that a free or a resize missed a merge.
        ASSERT_FALSE(is_free && previous_free) << "step " << step << ": adjacent free headers at " << h;
        previous_free = is_free;
        (is_free ? free_headers : used).push_back(h + 32);
      }
      ASSERT_EQ(FreeList(), free_headers) << "step " << step;
      std::vector<u32> model;
      for (const auto& [address, block] : live) {
        model.push_back(address);
        ASSERT_GE(SizeOf(address), block.size) << "step " << step;
        if (block.size != 0) {
          ASSERT_EQ(Load<u8>(address + block.size - 1), block.tag) << "step " << step << ": block " << address;
        }
      }
      // The map iterates in address order, the order of the header walk, so the two lists compare
      // directly and a lost or extra block shows up.
      ASSERT_EQ(used, model) << "step " << step << ": " << what;
    }
  }
}

}  // namespace
