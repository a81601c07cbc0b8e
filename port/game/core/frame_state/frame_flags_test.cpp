/*
 * Writes the pause bytes in guest memory, then checks the combined answer against them.
 */
#include "port/game/core/frame_state/frame_flags.h"

#include <gtest/gtest.h>

#include "port/game/core/frame_state/pause_flags.h"
#include "port/game/core/input/input_globals.h"
#include "testing/guest_test.h"

namespace {

class FrameFlagsTest : public orv::testing::GuestTest {};

TEST_F(FrameFlagsTest, AnyOfTheThreeBytesCounts) {
  struct Case {
    u8 a, b, c;
    u32 set;
  };
  // The 0x80 and 2 rows show that any nonzero value counts, not just 1.
  const Case cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 0x80, 0, 1}, {0, 0, 1, 1}, {2, 3, 4, 1}};
  for (const Case& c : cases) {
    FramePauseFlags() = PauseFlags{c.a, c.b, c.c};
    EXPECT_EQ(AnyFrameFlagSet(), c.set) << int{c.a} << " " << int{c.b} << " " << int{c.c};
    EXPECT_EQ(FramePauseFlags().c, c.c) << "the bytes are only read";
  }
}

TEST_F(FrameFlagsTest, TheControllerPauseIsTheSecondByte) {
  // Written through the input accessor and read back through the record, so both must reach the
  // same byte.
  ControllerPauseFlag() = 1;
  EXPECT_EQ(FramePauseFlags().b, 1);
  EXPECT_EQ(AnyFrameFlagSet(), 1u);
  ControllerPauseFlag() = 0;
  EXPECT_EQ(AnyFrameFlagSet(), 0u);
}

}  // namespace
