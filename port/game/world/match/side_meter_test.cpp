/*
 * Checks a side's meter: its start state, the move of pending amounts into the value, regeneration
 * by a clock, and the eased display value. The fixture writes the shared tuning, then each test
 * builds a parameter record and sets meter fields by hand to reach the state it needs. Init has to
 * run first, because it stores the record address through which Update and UpdateDisplay find
 * their parameters. The expected results are exact binary fractions, so plain equality works.
 */
#include <gtest/gtest.h>

#include <limits>

#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_records.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class SideMeterTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(match_constant::kOne, 1.0f);
    // With a maximum of 10, this bonus gives a locked side 5 + 10 = 15 pending.
    GetMatchTuning().startBonus = 5.0f;
    GetMatchTuning().snapEpsilon = 0.01f;
  }
  // A record {display rate, period, increment, maximum} in static data.
  u32 Params(f32 rate, f32 period, f32 increment, f32 maximum) {
    const u32 record = image_.Reserve(sizeof(SideMeterParams), 4);
    auto& p = *Translate<SideMeterParams>(record);
    p.displayRate = rate;
    p.period = period;
    p.increment = increment;
    p.maximum = maximum;
    return record;
  }
  SideMeter* Meter() { return Translate<SideMeter>(meter_); }

  orv::testing::ImageBuilder image_;
  u32 meter_ = image_.Reserve(sizeof(SideMeter), 4);
};

TEST_F(SideMeterTest, InitStartsAnOpenSideFullAndALockedSideEmptyWithTheBonusPending) {
  const u32 record = Params(0.5f, 1.0f, 2.0f, 10.0f);
  SideMeter::Init(Meter(), record, 0);
  EXPECT_EQ(Meter()->value, 10.0f);
  EXPECT_EQ(Meter()->maximum, 10.0f);
  EXPECT_EQ(Meter()->displayValue, 1.0f);
  EXPECT_EQ(Meter()->pending, 0.0f);
  EXPECT_EQ(Meter()->record, record);

  SideMeter::Init(Meter(), record, 1);
  EXPECT_EQ(Meter()->locked, 1);
  EXPECT_EQ(Meter()->value, 0.0f);
  EXPECT_EQ(Meter()->pending, 15.0f) << "maximum plus StartBonus";
}

TEST_F(SideMeterTest, UpdateTransfersRegeneratesAndCapsLast) {
  struct Case {
    const char* what;
    f32 value;
    f32 pending;
    f32 dt;
    f32 transfer;
    f32 value_after;
    f32 pending_after;
    f32 clock_after;
  };
  // Period 1, increment 2 (times a gain of 1.5 = 3 per step), maximum 100.
  const Case cases[] = {
      {"two and a half periods: two steps, half a period left", 10.0f, 0.0f, 2.5f, 0.0f, 16.0f, 0.0f, 0.5f},
      {"a transfer larger than pending moves only pending", 10.0f, 4.0f, 0.25f, 7.0f, 14.0f, 0.0f, 0.25f},
      {"a smaller transfer leaves the rest pending", 10.0f, 4.0f, 0.25f, 1.5f, 11.5f, 2.5f, 0.25f},
      {"a full meter stays full while pending drains", 100.0f, 20.0f, 1.0f, 8.0f, 100.0f, 12.0f, 0.0f},
  };
  const u32 record = Params(0.5f, 1.0f, 2.0f, 100.0f);
  for (const Case& c : cases) {
    // Init puts the clock back to 0, so time left over from one case does not count in the next.
    SideMeter::Init(Meter(), record, 0);
    Meter()->value = c.value;
    Meter()->pending = c.pending;
    // The last case shows the order: 100 + 8 + 3 = 111 is cut to 100 after both additions, yet
    // pending still falls by the full 8 to 12.
    SideMeter::Update(Meter(), c.dt, 1.5f, c.transfer);
    EXPECT_EQ(Meter()->value, c.value_after) << c.what;
    EXPECT_EQ(Meter()->pending, c.pending_after) << c.what;
    EXPECT_EQ(Meter()->clock, c.clock_after) << c.what;
  }
}

