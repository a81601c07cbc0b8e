// The pose's animations and engine layers, and the look-ahead probe against
// an obstacle of the scene's first chain.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/world/racer/racer_test_support.h"
#include "port/game/world/scene/scene_polygon.h"
#include "testing/debug_lines.h"

namespace {

using racer_test::Count;
using tol::system::ScopedCallLog;
namespace st = animated_model_state;
using S = SoundSlotState;

constexpr f32 kFrameStep = 0.25f;
constexpr f32 kProbeSpeed = 40.0f;  // a probe of 10 units along the heading

// The fixture fixes every tuning constant the probe reads, so expected poses and steering can be
// worked out by hand from the box and the racer's position.
class RacerPoseTest : public racer_test::RacerFixture {
 protected:
  // The base set-up has to run first, since the values written here replace whatever it leaves in
  // the shared constants.
  void SetUp() override {
    RacerFixture::SetUp();
    SharedElapsedVector()[0] = kFrameStep;
    RaceDebugDraw() = 0;
    RacerConstants& c = TheRacerConstants();
    c.halfFactor = 0.5f;
    // Differs from both 0 and 1, so a test can tell this steering from a cleared one and from the
    // opposite side.
    c.steerLowerLimit = -0.75f;  // the side steering
    RacerControlConstants& k = TheRacerControlConstants();
    k.restFraction = 0.5f;
    k.probeLowerLimit = -1.0f;
    TheSceneDrawConstants().guideHalfWidth = 3.0f;
    orv::testing::PrepareDebugLines();
  }

  // The heading is along +x, so the probe keeps the racer's y and ends 10 units further on. The
  // pose starts at 2, the value most contacts are compared with.
  u32 Racer0(u32 player, f32 x, f32 y) {
    const u32 racer = Build(0);
    Racer& r = Racer::At(racer);
    r.playerNumber = player;
    r.base.x = x;
    r.base.y = y;
    r.heading[0] = 1.0f;
    r.heading[1] = 0.0f;
    r.probeSpeed = kProbeSpeed;
    r.pose = 2;
    r.prevOnRail = 0;
    r.muted = 0;
    // Blank slots read as Off, which the pose tests expect of slot 9 when no dash has started.
    for (SoundSlot& slot : r.soundSlots) {
      slot = SoundSlot{};
    }
    return racer;
  }

  // An obstacle of the first chain: a w x h box with its lower left corner
  // at (x, y), drawn and enabled, of class 2.
  u32 Obstacle(f32 x, f32 y, f32 w, f32 h) {
    const u32 object = image_.Reserve(sizeof(SceneObject));
    SceneObject& o = SceneObject::At(object);
    o.classTable = SceneObjectClassTable();
    o.kind = 2;
    o.drawn = 1;
    o.extentFlag = 1;
    o.x = x;
    o.y = y;
    // The points are relative to the object's own x and y, and the fifth repeats the first to
    // close the outline.
    const u32 points = image_.Floats({0, 0, w, 0, w, h, 0, h, 0, 0});
    ScenePolygon::SetPoints(&o.polygon, object, points, 5, 0);
    Scene& s = Scene::At(scene_);
    // Head and tail both point at the new box, so it replaces any earlier one: a test that calls
    // this in a loop meets only the latest box.
    s.objectChain.head = object;
    s.objectChain.tail = object;
    return object;
  }

