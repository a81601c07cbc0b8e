/*
 * Guest hook functions record what the allocator asks of them and what it gives back, while the
 * tests inspect the header bytes in front of each returned address. The fixture points a global at
 * its record for the length of one test, which is how the free-standing hooks reach it. Hooks are
 * installed per test, so the heap path can be tried with and without them.
 */
#include "port/game/world/hooked_memory/hooked_aligned.h"

#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// The allocate hook hands out blocks from a small arena at a chosen
// misalignment, or answers what the test asks for instead.
struct HookRecord {
  // Start of the arena; AllocateHook answers this address plus the misalignment.
  u32 arena = 0;
  u32 misalignment = 0;
  bool answerInstead = false;
  u32 answer = 0;
  // Sizes as the hook receives them, with the 64 bytes of overhead already added.
  std::vector<u32> requests;
  // Two lists, one for each free hook, show which of them a block went back through.
  std::vector<u32> freedA;
  std::vector<u32> freedB;
};
// Set only between SetUp and TearDown; the hooks dereference it unchecked, so they must not run
// outside a test.
HookRecord* g_hooks = nullptr;

// Nothing is reserved between calls: equal settings give the same address again, so a later block
// overwrites an earlier one's header.
u32 AllocateHook(u32 size) {
  g_hooks->requests.push_back(size);
  if (g_hooks->answerInstead) {
    return g_hooks->answer;
  }
  return g_hooks->arena + g_hooks->misalignment;
}
void FreeHookA(u32 block) { g_hooks->freedA.push_back(block); }
void FreeHookB(u32 block) { g_hooks->freedB.push_back(block); }

class HookedAlignedTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_hooks = &record_;
    // The arena starts on a 4096-byte boundary, so the chosen misalignment alone decides the
    // block's remainder modulo 32.
    record_.arena = image_.Reserve(4096, 4096);
    allocate_ = ImageBuilder::Bind(GuestEntry<&AllocateHook>, "AllocateHook");
    free_a_ = ImageBuilder::Bind(GuestEntry<&FreeHookA>, "FreeHookA");
    free_b_ = ImageBuilder::Bind(GuestEntry<&FreeHookB>, "FreeHookB");
  }
  void TearDown() override {
    g_hooks = nullptr;
    GuestTest::TearDown();
  }
  void InstallHooks(u32 free_hook) {
    GetMemoryHooks().allocate = allocate_;
    GetMemoryHooks().free = free_hook;
  }

  ImageBuilder image_;
  HookRecord record_;
  u32 allocate_ = 0;
  u32 free_a_ = 0;
  u32 free_b_ = 0;
};

TEST_F(HookedAlignedTest, HookBlocksAreAlignedAndCarryTheirHeader) {
  InstallHooks(free_a_);
  // Each misalignment of the underlying block gives the distance 64 - p % 32.
  const struct {
    u32 misalignment;
    u32 distance;
  } rows[] = {{0, 64}, {1, 63}, {31, 33}, {32, 64}, {40, 56}};
  // For misalignment 40 the remainder is 8, the distance 64 - 8 = 56, and the result arena + 96, a
  // multiple of 32.
  for (const auto& row : rows) {
    record_.misalignment = row.misalignment;
    const u32 a = AllocateHookedAligned(100);
    const u32 p = record_.arena + row.misalignment;
    EXPECT_EQ(a % kHookedAlignment, 0u) << "misalignment " << row.misalignment;
    EXPECT_EQ(a, p + row.distance);
    EXPECT_EQ(Load<u8>(a - 1), row.distance);
    EXPECT_EQ(Load<u8>(a - 2), kHookedOriginHook);
    EXPECT_EQ(Load<u32>(a - 12), free_a_);
  }
  EXPECT_EQ(record_.requests, std::vector<u32>(5, 164u)) << "size + 64 asked of the hook";
}

TEST_F(HookedAlignedTest, HookBlockReturnsThroughTheFreeHookStoredInIt) {
  InstallHooks(free_a_);
  // The block starts at arena + 8 and the distance is 56, so the caller gets arena + 64; freeing
  // has to subtract 56 again.
  record_.misalignment = 8;
  const u32 a = AllocateHookedAligned(32);
  GetMemoryHooks().free = free_b_;  // the pair changes after the allocation
  FreeHookedAligned(a);
  EXPECT_EQ(record_.freedA, std::vector<u32>{record_.arena + 8});
  EXPECT_TRUE(record_.freedB.empty());
}

TEST_F(HookedAlignedTest, HeapBlocksWhenNoHookOrTheHookAnswersZero) {
  // The run without hooks comes first, because installed hooks stay in place for the following
  // round.
  for (bool with_hook : {false, true}) {
    if (with_hook) {
      InstallHooks(free_a_);
      record_.answerInstead = true;
      record_.answer = 0;
    }
    const u32 a = AllocateHookedAligned(1000);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a % 32, 0u);
    EXPECT_EQ(Load<u8>(a - 2), kHookedOriginHeap);
    // A remainder of 0 to 31 leaves a distance of 64 down to 33, which leaves room for the header
    // and fits its single byte.
    const u32 d = Load<u8>(a - 1);
    EXPECT_GE(d, 33u);
    EXPECT_LE(d, 64u);
    EXPECT_TRUE(AllocatorA().heap.IsLiveBlock(a - d));
    FreeHookedAligned(a);
    EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(a - d)) << "freed to the heap";
  }
  EXPECT_TRUE(record_.freedA.empty());
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
}

TEST_F(HookedAlignedTest, RefusedAndImpossibleSizesAnswerZero) {
  EXPECT_EQ(AllocateHookedAligned(0), 0u);
  EXPECT_EQ(AllocateHookedAligned(0xFFFFFFFF), 0u);
  // size + 64 would wrap to a small request; refused before anything is asked.
  InstallHooks(free_a_);
  // The largest size let through is 0xFFFFFFBF. Adding 64 to 0xFFFFFFC0 gives 0, and to 0xFFFFFFFE
  // gives 62.
  EXPECT_EQ(AllocateHookedAligned(0xFFFFFFC0), 0u);
  EXPECT_EQ(AllocateHookedAligned(0xFFFFFFFE), 0u);
  EXPECT_TRUE(record_.requests.empty());
  // A refusal of the hook does not fall back to the heap.
  record_.answerInstead = true;
  record_.answer = 0xFFFFFFFF;
  EXPECT_EQ(AllocateHookedAligned(16), 0u);
  // The single request of 16 + 64 = 80 shows that the hook was asked once and its refusal was
  // final.
  EXPECT_EQ(record_.requests, std::vector<u32>{80u});
  FreeHookedAligned(0);
  EXPECT_TRUE(record_.freedA.empty());
}

}  // namespace
