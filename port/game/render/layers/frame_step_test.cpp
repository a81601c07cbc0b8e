/*
 * Runs the frame timing against a separate model and compares step counts, remainders and seconds,
 * the floats bit for bit. The fixture feeds elapsed time through a system object in guest memory,
 * and each call of its Frame helper runs one BeginFrame on the shared FrameStep, whose remainder
 * carries into the next call. Other tests cover the step limits, the hold mode and the frame
 * counters, the last through fixed guest addresses.
 */
#include "port/game/render/layers/frame_step.h"

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/frame_state/frame_flags.h"
#include "port/game/core/frame_state/pause_flags.h"
#include "port/game/core/system/system_services_base.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// One frame as the timing must compute it: every operation in double
// precision, then rounded to single where the timing rounds (the sum, the
// step length, the frame seconds, the quotient before it is truncated, and
// the remainder once after the fused multiply-add).
struct ModelFrame {
  u32 steps;
  f32 accumulator;
  f32 seconds;
  bool unfusedDiffers;  // a separate product and subtraction would differ
};

// Saturates instead of overflowing: not-a-number gives 0x80000000, which as an unsigned step count
// exceeds the limit, so the not-a-number row runs 4 steps.
u32 TruncateLikeTheGame(f64 q) {
  if (std::isnan(q)) {
    return 0x80000000u;
  }
  if (q >= 2147483648.0) {
    return 0x7FFFFFFFu;
  }
  if (q <= -2147483649.0) {
    return 0x80000000u;
  }
  // Goes through s32 because converting a negative f64 straight to u32 is undefined.
  return static_cast<u32>(static_cast<s32>(std::trunc(q)));
}

ModelFrame Model(f32 accumulator, u32 elapsed, u32 steps_per_second, f32 scale, u32 limit) {
  const f64 t = static_cast<f32>(elapsed);
  const f32 sum = static_cast<f32>(static_cast<f64>(accumulator) + t);
  const f32 length = static_cast<f32>(static_cast<f64>(scale) / static_cast<f64>(static_cast<f32>(steps_per_second)));
  const f32 quotient = static_cast<f32>(static_cast<f64>(sum) / static_cast<f64>(length));
  const u32 n = TruncateLikeTheGame(quotient);
  // Unless the count saturated, both factors have at most 24 significant bits, so the f64 product
  // is exact and the remainder is rounded once, as fmaf does.
  const f64 product = static_cast<f64>(static_cast<s32>(n)) * static_cast<f64>(length);
  const f32 fused = static_cast<f32>(static_cast<f64>(sum) - product);
  // With 50 units the length is just under 16.666667 and n is 3. The exact product is 2^-19 below
  // 50, which the fused form keeps as the remainder; rounded to f32 first, the product becomes 50
  // and the remainder 0.
  const f32 unfused = static_cast<f32>(static_cast<f64>(sum) - static_cast<f64>(static_cast<f32>(product)));
  ModelFrame m;
  m.steps = n > limit ? limit : n;
  m.accumulator = fused;
  m.seconds = static_cast<f32>(t * static_cast<f64>(kFrameSecondsPerUnit));
  m.unfusedDiffers = std::bit_cast<u32>(fused) != std::bit_cast<u32>(unfused) && !std::isnan(fused);
  return m;
}

// Comparing bits tells 0 from -0, which == would not; any two not-a-numbers match, whatever their
// payloads.
bool SameFloat(f32 a, f32 b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<u32>(a) == std::bit_cast<u32>(b);
}

class FrameStepTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    system_ = Translate<SystemServicesBase>(image_.Reserve(sizeof(SystemServicesBase)));
    // BeginFrame reads the elapsed time from this object and counts 0 when there is none.
    SystemServicesInstance() = system_->address();
    // FrameStep's initial value has stateRate 0, which with the limit switch set would cut frames
    // to 3 * 0 steps; the reset makes that 180.
    ResetFrameTiming();
  }
  // One frame of `ms` milliseconds: its step count.
  u32 Frame(u32 ms) {
    system_->elapsedMs = ms;
    ComputeFrameSteps();
    return GetFrameStepCount();
  }
  orv::testing::ImageBuilder image_;
  SystemServicesBase* system_ = nullptr;
};

