// The transition step on a record pair laid side by side, with the image's
// start levels and the rate setting placed by the test.

#include "port/game/script/state/transition_state.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace T = TransitionState;
using orv::testing::ImageBuilder;

class TransitionStateTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(T::kModeZeroFirstLevel, 0.1f);
    image_.FloatAt(T::kModeZeroSecondLevel, 0.2f);
    image_.FloatAt(T::kModeOneFirstLevel, 0.3f);
    image_.FloatAt(T::kModeOneSecondLevel, 0.4f);
    image_.FloatAt(T::kModeTwoLevel, 0.5f);
    image_.WordAt(T::kRateSetting, 30);
    pair_ = image_.Reserve(2 * sizeof(TransitionRecord));
  }
  TransitionRecord& First() { return *Translate<TransitionRecord>(pair_); }
  TransitionRecord& Second() { return *Translate<TransitionRecord>(pair_ + sizeof(TransitionRecord)); }
  void Fill(u32 word, f32 level) {
    for (TransitionRecord* r : {&First(), &Second()}) {
      *r = TransitionRecord{word, word, word, level, static_cast<s32>(word)};
    }
  }
  void Step(u32 mode, u32 caller_word, u8 flag, f64 scale) {
    T::Step(pair_, pair_ + sizeof(TransitionRecord), mode, 0, caller_word, flag, scale);
  }

  ImageBuilder image_;
  u32 pair_ = 0;
};

TEST_F(TransitionStateTest, EachModeSetsBothStatesAndLevelsAndModesPastTwoLeaveThem) {
  struct Case {
    u32 mode;
    u32 state;
    f32 first;
    f32 second;
  };
  const Case cases[] = {
      {0, 0, 0.1f, 0.2f},          {1, 2, 0.3f, 0.4f}, {2, 2, 0.5f, 0.5f}, {3, 7, 9.0f, 9.0f},  // left as they were
      {0x80000000, 7, 9.0f, 9.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Fill(7, 9.0f);
    Step(c.mode, 20000, 1, 0.5);
    EXPECT_EQ(First().attackFrames, c.state);
    EXPECT_EQ(Second().attackFrames, c.state);
    EXPECT_EQ(First().amplitude, c.first);
    EXPECT_EQ(Second().amplitude, c.second);
    // Every mode writes the duration, the caller's word and the setting.
    for (const TransitionRecord* r : {&First(), &Second()}) {
      EXPECT_EQ(r->holdFrames, 15u);
      EXPECT_EQ(r->repeatCount, 20000);
      EXPECT_EQ(r->releaseFrames, 30u);
    }
  }
}

TEST_F(TransitionStateTest, TheDurationIsTheSettingTimesTheFactorInSinglePrecisionTruncated) {
  struct Case {
    u32 setting;
    f64 scale;
    u32 duration;
  };
  const Case cases[] = {
      {30, 0.5, 15},
      {30, 0.0333, 0},      // 0.999: toward zero
      {30, 1.0 / 30.0, 1},  // the double product rounds to exactly 1
      {60, 2.5, 150},
      {30, -0.5, 0xFFFFFFF1},  // -15 in its low 32 bits
      // 2^32 + 5 as a float is 2^32: its low 32 bits are 0.
      {1, 4294967301.0, 0},
      // Past 2^63 the conversion saturates, and the low word of the largest
      // value is all ones; a NaN gives the most negative value, low word 0.
      {1, 1e30, 0xFFFFFFFF},
      {1, std::numeric_limits<f64>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    image_.WordAt(T::kRateSetting, c.setting);
    Fill(0, 0.0f);
    Step(0, 1, 0, c.scale);
    EXPECT_EQ(First().holdFrames, c.duration);
    EXPECT_EQ(Second().holdFrames, c.duration);
  }
}

TEST_F(TransitionStateTest, WithTheFlagClearBothReleaseWordsAreZeroAndOnlyItsLowByteCounts) {
  Fill(5, 1.0f);
  Step(2, 1, 0, 1.0);
  EXPECT_EQ(First().releaseFrames, 0u);
  EXPECT_EQ(Second().releaseFrames, 0u);
  // The guest entry reads the flag's low byte from r8.
  GuestCall<void>(0x824A0798, pair_, pair_ + 20, 2u, 0u, 1u, 0x100u, 1.0);
  EXPECT_EQ(First().releaseFrames, 0u) << "0x100 has a clear low byte";
  GuestCall<void>(0x824A0798, pair_, pair_ + 20, 2u, 0xFFFFu, 1u, 0x101u, 1.0);
  EXPECT_EQ(First().releaseFrames, 30u);
  EXPECT_EQ(Second().releaseFrames, 30u);
}

TEST_F(TransitionStateTest, ANullFirstRecordWritesNothingEvenIntoTheSecond) {
  Fill(5, 1.0f);
  T::Step(0, pair_ + sizeof(TransitionRecord), 1, 0, 99, 1, 2.0);
  EXPECT_EQ(Second().attackFrames, 5u);
  EXPECT_EQ(Second().holdFrames, 5u);
  EXPECT_EQ(Second().releaseFrames, 5u);
  EXPECT_EQ(Second().amplitude, 1.0f);
  EXPECT_EQ(Second().repeatCount, 5);
}

}  // namespace
