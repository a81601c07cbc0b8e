/*
 * Checks the physical and virtual range calls: rounding, alignment, refusals, zeroing on reuse and
 * address translation. The tests rely on the fixture for an address space with nothing allocated,
 * so several leave their blocks unfreed. Exact addresses are expected only where the range's state
 * leaves one answer or a freed block should come back.
 */
#include "kit/system/kernel_memory.h"

#include <gtest/gtest.h>

#include "kit/core/guest_layout.h"
#include "kit/core/guest_memory.h"
#include "testing/guest_test.h"

namespace {

using tol::u32;
using tol::kernel::MmAllocatePhysicalMemoryEx;
using tol::kernel::MmFreePhysicalMemory;
using tol::kernel::MmQueryAllocationSize;
namespace layout = tol::layout;

class KernelMemoryTest : public orv::testing::GuestTest {};

TEST_F(KernelMemoryTest, PhysicalBlocksAreAlignedToTheirPagesAndSized) {
  struct Row {
    const char* what;
    u32 size;
    u32 protect;
    u32 alignment;
    u32 expect_alignment;
    u32 expect_size;
  };
  // In the large-page row both the size and the alignment of 0x1000 go up to the 64 KiB page,
  // giving 0x5010000 bytes on a 0x10000 boundary. In the row before it the alignment of 0x20000 is
  // kept and the size stays one page.
  const Row rows[] = {
      {"small pages by default", 100, 0x4, 0, 0x1000, 0x1000},
      {"a wider alignment than the page", 0x1000, 0x4, 0x20000, 0x20000, 0x1000},
      {"large pages", 0x5001000, 0x20000004, 0x1000, 0x10000, 0x5010000},
      {"16 MB pages", 0x13000000, 0x80000404, 0, 0x1000000, 0x13000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    u32 a = MmAllocatePhysicalMemoryEx(0, row.size, row.protect, 0, 0xFFFFFFFF, row.alignment);
    ASSERT_NE(a, 0u);
    EXPECT_GE(a, layout::kPhysicalStart);
    EXPECT_LE(a + row.expect_size, layout::kPhysicalEnd);
    EXPECT_EQ(a % row.expect_alignment, 0u);
    EXPECT_EQ(MmQueryAllocationSize(a), row.expect_size);
    MmFreePhysicalMemory(0, a);
    // Freeing also removes the size record, so a stale address answers 0.
    EXPECT_EQ(MmQueryAllocationSize(a), 0u);
  }
}

TEST_F(KernelMemoryTest, RequestsThatCannotBeMetAnswerZero) {
  EXPECT_EQ(MmAllocatePhysicalMemoryEx(0, 0, 4, 0, 0xFFFFFFFF, 0), 0u);
  // The range spans 0x40000000 bytes, so this fails the size check before the allocator is asked.
  EXPECT_EQ(MmAllocatePhysicalMemoryEx(0, 0x50000000, 4, 0, 0xFFFFFFFF, 0), 0u) << "more than the range";
  EXPECT_EQ(MmAllocatePhysicalMemoryEx(0, 0x1000, 4, 0, 0xFFFFFFFF, 0x3000), 0u) << "not a power of two";
  // This leaves 0x1000000 bytes of the range, too few for the 0x2000000 asked for next.
  u32 big = MmAllocatePhysicalMemoryEx(0, 0x3F000000, 4, 0, 0xFFFFFFFF, 0);
  ASSERT_NE(big, 0u);
  EXPECT_EQ(MmAllocatePhysicalMemoryEx(0, 0x2000000, 4, 0, 0xFFFFFFFF, 0), 0u) << "the range is used up";
  // A page is still free here, so the 0 comes from the limit check, which hands the block back.
  EXPECT_EQ(MmAllocatePhysicalMemoryEx(0, 0x1000, 4, 0, 0x0FFF, 0), 0u) << "nothing below the limit";
  EXPECT_EQ(MmQueryAllocationSize(big + 0x1000), 0u) << "only a block's start has a size";
}

TEST_F(KernelMemoryTest, AFreedBlockReadsAsZeroWhenHandedOutAgain) {
  u32 a = MmAllocatePhysicalMemoryEx(0, 0x2000, 4, 0, 0xFFFFFFFF, 0);
  // The marker sits in the second page, so clearing just the first one would not pass.
  tol::memory::Store<u32>(a + 0x1004, 0xFEEDFACE);
  MmFreePhysicalMemory(0, a);
  u32 b = MmAllocatePhysicalMemoryEx(0, 0x2000, 4, 0, 0xFFFFFFFF, 0);
  // The same address has to come back, or the zero read below would say nothing about the freed
  // pages.
  ASSERT_EQ(b, a);
  EXPECT_EQ(tol::memory::Load<u32>(b + 0x1004), 0u);
}

// The fixture resets the kernel's ranges, so each test starts with all of
// physical memory free; two tests in a row prove it.
TEST_F(KernelMemoryTest, EachTestStartsWithTheWholeRangeFreeA) {
  // A block as large as the range fits only when nothing else is allocated, and then only at the
  // start. It is left allocated on purpose: whichever of the two tests runs second fails without a
  // reset.
  EXPECT_EQ(MmAllocatePhysicalMemoryEx(0, 0x40000000, 4, 0, 0xFFFFFFFF, 0), layout::kPhysicalStart);
}
TEST_F(KernelMemoryTest, EachTestStartsWithTheWholeRangeFreeB) {
  EXPECT_EQ(MmAllocatePhysicalMemoryEx(0, 0x40000000, 4, 0, 0xFFFFFFFF, 0), layout::kPhysicalStart);
}

TEST_F(KernelMemoryTest, VirtualRangesComeFromTheGeneralRange) {
  u32 a = tol::kernel::ReserveVirtualRange(100, 0);
  u32 b = tol::kernel::ReserveVirtualRange(0x10000, 0x10000);
  EXPECT_GE(a, layout::kVirtualStart);
  EXPECT_EQ(a % 0x1000, 0u);
  EXPECT_EQ(b % 0x10000, 0u);
  // The 100 bytes of the first request take a whole page, so the second range starts at least
  // 0x1000 further on.
  EXPECT_GE(b, a + 0x1000);
  tol::kernel::ReleaseVirtualRange(a);
  // The released page is the one handed out next, though the range beyond the second block is also
  // free.
  EXPECT_EQ(tol::kernel::ReserveVirtualRange(0x1000, 0), a);
}

TEST_F(KernelMemoryTest, PhysicalAddressesKeepTheLowBitsAndTheTopRangeMovesOnAPage) {
  // 0xDFFFFFFC is the last word before the shift begins. For 0xE0100000 the low 29 bits are
  // 0x00100000, and the extra page makes 0x00101000.
  const struct {
    u32 address, physical;
  } rows[] = {
      {0xA0000000, 0x00000000},  // the first physical block
      {0xA1234560, 0x01234560}, {0xC0001000, 0x00001000},
      {0xDFFFFFFC, 0x1FFFFFFC}, {0xE0000000, 0x00001000},  // the 4 KiB-page range sits one page on
      {0xE0100000, 0x00101000}, {0x82000000, 0x02000000},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(tol::kernel::MmGetPhysicalAddress(row.address), row.physical) << std::hex << row.address;
  }
}

}  // namespace
