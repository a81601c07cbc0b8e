/*
 * Tests the guest's setjmp and longjmp on top of the host's. A test that jumps puts the buffer
 * address in r3, passes GUEST_SETJMP once, and comes out of it again after GuestLongJump, with a
 * counter telling the passes apart. The checks cover the restored registers, the value delivered,
 * reuse of a buffer and its tie to one thread.
 */
#include <thread>

#include <gtest/gtest.h>

#include "port/generated/default/orvendrake_pch.h"
#include "testing/guest_test.h"

namespace {

constexpr u32 kBuffer = 0x40000100;

class JumpBufferTest : public orv::testing::GuestTest {};

// Stands for translated code deeper in the call chain that long-jumps out.
[[noreturn]] void DeepFailure(PPCContext& ctx, s32 value) {
  // Spoils every general register so that correct values after the jump can only come from the
  // saved buffer.
  for (int i = 0; i < 32; ++i) {
    ctx.r[i].u64 = 0xDEAD0000 + i;
  }
  ctx.lr = 0xBAD;
  ctx.f[1].f64 = -1.0;
  GuestLongJump(kBuffer, value);
}

TEST_F(JumpBufferTest, LongJumpRestoresEveryRegisterAndPassesTheValue) {
  PPCContext& ctx = context();
  for (int i = 0; i < 32; ++i) {
    ctx.r[i].u64 = 0x1000 + i;
  }
  ctx.r[1].u64 = 0x7000FF00;
  ctx.r[3].u64 = kBuffer;
  ctx.lr = 0x82112345;
  ctx.ctr.u64 = 77;
  ctx.f[1].f64 = 2.5;
  ctx.cr[0].eq = 1;
  // A local changed between setjmp and longjmp keeps a defined value only if it is volatile.
  volatile int passes = 0;
  GUEST_SETJMP(ctx);
  passes = passes + 1;
  if (passes == 1) {
    EXPECT_EQ(ctx.r[3].u64, 0u);
    DeepFailure(ctx, 1);
  }
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(ctx.r[3].u64, 1u);
  EXPECT_EQ(ctx.r[1].u64, 0x7000FF00u);
  EXPECT_EQ(ctx.lr, 0x82112345u);
  EXPECT_EQ(ctx.ctr.u64, 77u);
  EXPECT_EQ(ctx.f[1].f64, 2.5);
  EXPECT_EQ(ctx.cr[0].eq, 1);
  // Starts at r4 because r3 carries the jump's value and r1 was given a value of its own.
  for (int i = 4; i < 32; ++i) {
    if (i != 1) {
      EXPECT_EQ(ctx.r[i].u64, 0x1000u + i) << "r" << i;
    }
  }
}

TEST_F(JumpBufferTest, TheLaterOfTwoSitesOnOneBufferIsTheTarget) {
  PPCContext& ctx = context();
  volatile int first = 0;
  volatile int second = 0;
  ctx.r[3].u64 = kBuffer;
  GUEST_SETJMP(ctx);
  first = first + 1;
  // The first site left its result 0 in r3, so the address has to be loaded again. The second site
  // then takes over the buffer's entry, and the jump leaves the first counter at 1.
  ctx.r[3].u64 = kBuffer;
  GUEST_SETJMP(ctx);
  second = second + 1;
  if (second == 1) {
    DeepFailure(ctx, 5);
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(ctx.r[3].s64, 5);
  EXPECT_EQ(ThreadJumpBuffers().size(), 1u) << "one entry per guest buffer";
}

TEST_F(JumpBufferTest, ZeroArrivesAsOne) {
  PPCContext& ctx = context();
  volatile int passes = 0;
  ctx.r[3].u64 = kBuffer;
  GUEST_SETJMP(ctx);
  passes = passes + 1;
  if (passes == 1) {
    GuestLongJump(kBuffer, 0);
  }
  EXPECT_EQ(ctx.r[3].s64, 1);
}

TEST_F(JumpBufferTest, LongJumpToAnUnknownBufferEndsTheProcess) {
  // The threadsafe style runs the death statement in a freshly started process instead of a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(GuestLongJump(0x40000200, 1), "");
}

TEST_F(JumpBufferTest, BuffersBelongToTheirThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PPCContext& ctx = context();
  ctx.r[3].u64 = kBuffer;
  volatile int passes = 0;
  GUEST_SETJMP(ctx);
  passes = passes + 1;
  // A second pass would mean that the jump had landed here. Returning avoids entering the death
  // check again.
  if (passes > 1) {
    return;
  }
  // A fresh thread never set the buffer: its long jump aborts.
  EXPECT_DEATH(
      {
        std::thread t([] { GuestLongJump(kBuffer, 1); });
        t.join();
      },
      "");
}

TEST(JumpBufferHashTest, IsFnv1aOverTheFourBytesLeastSignificantFirst) {
  // Reference computed by hand from the FNV-1a definition.
  u64 h = 0xCBF29CE484222325ull;
  // The bytes of 0x12345678 from the lowest up.
  for (u8 b : {0x78, 0x56, 0x34, 0x12}) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  EXPECT_EQ(GuestJumpBufferHash{}(0x12345678u), h);
}

}  // namespace
