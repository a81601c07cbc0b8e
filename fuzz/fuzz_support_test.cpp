#include "fuzz/fuzz_support.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "kit/core/function_table.h"
#include "kit/core/guest_memory.h"
#include "kit/system/kernel_memory.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kKeptWord = orv::testing::kScratchStart;              // written by the set-up
constexpr u32 kFreshPage = orv::testing::kScratchStart + 0x100000;  // first touched by an input

void SetUpGuest() {
  InitGlobalAllocators();
  Store<u32>(kKeptWord, 0x5E7);
}

void Nothing(PPCContext&, u8*) {}

bool Resident(u32 address) {
  unsigned char resident = 0;
  mincore(tol::memory::Translate(address & ~0xFFFu), 0x1000, &resident);
  return (resident & 1) != 0;
}

// Each input starts from what the set-up left: the pages an input wrote get
// their bytes back or go back to the host, and the kit's state it changed
// (physical ranges, host functions) returns to the set-up's.
TEST(FuzzSupportTest, AnInputsPagesAndKitStateArePutBack) {
  u32 first_physical = 0;
  u32 first_function = 0;
  for (int input = 0; input < 3; ++input) {
    SCOPED_TRACE(input);
    orv::fuzz::InputScope scope(&SetUpGuest);
    EXPECT_EQ(Load<u32>(kKeptWord), 0x5E7u);
    EXPECT_EQ(Load<u32>(kFreshPage), 0u);
    Store<u32>(kKeptWord, 0xBAD);
    Store<u32>(kFreshPage, 0xBAD);
    const u32 physical = tol::kernel::MmAllocatePhysicalMemoryEx(0, 0x10000, 4, 0, 0xFFFFFFFF, 0);
    const u32 function = tol::runtime::RegisterHostFunction(&Nothing);
    const u32 block = AllocatorA().Allocate(100, 0);
    if (input == 0) {
      first_physical = physical;
      first_function = function;
    }
    EXPECT_EQ(physical, first_physical) << "the physical ranges are the set-up's again";
    EXPECT_EQ(function, first_function) << "so are the host functions";
    EXPECT_NE(block, 0u);
  }
  EXPECT_FALSE(Resident(kFreshPage)) << "a page only an input touched goes back to the host";
  EXPECT_GT(orv::fuzz::LastReset().pagesRestored, 0u);
  EXPECT_EQ(tol::runtime::ResolveIndirectFunction(first_function), nullptr);
}

}  // namespace