  static void SetSlot(u32 racer, u32 slot, S state) {
    Racer::At(racer).soundSlots[slot].state = static_cast<s32>(state);
  }
  static S Slot(u32 racer, u32 slot) { return static_cast<S>(s32{Racer::At(racer).soundSlots[slot].state}); }
};

TEST_F(RacerPoseTest, EachPoseStartsItsAnimation) {
  struct Case {
    const char* name;
    u32 pose;
    u8 prevOnRail;
    const char* animation;  // the one Play call, or null for none
    bool dash;
  };
  const Case cases[] = {
      {"blocked", 1, 0, "InstanceGroup::Play 9E93C6EF", false},
      {"normal", 2, 0, "InstanceGroup::Play F7050A5B", false},
      {"normal on a rail keeps the animation", 2, 1, nullptr, false},
      {"dash", 3, 0, "InstanceGroup::Play B29ED197", true},
      {"any other value", 4, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run for a human and a computer racer, because the animation, the dash timer and the dash
    // sound must not depend on the player number.
    for (const u32 player : {1u, 0u}) {
      SCOPED_TRACE(player);
      const u32 racer = Racer0(player, 10.0f, 0.0f);
      Racer& r = Racer::At(racer);
      // The holder is looping an animation that no pose uses, so neither the state test nor the
      // same-animation test can hold a start back.
      r.modelHolder = Holder(st::kLooping, 0x1111);
      r.prevOnRail = c.prevOnRail;
      r.pose3Duration = 2.5f;
      r.pose3Timer = 0.0f;
      // Opened after the racer and holder are built, so the Play calls counted are those made by
      // SetPose.
      ScopedCallLog log;
      Racer::SetPose(racer, c.pose);
      EXPECT_EQ(u32{r.pose}, c.pose);
      EXPECT_EQ(Count(log, "InstanceGroup::Play"), c.animation != nullptr ? 1u : 0u);
      if (c.animation != nullptr) {
        EXPECT_EQ(Count(log, c.animation), 1u);
      }
      // Timer and duration start out different, so the copy shows up only in the dash case.
      EXPECT_EQ(f32{r.pose3Timer}, c.dash ? 2.5f : 0.0f);
      EXPECT_EQ(Slot(racer, 9), c.dash ? S::StartRequested : S::Off) << "the dash's effect sound, for any racer";
    }
  }
}

TEST_F(RacerPoseTest, OnlyAHumanRacerSwitchesTheEngineLayers) {
  struct Case {
    u32 pose;
    u8 prevOnRail;  // keeps the animation, not the layers
    u32 in;         // the one layer faded in, of slots 2, 1 and 0
  };
  for (const Case c : {Case{1, 0, 2}, Case{2, 0, 1}, Case{2, 1, 1}, Case{3, 0, 0}, Case{4, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << "pose " << c.pose << ", on a rail " << int{c.prevOnRail});
    // 1 and 4 are the ends of the human range; 0 and 5 lie just outside it.
    for (const u32 player : {1u, 4u, 0u, 5u}) {
      SCOPED_TRACE(player);
      const u32 racer = Racer0(player, 10.0f, 0.0f);
      Racer::At(racer).prevOnRail = c.prevOnRail;
      for (const u32 slot : {0u, 1u, 2u}) {
        // Each slot starts opposite to where a human's fade would take it: the layer to be heard
        // is Off, the others are Full. A missing fade then shows, and so does a fade wrongly
        // applied to a computer racer.
        SetSlot(racer, slot, slot == c.in ? S::Off : S::Full);
      }
      Racer::SetPose(racer, c.pose);
      const bool human = player >= 1 && player <= 4;
      for (const u32 slot : {0u, 1u, 2u}) {
        const S expected =
            !human ? (slot == c.in ? S::Off : S::Full) : (slot == c.in ? S::StartRequested : S::FadingOut);
        EXPECT_EQ(Slot(racer, slot), expected) << "slot " << slot;
      }
    }
  }
}

TEST_F(RacerPoseTest, AnAnimationAlreadyPlayingOrAnIdleHolderIsNotRestarted) {
  // The animation differs from the blocked one in both passes, so only the holder's state can keep
  // it from starting.
  for (const s32 state : {st::kIdle - 1, 0}) {
    const u32 racer = Racer0(1, 10.0f, 0.0f);
    Racer::At(racer).modelHolder = Holder(state, 0x1111);
    ScopedCallLog log;
    Racer::SetPose(racer, 1);
    EXPECT_EQ(Count(log, "InstanceGroup::Play"), 0u) << "state " << state;
  }
  const u32 racer = Racer0(1, 10.0f, 0.0f);
  // Now the state would allow a start, and only the matching animation number prevents it.
  Racer::At(racer).modelHolder = Holder(st::kLooping, 0x9E93C6EF);
  ScopedCallLog log;
  Racer::SetPose(racer, 1);
  EXPECT_EQ(Count(log, "InstanceGroup::Play"), 0u) << "already blocked";
}

TEST_F(RacerPoseTest, WithoutAContactTheProbeReturnsFromBlockedAndCountsDown) {
  const u32 racer = Racer0(0, 0.0f, 0.0f);
  Racer& r = Racer::At(racer);
  // A value other than 0 shows that the probe clears the steering even when it meets nothing.
  r.steer = 0.5f;
  r.pose = 1;
  r.contactTimer = 3;
  Racer::ProbeAhead(racer);
  EXPECT_EQ(f32{r.steer}, 0.0f);
  EXPECT_EQ(u32{r.pose}, 2u);
  EXPECT_EQ(s32{r.contactTimer}, 2);
  r.pose = 3;
  Racer::ProbeAhead(racer);
  EXPECT_EQ(u32{r.pose}, 3u) << "only the blocked pose returns";
  // Two probes have already taken the timer from 3 to 1, so five more bring it to -4.
  for (int i = 0; i < 5; ++i) {
    Racer::ProbeAhead(racer);
  }
  EXPECT_EQ(s32{r.contactTimer}, -4) << "not clamped";
}

TEST_F(RacerPoseTest, AContactReloadsTheTimerAndPicksThePoseByTheRest) {
  // The probe from (0, 0) to (10, 0) meets the box's left edge at x = 5:
  // the rest to the end is 5 of a move of 10.
  Obstacle(5.0f, -2.0f, 10.0f, 4.0f);
  struct Case {
    f32 fraction;
    u32 pose;
  };
  // With a rest of 5 and a move of 10, 0.5 gives 5 < 5, which fails and stays normal; 0.51 gives 5
  // < 5.1 and blocks; 0 gives 5 < 0 and stays normal.
  for (const Case c : {Case{0.5f, 2}, Case{0.51f, 1}, Case{0.0f, 2}}) {
    SCOPED_TRACE(c.fraction);
    TheRacerControlConstants().restFraction = c.fraction;
    const u32 racer = Racer0(0, 0.0f, 0.0f);
    Racer& r = Racer::At(racer);
    // A start below zero separates a reload from a mere decrement, which would give -8.
    r.contactTimer = -7;
    Racer::ProbeAhead(racer);
    EXPECT_EQ(u32{r.pose}, c.pose);
    EXPECT_EQ(s32{r.contactTimer}, kRacerContactTimerReload - 1);
    // The next probe runs from -100 to -90, well short of the box at 5, so the timer only counts
    // down from the value left by the contact.
    Racer::At(racer).base.x = -100.0f;  // clear of the box
    Racer::ProbeAhead(racer);
    EXPECT_EQ(s32{r.contactTimer}, kRacerContactTimerReload - 2);
  }
}

TEST_F(RacerPoseTest, TheProbeSteersRoundTheObstacleByItsCentreAndTheLaneLimits) {
  // The box spans y -2..2: centre 0, half 2.
  struct Case {
    const char* name;
    f32 racer_y;
    f32 holder_y;  // NaN: no holder
    f32 guide;
    f32 lower;
    f32 steer;
  };
  constexpr f32 kSide = -0.75f;
  // NaN marks a case without a holder because every ordinary number, 0 included, is a valid y.
  const f32 none = std::numeric_limits<f32>::quiet_NaN();
  const Case cases[] = {
      {"below the centre, room inside the guide", -1.0f, none, 3.0f, -1.0f, 1.0f},
      {"below the centre, the top reaches the guide", -1.0f, none, 2.0f, -1.0f, kSide},
      {"at the centre counts as above, no room below", 0.0f, none, 3.0f, -1.0f, 1.0f},
      {"above the centre, room below the lower limit", 1.0f, none, 3.0f, -3.0f, kSide},
      {"the holder's y is the reference", -1.0f, 10.0f, 3.0f, -1.0f, kSide},
      {"a holder low down, the lower limit further down", 1.0f, -20.0f, 3.0f, -30.0f, kSide},
      {"a holder low down and no room below", 1.0f, -20.0f, 3.0f, -1.0f, 1.0f},
  };
  // Box at y -2, height 4: centre 0, edges at -2 and 2. From y -1, a guide of 3 passes (2 < 3) and
  // a guide of 2 does not. From y 0 the test 0 < 0 fails, so the racer counts as above; the limit
  // -1 is not under -2, which turns the steering to 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 box = Obstacle(5.0f, -2.0f, 10.0f, 4.0f);
    if (!std::isnan(c.holder_y)) {
      const u32 holder = image_.Reserve(sizeof(SceneObject));
      // The holder's y replaces the box's in the room test alone. At 10 the centre becomes 12 and
      // the top 14, past the guide of 3. At -20 the centre is -18 and the bottom -20: a limit of
      // -30 leaves room, -1 does not. The racer's side is still judged against the box's own
      // centre of 0.
      SceneObject::At(holder).y = c.holder_y;
      SceneObject::At(box).movingPath = holder;
    }
    TheSceneDrawConstants().guideHalfWidth = c.guide;
    TheRacerControlConstants().probeLowerLimit = c.lower;
    const u32 racer = Racer0(0, 0.0f, c.racer_y);
    Racer::ProbeAhead(racer);
    EXPECT_EQ(f32{Racer::At(racer).steer}, c.steer);
  }
}

TEST_F(RacerPoseTest, AStartInsideTheObstacleMeasuresTheRestFromTheEndPoint) {
  // The query leaves the contact unwritten for a start inside a class-2
  // object of the first chain: the rest is 0, so any move blocks.
  Obstacle(-5.0f, -2.0f, 20.0f, 4.0f);
  // The box spans x -5 to 15, so start and end both lie inside it. The contact keeps its preset,
  // the end point, and the rest of 0 is below half the move of 10.
  const u32 racer = Racer0(0, 0.0f, 0.0f);
  Racer::ProbeAhead(racer);
  EXPECT_EQ(u32{Racer::At(racer).pose}, 1u);
  EXPECT_EQ(s32{Racer::At(racer).contactTimer}, kRacerContactTimerReload - 1);

  // A zero-length probe: no rest below a move of length 0.
  const u32 still = Racer0(0, 0.0f, 0.0f);
  // With no heading the start and end coincide, and 0 < 0 fails, so the contact gives the normal
  // pose.
  Racer::At(still).heading[0] = 0.0f;
  Racer::ProbeAhead(still);
  EXPECT_EQ(u32{Racer::At(still).pose}, 2u);
  // Forced to blocked first, so the return to normal is visible; this time the zero length comes
  // from the speed instead of the heading.
  Racer::At(still).pose = 1;
  Racer::At(still).probeSpeed = 0.0f;
  Racer::At(still).heading[0] = 1.0f;
  Racer::ProbeAhead(still);
  EXPECT_EQ(u32{Racer::At(still).pose}, 2u);
}

TEST_F(RacerPoseTest, TheSweepDrawsItsLinesOnlyWithDebugDrawingOn) {
  Obstacle(5.0f, -2.0f, 10.0f, 4.0f);
  // A height of its own, to be found again as the z of the drawn lines.
  image_.FloatAt(kSceneTrackHeight, 1.5f);
  const u32 racer = Racer0(0, 0.0f, 0.0f);
  const u32 start = image_.Floats({0, 0});
  const u32 end = image_.Floats({10, 0});
  // At y 8 this sweep passes over the box, whose top is at 2, and gives the miss tested at the
  // end.
  const u32 clear_start = image_.Floats({0, 8});
  const u32 clear_end = image_.Floats({10, 8});
  // Values that no sweep here can produce, so a point that was never written would be noticed.
  const u32 contact = image_.Floats({-99, -99});
  const u32 final_point = image_.Floats({-99, -99});

  EXPECT_NE(Racer::SweepWithDebugLines(racer, start, end, contact, final_point), 0u);
  EXPECT_EQ(u32{orv::testing::ReadDebugLines().count}, 0u);
  EXPECT_EQ(Load<f32>(contact), 5.0f);
  EXPECT_EQ(Load<f32>(final_point), 10.0f) << "the final point is the end point";
  EXPECT_EQ(Load<f32>(final_point + 4), 0.0f);

  RaceDebugDraw() = 1;
  Racer::SweepWithDebugLines(racer, start, end, contact, final_point);
  ASSERT_EQ(u32{orv::testing::ReadDebugLines().count}, 2u);
  const orv::testing::DebugLineRecord probe = orv::testing::ReadDebugLines().lines[0];
  EXPECT_EQ(f32{probe.start[0]}, 0.0f);
  EXPECT_EQ(f32{probe.end[0]}, 10.0f);
  EXPECT_EQ(f32{probe.end[2]}, 1.5f) << "on the track plane";
  EXPECT_EQ(u32{probe.startColor}, 0xFF80FF80u);
  EXPECT_EQ(u32{probe.endColor}, 0xFF80FF80u);
  const orv::testing::DebugLineRecord hit = orv::testing::ReadDebugLines().lines[1];
  EXPECT_EQ(f32{hit.start[0]}, 5.0f) << "from the contact";
  EXPECT_EQ(f32{hit.end[0]}, 10.0f) << "to the final point";
  EXPECT_EQ(u32{hit.startColor}, 0xFFFF7F00u);

  // The recorded lines add up over the test: two from the hit and one from this miss make three.
  // The final point is still written, as its y of 8 shows.
  EXPECT_EQ(Racer::SweepWithDebugLines(racer, clear_start, clear_end, contact, final_point), 0u);
  EXPECT_EQ(u32{orv::testing::ReadDebugLines().count}, 3u) << "a miss draws the probe alone";
  EXPECT_EQ(Load<f32>(final_point + 4), 8.0f);
}

TEST_F(RacerPoseTest, KindZerosComputerControlIsTheProbe) {
  const u32 racer = Racer0(0, 0.0f, 0.0f);
  Racer::At(racer).contactTimer = 5;
  Racer::At(racer).steer = 0.5f;
  // Called through the racer's class table, with the slot number times 4 as the byte offset, so
  // the test covers the table entry too. A timer going from 5 to 4 and a cleared steering are what
  // ProbeAhead leaves after a miss.
  GuestVirtualCall<void>(racer, racer_class_slot::kComputerControl * 4);
  EXPECT_EQ(s32{Racer::At(racer).contactTimer}, 4);
  EXPECT_EQ(f32{Racer::At(racer).steer}, 0.0f);
}

}  // namespace
