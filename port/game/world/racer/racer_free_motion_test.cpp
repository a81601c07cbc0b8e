// The free travel step and the rail hold test.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_polygon.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// A quarter is exact in binary, as are most of the values used here, which lets the tests compare
// floats with plain equality.
constexpr f32 kFrameStep = 0.25f;
constexpr f32 kBonus = 1.0f;
constexpr f32 kLateralFactor = 2.0f;
constexpr f32 kBlocked = 2.0f;

// The fixture builds a racer with a known tuning record and known lateral limits. Tests either run
// one free step on separate point and velocity buffers, or put the racer on a box-shaped rail and
// ask whether the rail still holds it.
class RacerFreeMotionTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The rail hold test takes its step from the frame state, while the free step gets it as an
    // argument.
    SharedElapsedVector()[0] = kFrameStep;
    TheRacerControlConstants().laneYMax = 4.0f;
    TheRacerControlConstants().laneYMin = -4.0f;
    tuning_ = image_.Reserve(128);
    // These three offsets must match those the free step reads: the bonus, the lateral factor and
    // the blocked speed.
    Store<f32>(tuning_ + 0x04, kBonus);
    Store<f32>(tuning_ + 0x0C, kLateralFactor);
    Store<f32>(tuning_ + 0x18, kBlocked);
    scene_ = image_.Reserve(sizeof(Scene));
    racer_ = Racer::Construct(AllocateMemory(sizeof(Racer)), scene_);
    // Without a tuning record all three values would read as zero.
    R().tuning = tuning_;
  }

  Racer& R() { return Racer::At(racer_); }

  // One free step from (x, y); answers the point and the velocity.
  struct Step {
    f32 x, y, forward, lateral;
  };
  Step Advance(f32 x, f32 y, f32 frame_time = kFrameStep) {
    const u32 point = image_.Floats({x, y});
    // No case expects -99, so a velocity that was never written shows up.
    const u32 velocity = image_.Floats({-99, -99});
    Racer::AdvanceFree(racer_, point, velocity, frame_time);
    return {Load<f32>(point), Load<f32>(point + 4), Load<f32>(velocity), Load<f32>(velocity + 4)};
  }

  // A rail whose outline is the box (x0, y0)..(x1, y1), the racer on it.
  u32 OnRail(f32 x0, f32 y0, f32 x1, f32 y1) {
    const u32 rail = image_.Reserve(sizeof(SceneObject));
    SceneObject::At(rail).classTable = SceneObjectClassTable();
    SceneObject::At(rail).x = x0;
    SceneObject::At(rail).y = y0;
    const f32 w = x1 - x0;
    const f32 h = y1 - y0;
    // The outline is given relative to the rail's position, and its fifth point repeats the first
    // to close the box.
    ScenePolygon::SetPoints(&SceneObject::At(rail).polygon, rail, image_.Floats({0, 0, w, 0, w, h, 0, h, 0, 0}), 5, 0);
    RailContact& c = R().railContact;
    c.word00 = rail;
    c.byte24 = 1;
    // Each field gets a value other than its cleared one, so that both a clear and an untouched
    // record can be recognised. The direction is 0 because clearing sets it to 1.
    c.normal[0] = 0.5f;
    c.normal[1] = 0.5f;
    c.tangent[0] = 1.0f;
    c.tangent[1] = 0.25f;
    c.kept14[0] = c.kept14[1] = c.kept14[2] = 3.0f;
    c.referenceHeight = 4.0f;
    c.direction = 0;
    c.startIndex = 2;
    c.endIndex = 3;
    c.word30 = 17;
    return rail;
  }

  orv::testing::ImageBuilder image_;
  u32 tuning_ = 0;
  u32 scene_ = 0;
  u32 racer_ = 0;
};