TEST_F(SideMeterTest, ALockedStartFillsFromItsBonusUpToTheMaximum) {
  SideMeter::Init(Meter(), Params(0.5f, 1.0f, 1.0f, 10.0f), 1);
  SideMeter::Update(Meter(), 0.5f, 1.0f, 4.0f);
  EXPECT_EQ(Meter()->value, 4.0f);
  EXPECT_EQ(Meter()->pending, 11.0f);
  // The two steps of 0.5 complete one period, so 4 + 9 + 1 = 14 is cut to 10. Pending still falls
  // from 11 to 2: what the cap removes is not given back.
  SideMeter::Update(Meter(), 0.5f, 1.0f, 9.0f);
  EXPECT_EQ(Meter()->value, 10.0f) << "4 + 9 + one step, capped";
  EXPECT_EQ(Meter()->pending, 2.0f);
}

TEST_F(SideMeterTest, APeriodThatIsNotPositiveAddsNothingInsteadOfLoopingForever) {
  // A clock of 0.5 is above both periods, and subtracting 0 or -1 could never bring it below them.
  for (const f32 period : {0.0f, -1.0f}) {
    SideMeter::Init(Meter(), Params(0.5f, period, 1.0f, 10.0f), 0);
    Meter()->value = 2.0f;
    SideMeter::Update(Meter(), 0.5f, 1.0f, 0.0f);
    EXPECT_EQ(Meter()->value, 2.0f) << period;
  }
}

TEST_F(SideMeterTest, BrokenClocksAndPeriodsEndTheRegenerationLoop) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Row {
    const char* what;
    f32 period;
    f32 clock;
    f32 dt;
  };
  // The NaN rows fail a comparison before the first step. In the last two rows subtracting the
  // period leaves the clock unchanged, which ends the loop before anything is added.
  for (Row r :
       {Row{"a NaN period", nan, 0.0f, 0.5f}, Row{"a NaN clock", 1.0f, nan, 0.5f},
        Row{"a NaN time step", 1.0f, 0.0f, nan}, Row{"a period too small to change the clock", 1e-30f, 1e10f, 1.0f},
        Row{"an infinite clock", 1.0f, std::numeric_limits<f32>::infinity(), 0.0f}}) {
    SideMeter::Init(Meter(), Params(0.5f, r.period, 1.0f, 10.0f), 0);
    Meter()->value = 2.0f;
    Meter()->clock = r.clock;
    SideMeter::Update(Meter(), r.dt, 1.0f, 0.0f);  // returns at all
    EXPECT_LE(Meter()->value, 10.0f) << r.what;
  }
}

TEST_F(SideMeterTest, TheDisplayMovesByItsRateAndSnapsByTheDistanceBeforeTheStep) {
  SideMeter::Init(Meter(), Params(0.5f, 1.0f, 1.0f, 10.0f), 0);
  Meter()->value = 5.0f;  // target 0.5 from 1
  SideMeter::UpdateDisplay(Meter());
  EXPECT_EQ(Meter()->displayValue, 0.75f);
  Meter()->displayValue = 0.505f;  // 0.005 away: snaps
  SideMeter::UpdateDisplay(Meter());
  EXPECT_EQ(Meter()->displayValue, 0.5f);

  // The difference from 1 to 0.25 is -0.75, and a rate of 1 adds the whole of it in one call.
  SideMeter::Init(Meter(), Params(1.0f, 1.0f, 1.0f, 10.0f), 0);
  Meter()->value = 2.5f;
  SideMeter::UpdateDisplay(Meter());
  EXPECT_EQ(Meter()->displayValue, 0.25f) << "a rate of One reaches the target at once";
}

}  // namespace
