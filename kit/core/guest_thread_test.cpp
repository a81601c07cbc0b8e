/*
 * Checks that guest threads get separate registers and stacks, that frames nest and restore r1,
 * and that an overflow ends the process. The frame tests read r1 straight from the current context
 * before, inside and after each scope, so they depend on the frames' destructors running at the
 * closing braces. The inline frame is held to the results of GuestStackFrame.
 */
#include "kit/core/guest_thread.h"

#include <gtest/gtest.h>

#include "kit/core/guest_call_inline.h"
#include "kit/core/guest_memory.h"
#include "testing/guest_test.h"

namespace {

using tol::u32;
namespace cpu = tol::cpu;

class GuestThreadTest : public orv::testing::GuestTest {};

TEST_F(GuestThreadTest, EachGuestThreadHasItsOwnRecordAndStack) {
  cpu::GuestThreadState* main = cpu::CurrentThread();
  ASSERT_NE(main, nullptr);
  u32 main_sp = main->context.r[1].u32;
  u32 worker_sp = 0;
  u32 worker_id = 0;
  bool worker_had_no_parent_record = false;
  {
    // The destructor joins at the closing brace, so the values written by the body can be read
    // after it without a lock.
    cpu::GuestThread worker("worker", cpu::kWorkerThreadStackSize, [&] {
      worker_sp = cpu::CurrentContext().r[1].u32;
      worker_id = cpu::CurrentThread()->id;
      worker_had_no_parent_record = &cpu::CurrentContext() != &main->context;
    });
  }
  EXPECT_TRUE(worker_had_no_parent_record);
  EXPECT_NE(worker_id, main->id);
  EXPECT_GE(worker_sp, tol::layout::kStackStart);
  EXPECT_LT(worker_sp, tol::layout::kStackEnd);
  // Stacks do not overlap: the worker's is at least its size away.
  u32 distance = main_sp > worker_sp ? main_sp - worker_sp : worker_sp - main_sp;
  // With r1 0x80 below the top of each stack, a worker stack directly above the main one is still
  // 0x41000 away: its 0x40000 bytes and the guard page.
  EXPECT_GE(distance, cpu::kWorkerThreadStackSize);
  EXPECT_EQ(main_sp % 16, 0u);
}

TEST_F(GuestThreadTest, StackFramesMoveR1DownAndBack) {
  tol::PPCContext& ctx = cpu::CurrentContext();
  u32 sp = ctx.r[1].u32;
  {
    cpu::GuestStackFrame outer(100);
    EXPECT_LT(ctx.r[1].u32, sp);
    EXPECT_EQ(ctx.r[1].u32 % 16, 0u);
    EXPECT_EQ(tol::memory::Load<u32>(ctx.r[1].u32), sp) << "back chain";
    EXPECT_GE(outer.address(), ctx.r[1].u32 + cpu::kFrameHeaderSize);
    // With the check above, this puts r1 at least 0x60 + 100 = 196 bytes below sp.
    EXPECT_LE(outer.address() + 100, sp);
    u32 outer_sp = ctx.r[1].u32;
    {
      cpu::GuestStackFrame inner(8);
      // The inner data must end at or below the outer r1, or writing it would overwrite the outer
      // back chain.
      EXPECT_LE(inner.address() + 8, outer_sp);
    }
    EXPECT_EQ(ctx.r[1].u32, outer_sp);
  }
  EXPECT_EQ(ctx.r[1].u32, sp);
}

// The hot callers' inline frame is GuestStackFrame's: the same r1, back
// chain and data address for every size, nested or not.
TEST_F(GuestThreadTest, InlineStackFramesAreGuestStackFrames) {
  tol::PPCContext& ctx = cpu::CurrentContext();
  const u32 sp = ctx.r[1].u32;
  // 15, 16 and 17 straddle a 16-byte step, where two ways of rounding would first differ; 0 is a
  // frame without data.
  for (u32 size : {0u, 1u, 15u, 16u, 17u, 100u, 4096u}) {
    SCOPED_TRACE(size);
    u32 out_of_line_sp;
    u32 out_of_line_data;
    {
      // Gone before the inline frame is made, so both start from the same r1 and can be compared
      // exactly.
      cpu::GuestStackFrame frame(size);
      out_of_line_sp = ctx.r[1].u32;
      out_of_line_data = frame.address();
    }
    {
      cpu::InlineStackFrame frame(size);
      EXPECT_EQ(ctx.r[1].u32, out_of_line_sp);
      EXPECT_EQ(frame.address(), out_of_line_data);
      EXPECT_EQ(tol::memory::Load<u32>(ctx.r[1].u32), sp) << "back chain";
      cpu::InlineStackFrame inner(8);
      EXPECT_EQ(tol::memory::Load<u32>(ctx.r[1].u32), out_of_line_sp) << "back chain";
      EXPECT_LE(inner.address() + 8, out_of_line_sp);
    }
    EXPECT_EQ(ctx.r[1].u32, sp);
  }
}

TEST_F(GuestThreadTest, StackOverflowEndsTheProcessLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One page more than the whole default stack, so it cannot fit there wherever r1 stands. The
  // pattern is matched against the child's stderr, so the message has to be written out before the
  // abort.
  EXPECT_DEATH(
      {
        cpu::GuestStackFrame huge(cpu::kMainThreadStackSize + 0x1000);
        (void)huge;
      },
      "Guest stack overflow");
  EXPECT_DEATH(
      {
        cpu::InlineStackFrame huge(cpu::kMainThreadStackSize + 0x1000);
        (void)huge;
      },
      "Guest stack overflow");
}

// Uses TEST rather than TEST_F, so no fixture binds a guest thread first.
TEST(GuestThreadNoFixture, HostThreadsAreNotGuestThreads) { EXPECT_EQ(cpu::CurrentThread(), nullptr); }

}  // namespace
