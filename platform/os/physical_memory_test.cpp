/*
 * Checks the large-page flag by the size the kernel reports for a block, and the last error after
 * a failed allocation.
 */
#include "platform/os/physical_memory.h"

#include <gtest/gtest.h>

#include "kit/system/kernel_memory.h"
#include "platform/os/last_error.h"
#include "testing/guest_test.h"

namespace {

using tol::u32;
using tol::kernel::MmQueryAllocationSize;

class PhysicalMemoryTest : public orv::testing::GuestTest {};

TEST_F(PhysicalMemoryTest, TheFlagDropsLargePagesFromTheProtection) {
  struct Row {
    const char* what;
    u32 flag;
    u32 expect_size;  // 0x1000 bytes asked for
  };
  // The request is rounded up to whole pages, so the reported size shows which page size was used.
  const Row rows[] = {{"flag clear: 64 KiB pages", 0, 0x10000}, {"flag set: 4 KiB pages", 1, 0x1000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PlatformSetPhysicalAllocFlag(row.flag);
    u32 a = PlatformAllocPhysical(0x1000, 0xFFFFFFFF, 0, 0x20000004);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(MmQueryAllocationSize(a), row.expect_size);
    PlatformFreePhysical(a);
  }
  // Leaves the flag clear for whatever runs next.
  PlatformSetPhysicalAllocFlag(0);
}

TEST_F(PhysicalMemoryTest, AFailedAllocationSetsTheLastError) {
  // Cleared first, so the error read below must come from this allocation.
  PlatformSetLastError(0);
  EXPECT_EQ(PlatformAllocPhysical(0x7FFFFFFF, 0xFFFFFFFF, 4096, 4), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorNotEnoughMemory);
  PlatformFreePhysical(0);  // nothing to free
}

}  // namespace
