/*
 * Drives the steering update through the racer's class table and checks the smoothed value and the
 * active byte it leaves behind. The fixture points each racer it builds at a tuning record owned
 * by the test, so the step per frame is known, while the dead band and the limits come from the
 * shared constants. One test walks the base rule case by case; the other compares the four kinds
 * with direct steering off and on.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "port/game/world/racer/racer_test_support.h"

namespace {

// An eighth has an exact binary form, so 0.75 - 0.125 gives exactly 0.625 and the results can be
// compared without a tolerance.
constexpr f32 kStep = 0.125f;

class RacerSteeringTest : public racer_test::RacerFixture {
 protected:
  void SetUp() override {
    RacerFixture::SetUp();
    tuning_ = image_.Reserve(160);
    // The update loads its step from offset 8 of the record, so this must agree with
    // kTuningSteeringStep.
    Store<f32>(tuning_ + 8, kStep);
  }
  u32 Racing(u32 kind) {
    const u32 racer = Build(kind);
    Racer::At(racer).tuning = tuning_;
    return racer;
  }
  u32 tuning_ = 0;
};

TEST_F(RacerSteeringTest, SmoothingFollowsTheInputWithinItsLimitsAndTheDeadBand) {
  const RacerConstants& c = TheRacerConstants();
  const f32 dl = c.steerDeadBandLow;
  const f32 du = c.soundFadeTime;
  const f32 sl = c.steerLowerLimit;
  // The midpoint satisfies neither input branch, which leaves the lane push or the return to zero
  // to decide the result.
  const f32 inside = 0.5f * (dl + du);
  struct Case {
    const char* name;
    u32 player;
    s32 contact;
    f32 drift;  // y - laneY
    f32 steer;
    f32 smoothed;
    f32 expected;
    u8 active;
  };
  // A push overrides the return: from 0.5 a push up gives 0.625 although the input is centred.
  // With the contact timer at 1 the same drift gives no push, and the value falls to 0.375.
  const Case cases[] = {
      {"exactly the upper bound: neither branch", 1, 0, 0.0f, du, 0.5f, 0.5f, 0},
      {"exactly the lower bound: neither branch", 1, 0, 0.0f, dl, -0.5f, -0.5f, 0},
      {"above the band raises", 1, 0, 0.0f, du + 0.5f, 0.25f, 0.25f + kStep, 1},
      {"below the band lowers", 1, 0, 0.0f, dl - 0.5f, 0.25f, 0.25f - kStep, 1},
      {"raised to at most K1", 1, 0, 0.0f, 1.0f, 1.0f - kStep * 0.5f, 1.0f, 1},
      {"a value above K1 comes back to K1", 1, 0, 0.0f, 1.0f, 3.0f, 1.0f, 1},
      {"lowered to at least SL", 1, 0, 0.0f, -1.0f, sl + kStep * 0.5f, sl, 1},
      {"a value below SL comes back to SL", 1, 0, 0.0f, -1.0f, sl - 2.0f, sl, 1},
      {"inside the band a large value returns by one step", 1, 0, 0.0f, inside, 0.75f, 0.75f - kStep, 1},
      {"a positive value smaller than the step returns to exactly K0", 1, 0, 0.0f, inside, kStep * 0.25f, 0.0f, 1},
      {"a negative value returns to K0", 1, 0, 0.0f, inside, -kStep * 0.25f, 0.0f, 1},
      {"at K0 nothing is active", 1, 0, 0.0f, inside, 0.0f, 0.0f, 0},
      {"a human racer drifting off its lane gets no push", 2, 0, dl - 1.0f, inside, 0.0f, 0.0f, 0},
      {"a computer racer below its lane is pushed up", 0, 0, dl - 1.0f, inside, 0.0f, kStep, 1},
      {"the push up keeps a positive value from returning", 0, 0, dl - 1.0f, inside, 0.5f, 0.5f + kStep, 1},
      {"a computer racer above its lane is pushed down", 7, -3, du + 1.0f, inside, 0.0f, -kStep, 1},
      {"the push down keeps a negative value from returning", 0, 0, du + 1.0f, inside, -0.5f, -0.5f - kStep, 1},
      {"no push while the contact timer runs", 0, 1, dl - 1.0f, inside, 0.5f, 0.5f - kStep, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const u32 racer = Racing(0);
    Racer& r = Racer::At(racer);
    r.playerNumber = k.player;
    r.contactTimer = k.contact;
    r.laneY = 10.0f;
    r.base.y = 10.0f + k.drift;
    r.steer = k.steer;
    r.steerSmoothed = k.smoothed;
    // The update writes 0 or 1, so starting from 7 shows that the byte was really written.
    r.steerActive = 7;
    GuestVirtualCall<void>(racer, racer_class_slot::kPostControl * 4);
    EXPECT_EQ(f32{r.steerSmoothed}, k.expected);
    EXPECT_EQ(r.steerActive, k.active);
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(f32{r.steerSmoothed}) && f32{r.steerSmoothed} == 0.0f) << "never minus zero";
  }
}

TEST_F(RacerSteeringTest, KindsOneAndTwoCopyTheInputWhileSteeringDirectly) {
  const f32 steer = TheRacerConstants().soundFadeTime + 0.5f;
  for (u32 kind = 0; kind < 4; ++kind) {
    for (u8 direct : {0, 1}) {
      SCOPED_TRACE(fmt::format("kind {} direct {}", kind, direct));
      const u32 racer = Racing(kind);
      Racer& r = Racer::At(racer);
      // Kinds 0 and 3 set no flag and must take the smoothed path in both rounds.
      if (kind == 1) {
        RacerKind1::At(racer).directSteer = direct;
      } else if (kind == 2) {
        RacerKind2::At(racer).directSteer = direct;
      }
      r.playerNumber = 1;
      r.steer = steer;
      r.steerSmoothed = 0.0f;
      r.steerActive = 7;
      GuestVirtualCall<void>(racer, racer_class_slot::kPostControl * 4);
      const bool copies = direct != 0 && (kind == 1 || kind == 2);
      EXPECT_EQ(f32{r.steerSmoothed}, copies ? steer : kStep);
      EXPECT_EQ(r.steerActive, copies ? 7 : 1) << "the copy leaves the active byte alone";
    }
  }
}

}  // namespace