TEST_F(RacerFreeMotionTest, TheForwardSpeedKeepsAboveTheBlockedSpeedUnlessSteering) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    const char* name;
    f32 speed;
    u8 steerActive;
    f32 forward;
  };
  // With the bonus of 1, a speed of 3 gives 4, above the blocked 2, while 0.5 gives 1.5 and is
  // raised to 2. A NaN sum fails the comparison and so also falls back to the blocked speed.
  const Case cases[] = {
      {"speed and bonus above the blocked speed", 3.0f, 0, 4.0f},
      {"speed and bonus equal to it", 1.0f, 0, kBlocked},
      {"below it", 0.5f, 0, kBlocked},
      {"a NaN sum", nan, 0, kBlocked},
      {"steering keeps the speed alone, below the blocked speed", 0.5f, 1, 0.5f},
      {"steering keeps the speed alone, above it", 3.0f, 1, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R().speed = c.speed;
    R().steerActive = c.steerActive;
    // The lateral speed is 2 * 0.5 = 1, which moves y by 0.25 in one step, whatever the forward
    // speed.
    R().steerSmoothed = 0.5f;
    const Step s = Advance(10.0f, 1.0f);
    EXPECT_EQ(s.forward, c.forward);
    EXPECT_EQ(s.lateral, 1.0f) << "the lateral factor times the smoothed steering";
    EXPECT_EQ(s.x, 10.0f + c.forward * kFrameStep);
    EXPECT_EQ(s.y, 1.25f);
  }
}

TEST_F(RacerFreeMotionTest, TheLateralLimitsClampYButNeverX) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    const char* name;
    f32 y, steer, expected_y;
  };
  // A steer of 1 moves y by 2 * 0.25 = 0.5, so 3.9 would reach 4.4 and is cut to 4. A NaN passes
  // the upper test and is caught by the negated lower one.
  const Case cases[] = {
      {"inside", 0.0f, 1.0f, 0.5f},
      {"past the upper limit", 3.9f, 1.0f, 4.0f},
      {"past the lower limit", -3.9f, -1.0f, -4.0f},
      {"exactly at the lower limit", -4.0f, 0.0f, -4.0f},
      {"a NaN ends at the lower limit", 0.0f, nan, -4.0f},
  };
  // The forward speed is 4001 with the bonus, so x gains 1000.25, a sum that a float still holds
  // exactly at this size.
  R().speed = 4000.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R().steerSmoothed = c.steer;
    const Step s = Advance(1.0e6f, c.y);
    EXPECT_EQ(s.y, c.expected_y);
    EXPECT_EQ(s.x, 1001000.25f) << "x runs on unclamped";
  }
}

TEST_F(RacerFreeMotionTest, TheStepIsOneFusedMultiplyAdd) {
  // 1 + 2^-23 times 1 - 2^-24 rounds to 1 on its own; fused with -1 the
  // small remainder survives.
  const f32 speed = std::nextafter(1.0f, 2.0f);
  const f32 frame_time = std::nextafter(1.0f, 0.0f);
  R().speed = speed;
  // Active steering leaves out the bonus and the blocked speed, so the chosen speed enters the
  // product unchanged.
  R().steerActive = 1;
  R().steerSmoothed = 0.0f;
  const Step s = Advance(-1.0f, 0.0f, frame_time);
  EXPECT_EQ(s.x, std::fmaf(speed, frame_time, -1.0f));
  // Rounding the product before the addition would give exactly 0 here.
  EXPECT_NE(s.x, 0.0f);
}

TEST_F(RacerFreeMotionTest, AStepOnTheRacersOwnFieldsLeavesTheVelocityInTheHeading) {
  R().base.x = 10.0f;
  R().base.y = 1.0f;
  R().heading[0] = 1.0f;
  R().heading[1] = 0.0f;
  R().speed = 3.0f;
  R().steerSmoothed = -0.5f;
  // Point and velocity lie inside the racer itself. That works because the step reads the speed,
  // the steering and the position before it stores anything, and it never reads the heading.
  Racer::AdvanceFree(racer_, racer_ + offsetof(Racer, base) + offsetof(SceneObject, x),
                     racer_ + offsetof(Racer, heading), kFrameStep);
  EXPECT_EQ(f32{R().base.x}, 11.0f);
  EXPECT_EQ(f32{R().base.y}, 0.75f);
  EXPECT_EQ(f32{R().heading[0]}, 4.0f) << "the velocity, not a unit vector";
  EXPECT_EQ(f32{R().heading[1]}, -1.0f);
}