TEST_F(FrameStepTest, EveryFrameMatchesTheSinglePrecisionModelBitForBit) {
  struct Row {
    const char* name;
    std::vector<u32> frames;
    u32 stepsPerSecond = 60;
    f32 scale = 1000.0f;
    u8 limitSwitch = 0;
    f32 startAccumulator = 0.0f;
    bool fusedMatters = false;  // a frame's remainder is known to need the fused form
  };
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const Row rows[] = {
      {"600 frames of 16 units", std::vector<u32>(600, 16)},
      {"frames of 50 units: three steps whose product does not round", std::vector<u32>(4, 50), 60, 1000.0f, 0, 0.0f,
       true},
      {"one frame of 200 units with the switch set", {200}, 60, 1000.0f, 1},
      {"one frame of 200 units with the switch cleared", {200}},
      {"a frame of no time", {0, 0}},
      {"the largest frame time", {0xFFFFFFFFu}, 60, 1000.0f, 1},
      {"a not-a-number remainder", {16}, 60, 1000.0f, 0, nan},
      {"30 steps per second, scale 500", std::vector<u32>(20, 7), 30, 500.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // ResetRates leaves the scale, the switch and the accumulator alone, so each row sets them
    // itself.
    FrameStep& s = GetFrameStep();
    s.stepsPerSecond = row.stepsPerSecond;
    s.stepTimeScale = row.scale;
    s.stateRateLimit = row.limitSwitch;
    s.timeAccumulator = row.startAccumulator;
    const u32 limit = row.limitSwitch != 0 ? 3 * u32{s.stateRate} : kShortStepLimit;
    f32 model_accumulator = row.startAccumulator;
    bool fused_mattered = false;
    for (size_t i = 0; i < row.frames.size(); ++i) {
      const ModelFrame m = Model(model_accumulator, row.frames[i], row.stepsPerSecond, row.scale, limit);
      model_accumulator = m.accumulator;
      fused_mattered = fused_mattered || m.unfusedDiffers;
      ASSERT_EQ(Frame(row.frames[i]), m.steps) << "frame " << i;
      ASSERT_TRUE(SameFloat(s.timeAccumulator, m.accumulator))
          << "frame " << i << ": " << f32{s.timeAccumulator} << " against " << m.accumulator;
      ASSERT_TRUE(SameFloat(s.frameSeconds, m.seconds)) << "frame " << i;
      EXPECT_EQ(FramePauseFlags().a, 0) << "only the hold mode pauses";
    }
    // Guards the row's inputs: if fusing made no difference to them, the bitwise checks would pass
    // for either form.
    if (row.fusedMatters) {
      EXPECT_TRUE(fused_mattered) << "a separate product and subtraction would give another remainder";
    }
  }
}

TEST_F(FrameStepTest, SixteenUnitFramesAndALongFrameGiveTheExpectedSteps) {
  // The model's own sanity: at 60 steps a second, 16 units make 576 steps
  // in 600 frames, 200 units 12 steps (cut to 4 or kept under 180), and the
  // cut steps' time is dropped.
  u32 total = 0;
  // The first frame runs no step, since 16 is below the length of about 16.67; the second reaches
  // 32, runs one and carries about 15.33.
  for (int i = 0; i < 600; ++i) {
    total += Frame(16);
  }
  EXPECT_EQ(total, 576u);
  // Clears the carried remainder so that 200 / 16.67 alone gives the 12.
  GetFrameStep().timeAccumulator = 0.0f;
  GetFrameStep().stateRateLimit = 1;
  EXPECT_EQ(Frame(200), 12u);
  GetFrameStep().stateRateLimit = 0;
  GetFrameStep().timeAccumulator = 0.0f;
  EXPECT_EQ(Frame(200), 4u);
  // BeginFrame subtracts all 12 steps before cutting the count to 4, so almost nothing remains of
  // the 133 units the 8 cut steps stood for.
  EXPECT_LT(GetFrameStep().timeAccumulator, 1000.0f / 60.0f) << "steps cut by the limit are not carried";
  EXPECT_FLOAT_EQ(GetFrameStep().frameValue, kNominalStepTime) << "the nominal step time copied each frame";
}

TEST_F(FrameStepTest, HoldModeRunsOneStepAndPausesTheSimulation) {
  GetFrameStep().singleStep = 1;
  EXPECT_EQ(Frame(0), 1u) << "one step even when none is due";
  // The hold mode changes what GetStepCount returns, not the stored count.
  EXPECT_EQ(GetFrameStep().stepCount, 0u);
  EXPECT_EQ(FramePauseFlags().a, 1);
  // BeginFrame sets this byte but never clears it, so it is cleared here to prove the next frame
  // sets it again.
  FramePauseFlags().a = 0;
  EXPECT_EQ(Frame(100), 1u) << "and one when six are";
  // Needs stateRateLimit still set, as it starts; with it clear, 6 would be cut to 4.
  EXPECT_EQ(GetFrameStep().stepCount, 6u);
  EXPECT_EQ(FramePauseFlags().a, 1);
  GetFrameStep().singleStep = 0;
  // No frame runs in between: the switch is read at the call, so the stored 6 shows at once.
  EXPECT_EQ(GetFrameStepCount(), 6u);
}

TEST_F(FrameStepTest, TheCountersAndPauseBytesAreTheGamesWords) {
  struct Row {
    const char* name;
    PauseFlags flags;
    // Expected rise of activeFrameCounter; the row with 2 shows that a set byte need not be 1.
    u32 active;
  };
  const Row rows[] = {
      {"no pause byte", {0, 0, 0}, 1},
      {"the first", {1, 0, 0}, 0},
      {"the second", {0, 1, 0}, 0},
      {"the third", {0, 0, 2}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Raw addresses pin the layout: a moved counter or pause byte fails here, where the accessors
    // would move along with it.
    Store<u32>(0x8267CF00, 41);
    Store<u32>(0x8267CF04, 7);
    Store<u8>(0x8267CEF9, row.flags.a);
    Store<u8>(0x8267CEFA, row.flags.b);
    Store<u8>(0x8267CEFB, row.flags.c);
    EXPECT_EQ(AnyFrameFlagSet(), row.active == 0 ? 1u : 0u);
    // Calls by guest address, so the function's registration is tested too.
    GuestCall<void>(0x8248C748);
    EXPECT_EQ(Load<u32>(0x8267CF00), 42u);
    EXPECT_EQ(Load<u32>(0x8267CF04), 7u + row.active);
    EXPECT_EQ(GetFrameCounters().frameCounter, 42u);
  }
}

}  // namespace
