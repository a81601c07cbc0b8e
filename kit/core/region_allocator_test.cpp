/*
 * Checks placement, alignment, freeing and refusals, each test on a small region of its own.
 */
#include "kit/core/region_allocator.h"

#include <gtest/gtest.h>

namespace {

using tol::memory::RegionAllocator;

TEST(RegionAllocatorTest, FirstFitReusesTheLowestGap) {
  RegionAllocator r(0x1000, 0x10000);
  auto a = r.Allocate(0x1000, 0x1000);
  auto b = r.Allocate(0x1000, 0x1000);
  auto c = r.Allocate(0x1000, 0x1000);
  EXPECT_EQ(a, 0x1000u);
  EXPECT_EQ(b, 0x2000u);
  EXPECT_EQ(c, 0x3000u);
  EXPECT_TRUE(r.Free(b));
  EXPECT_FALSE(r.Free(b)) << "a second free of one range";
  // The request takes the front of the freed gap, leaving 0x2800 to 0x3000 free, so 0x2900 below
  // belongs to nothing.
  EXPECT_EQ(r.Allocate(0x800, 0x100), 0x2000u);
  EXPECT_EQ(r.SizeOf(0x2000), 0x800u);
  EXPECT_EQ(r.Find(0x2400)->first, 0x2000u);
  EXPECT_FALSE(r.Find(0x2900).has_value());
}

TEST(RegionAllocatorTest, TopAllocationsComeFromTheEndAligned) {
  RegionAllocator r(0x1000, 0x10000);
  EXPECT_EQ(r.AllocateTop(0x100, 0x1000), 0xF000u);
  EXPECT_EQ(r.AllocateTop(0x100, 0x100), 0xFF00u) << "the gap above the first one";
  // The gap from 0xF100 to 0xFF00 holds only 0xE00 bytes, so the range goes below the first one.
  EXPECT_EQ(r.AllocateTop(0x1000, 0x1000), 0xE000u);
}

TEST(RegionAllocatorTest, RefusesWhatCannotFit) {
  RegionAllocator r(0x1000, 0x2000);
  EXPECT_EQ(r.Allocate(0x2000, 16), 0u);
  EXPECT_EQ(r.Allocate(0, 16), 0u);
  EXPECT_EQ(r.Allocate(16, 3), 0u) << "alignment not a power of two";
  EXPECT_EQ(r.AllocateTop(0x2000, 16), 0u);
  // This fills the region, so even one byte is refused next.
  EXPECT_EQ(r.Allocate(0x1000, 16), 0x1000u);
  EXPECT_EQ(r.Allocate(1, 1), 0u);
}

}  // namespace