TEST_F(RacerFreeMotionTest, TheRailHoldsWhilePredictedInsideOrOnAWholeLane) {
  struct Case {
    const char* name;
    f32 y;
    u8 steerActive;
    f32 rail_x1;  // the rail's box reaches x = 0 .. rail_x1, y = 0 .. 10
    u32 held;
  };
  // Without steering the predicted x is 10 + (4 + 1) * 0.25 = 11.25, and with steering it is 11.
  // Both lie past a rail end of 10.5 and well inside one of 100.
  const Case cases[] = {
      {"predicted inside", 2.5f, 0, 100.0f, 1},
      {"predicted past the rail's end", 2.5f, 0, 10.5f, 0},
      {"a whole-numbered y keeps the rail without the test", 2.0f, 0, 10.5f, 1},
      {"a whole-numbered y while steering is tested", 2.0f, 1, 10.5f, 0},
      {"a negative whole-numbered y", -3.0f, 0, 10.5f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R().base.x = 10.0f;
    R().base.y = c.y;
    R().heading[0] = 0.6f;
    R().heading[1] = 0.8f;
    R().speed = 4.0f;
    R().steerActive = c.steerActive;
    R().steerSmoothed = 0.0f;
    // The box starts at y = -5, so every y used here lies within it and only the far end in x
    // decides the containment test.
    const u32 rail = OnRail(0.0f, -5.0f, c.rail_x1, 10.0f);
    EXPECT_EQ(Racer::StepOnRail(racer_), c.held);
    EXPECT_EQ(f32{R().base.x}, 10.0f) << "the prediction works on copies";
    EXPECT_EQ(f32{R().base.y}, c.y);
    EXPECT_EQ(f32{R().heading[0]}, 0.6f);
    EXPECT_EQ(f32{R().heading[1]}, 0.8f);
    const RailContact& rc = R().railContact;
    // A held racer keeps its whole record, including fields the hold test never looks at.
    if (c.held != 0) {
      EXPECT_EQ(u32{rc.word00}, rail);
      EXPECT_EQ(rc.byte24, 1);
      EXPECT_EQ(u32{rc.word30}, 17u);
    } else {
      EXPECT_EQ(u32{rc.word00}, 0u);
      EXPECT_EQ(rc.byte24, 0);
      EXPECT_EQ(rc.direction, 1) << "a cleared record's forward flag";
      for (const f32 v : {f32{rc.normal[0]}, f32{rc.normal[1]}, f32{rc.tangent[0]}, f32{rc.tangent[1]},
                          f32{rc.kept14[0]}, f32{rc.kept14[1]}, f32{rc.kept14[2]}, f32{rc.referenceHeight}}) {
        EXPECT_EQ(v, 0.0f);
      }
      EXPECT_EQ(u32{rc.startIndex}, 0u);
      EXPECT_EQ(u32{rc.endIndex}, 0u);
      EXPECT_EQ(u32{rc.word30}, 0u);
    }
  }
}

TEST_F(RacerFreeMotionTest, ARacerOffTheRailAnswersZeroAndKeepsItsRecord) {
  OnRail(0.0f, 0.0f, 1.0f, 1.0f);
  // The on-rail byte is checked first, so the call returns before the point is tested or the
  // record cleared, although x = 50 is far outside the box.
  R().railContact.byte24 = 0;
  R().base.x = 50.0f;
  R().base.y = 2.5f;
  EXPECT_EQ(Racer::StepOnRail(racer_), 0u);
  EXPECT_NE(u32{R().railContact.word00}, 0u);
  EXPECT_EQ(u32{R().railContact.word30}, 17u);

  // A record on a rail that names none lets the racer go.
  OnRail(0.0f, 0.0f, 1.0f, 1.0f);
  // The y of 2.5 is not whole, so the early hold does not apply and the missing rail leads to the
  // clear.
  R().railContact.word00 = 0;
  EXPECT_EQ(Racer::StepOnRail(racer_), 0u);
  EXPECT_EQ(R().railContact.byte24, 0);
}

}  // namespace
