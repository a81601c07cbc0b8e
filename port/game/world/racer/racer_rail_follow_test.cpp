// The rail follower: the direction it rides after attaching, the segment
// walk with its wrap, the waypoint snap, the re-alignment of human racers,
// carried rails and rails it cannot ride.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "port/game/system/motion_path/motion_path.h"
#include "port/game/system/motion_path/path_spline.h"
#include "port/game/world/racer/racer_rails_test_support.h"

namespace {

// These tests mostly skip the sweep and write the contact record themselves, so that one
// FollowRail call starts from a known segment, direction and position.
class RailFollowTest : public racer_test::RailFixture {
 protected:
  // A closed square loop: its last point repeats the first (count 5).
  u32 Loop(u32 zone = 1) { return Line(zone, {0, 0, 10, 0, 10, 10, 0, 10, 0, 0}); }
  // The racer of the player on the rail, riding segment (low, high).
  u32 OnSegment(u32 rail, u32 player, u32 low, u32 high, u8 direction, f32 x, f32 y) {
    const u32 racer = Rider(player, x, y);
    RailContact& c = Racer::At(racer).railContact;
    // Clearing comes first because it also sets the direction to 1 and the counter to 0; the
    // fields assigned below would be lost if it ran later.
    ClearRailContactRecord(c);
    c.word00 = rail;
    c.byte24 = 1;
    c.direction = direction;
    c.startIndex = low;
    c.endIndex = high;
    // FollowRail raises the counter before testing it, so a start of 1 gives 2 and keeps the
    // realignment of every eighth frame out of tests that don't ask for it.
    c.word30 = 1;
    return racer;
  }
  static const RailContact& Contact(u32 racer) { return Racer::At(racer).railContact; }
};

TEST_F(RailFollowTest, TheFirstStepAfterAttachingRunsAlongTheAttachTangent) {
  // Points in increasing x and in decreasing x give the two direction codes.
  const struct {
    const char* name;
    std::vector<f32> points;
    f32 x;
  } rails[] = {{"increasing x", {0, 0, 20, 0, 40, 0}, 5.0f}, {"decreasing x", {40, 0, 20, 0, 0, 0}, 25.0f}};
  std::vector<u32> directions;
  for (const auto& rail : rails) {
    SCOPED_TRACE(rail.name);
    S().objectChain = SceneChain{};
    Line(0, rail.points, 0.0f, 5.0f);
    Index();
    const u32 racer = Rider(0, rail.x, 4.9f);
    Racer::UpdateRailContact(racer);
    ASSERT_EQ(Contact(racer).byte24, 1);
    directions.push_back(Contact(racer).direction);
    // Copied before the step, because FollowRail writes the tangent anew from the segment. If
    // attaching and following disagreed about the direction code, the racer would move against
    // this copy.
    const f32 tx = Contact(racer).tangent[0];
    const f32 ty = Contact(racer).tangent[1];
    const f32 x0 = Racer::At(racer).base.x;
    const f32 y0 = Racer::At(racer).base.y;
    Racer::FollowRail(racer);
    const f32 dx = f32{Racer::At(racer).base.x} - x0;
    const f32 dy = f32{Racer::At(racer).base.y} - y0;
    EXPECT_FLOAT_EQ(dx, tx * racer_test::kComputerRailSpeed);
    EXPECT_FLOAT_EQ(dy, ty * racer_test::kComputerRailSpeed);
    EXPECT_FLOAT_EQ(Racer::At(racer).heading[0], tx);
  }
  // Without this check, the loop could pass with the same direction code twice and leave one
  // branch of FollowRail untested.
  EXPECT_NE(directions[0], directions[1]) << "both direction codes were ridden";
}

TEST_F(RailFollowTest, PassingAWaypointSnapsOntoItAndWrapsAroundTheLoop) {
  const u32 rail = Loop();
  struct Case {
    const char* name;
    // These are startIndex and endIndex. On the closing segment high is 0, so it isn't always the
    // larger one.
    u32 low, high;
    u8 direction;
    f32 x, y;
    u32 nextLow, nextHigh;
    f32 endX, endY;
  };
  // A computer racer rides 2 a frame.
  const Case cases[] = {
      {"forward, mid segment", 0, 1, 0, 5, 0, 0, 1, 7, 0},
      {"forward onto the last point's segment", 1, 2, 0, 10, 9, 2, 3, 10, 10},
      {"forward (count-3, count-2) to (count-2, 0)", 2, 3, 0, 1, 10, 3, 0, 0, 10},
      {"forward (count-2, 0) to (0, 1)", 3, 0, 0, 0, 1, 0, 1, 0, 0},
      {"backward (0, 1) to (count-2, 0)", 0, 1, 1, 1, 0, 3, 0, 0, 0},
      {"backward (count-2, 0) to (count-3, count-2)", 3, 0, 1, 0, 9, 2, 3, 0, 10},
  };
  // With 5 points the last usable index is 3, since point 4 repeats point 0. Forward from (2, 3),
  // high becomes 4 and wraps to 0, giving (3, 0); backward from (0, 1), low becomes -1 and wraps
  // to 3, giving (3, 0) as well. A step that overshoots is cut back: from (10, 9) the racer
  // reaches (10, 11), the waypoint now lies behind it, and it is put at (10, 10).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 racer = OnSegment(rail, 0, c.low, c.high, c.direction, c.x, c.y);
    Racer::FollowRail(racer);
    EXPECT_EQ(u32{Contact(racer).startIndex}, c.nextLow);
    EXPECT_EQ(u32{Contact(racer).endIndex}, c.nextHigh);
    EXPECT_FLOAT_EQ(Racer::At(racer).base.x, c.endX);
    EXPECT_FLOAT_EQ(Racer::At(racer).base.y, c.endY);
  }
}

TEST_F(RailFollowTest, HeadingAndNormalFollowTheSegment) {
  const u32 rail = Loop();
  const u32 racer = OnSegment(rail, 0, 1, 2, 0, 10, 3);
  Racer::FollowRail(racer);
  const Racer& r = Racer::At(racer);
  EXPECT_FLOAT_EQ(r.heading[0], 0.0f);
  EXPECT_FLOAT_EQ(r.heading[1], 1.0f);
  EXPECT_FLOAT_EQ(r.railContact.tangent[1], 1.0f);
  // The normal is the tangent turned a quarter counterclockwise: (0, 1) becomes (-1, 0).
  EXPECT_FLOAT_EQ(r.railContact.normal[0], -1.0f);
  EXPECT_FLOAT_EQ(r.railContact.normal[1], 0.0f);
  EXPECT_FLOAT_EQ(r.base.y, 5.0f);
}

TEST_F(RailFollowTest, HumanRacersAreRealignedEveryEighthFrameOnly) {
  // Zone 0 is needed here: a realignment on such a rail takes an effect object from the pool, and
  // that object is how the test sees it.
  const u32 rail = Loop(0);
  struct Case {
    const char* name;
    u32 player;
    u32 counter;  // before the step
    bool realigned;
  };
  const Case cases[] = {{"human, eighth frame", 1, 7, true},
                        {"human, ninth frame", 1, 8, false},
                        {"human, sixteenth frame", 3, 15, true},
                        {"computer, eighth frame", 0, 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists start empty again, so an effect taken in an earlier case isn't counted in this
    // one.
    S().freeObjects[0] = SceneChain{};
    S().activeObjects = SceneChain{};
    Pool(0, 2);
    const u32 racer = OnSegment(rail, c.player, 0, 1, 0, 2.0f, 0.0f);
    // The counter is raised before the test for a multiple of eight: 7 becomes 8 and realigns, 8
    // becomes 9 and doesn't, 15 becomes 16 and does.
    Racer::At(racer).railContact.word30 = c.counter;
    Racer::FollowRail(racer);
    EXPECT_EQ(u32{Contact(racer).word30}, c.counter + 1);
    EXPECT_EQ(ListOf(S().activeObjects).size(), c.realigned ? 1u : 0u) << "the riding reaction of a capped rail";
    EXPECT_EQ(u32{Contact(racer).startIndex}, 0u);
    EXPECT_EQ(u32{Contact(racer).endIndex}, 1u);
    // The realignment projects into a scratch record, so the direction being ridden must survive
    // it. A cleared record would show 1 here.
    EXPECT_EQ(Contact(racer).direction, 0);
  }
}

TEST_F(RailFollowTest, ACarriedRailTakesItsCarriersOffsetsOff) {
  const u32 rail = Loop();
  const u32 carrier = MotionPath::Construct(image_.Reserve(sizeof(MotionPath)), scene_);
  MotionPath::At(carrier).delta[0] = 0.5f;
  MotionPath::At(carrier).delta[1] = 0.25f;
  SceneObject::At(rail).movingPath = carrier;
  const u32 racer = OnSegment(rail, 0, 0, 1, 0, 5, 0);
  Racer::FollowRail(racer);
  // The carrier's delta is subtracted before the step: 5 - 0.5 + 2 = 6.5. Across the segment
  // nothing is added back, so y stays at -0.25.
  EXPECT_FLOAT_EQ(Racer::At(racer).base.x, 6.5f);
  EXPECT_FLOAT_EQ(Racer::At(racer).base.y, -0.25f);

  // A source that carries nothing (the racer that dropped the line) moves
  // nothing.
  SceneObject::At(rail).movingPath = racer;
  Racer::FollowRail(racer);
  EXPECT_FLOAT_EQ(Racer::At(racer).base.x, 8.5f);
  EXPECT_FLOAT_EQ(Racer::At(racer).base.y, -0.25f);
}

TEST_F(RailFollowTest, ARailCarriedByAMovingPathTakesItsRiderAlong) {
  image_.FloatAt(kPathSplineTension, 0.5f);
  image_.FloatAt(kPathSplineBasis, 3.0f);
  // FollowRail multiplies its step by this scene factor, so 1 keeps the computer racer at two
  // units a frame.
  Scene::At(scene_).altModeParams[0] = 1.0f;
  const u32 rail = Loop();
  const u32 path = MotionPath::Construct(image_.Reserve(sizeof(MotionPath)), scene_);
  SceneObject& shape = SceneObject::At(path);
  const f32 points[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  for (u32 k = 0; k < 4; ++k) {
    shape.polygon.points[k].x = points[k][0];
    shape.polygon.points[k].y = points[k][1];
  }
  shape.polygon.count = 4;
  MotionPath& p = MotionPath::At(path);
  p.mode = 0;
  p.speed = 2.0f;  // one segment per update
  ASSERT_EQ(MotionPath::Attach(path, rail), 1u);
  MotionPath::Update(path);  // places the rail on the path

  const SceneObject& line = SceneObject::At(rail);
  const u32 racer = OnSegment(rail, 0, 0, 1, 0, f32{line.x} + 5.0f, f32{line.y});
  // The reference above follows the rail as it moves, so the old position has to be copied before
  // the update.
  const f32 before_x = f32{line.x};
  const f32 before_y = f32{line.y};
  MotionPath::Update(path);
  const f32 moved_x = f32{line.x} - before_x;
  const f32 moved_y = f32{line.y} - before_y;
  ASSERT_TRUE(moved_x != 0.0f || moved_y != 0.0f) << "the path moved its rail";
  // The delta is the old position minus the new one, which is why FollowRail subtracts it. The
  // path must update before its rider follows, or the rider would be carried by the previous move.
  EXPECT_EQ(f32{p.delta[0]}, -moved_x);
  EXPECT_EQ(f32{p.delta[1]}, -moved_y);
  Racer::FollowRail(racer);
  // Carried by the rail's move, then two units along the segment.
  EXPECT_FLOAT_EQ(Racer::At(racer).base.x, f32{line.x} + 5.0f + 2.0f);
  EXPECT_FLOAT_EQ(Racer::At(racer).base.y, f32{line.y});
}

TEST_F(RailFollowTest, OnlyAnOnRailFlagOfOneFollows) {
  const u32 rail = Loop();
  for (const u8 flag : {u8{0}, u8{2}}) {
    SCOPED_TRACE(flag);
    const u32 racer = OnSegment(rail, 0, 0, 1, 0, 5, 0);
    Racer::At(racer).railContact.byte24 = flag;
    Racer::FollowRail(racer);
    EXPECT_FLOAT_EQ(Racer::At(racer).base.x, 5.0f);
    // An unchanged counter shows that the follower returned before doing anything. The flag must
    // be exactly 1 here, although the contact tests count any non-zero value as on the rail.
    EXPECT_EQ(u32{Contact(racer).word30}, 1u);
  }
}

TEST_F(RailFollowTest, RailsItCannotRideDetachTheRacerWithoutReadingOutside) {
  struct Case {
    const char* name;
    s32 count;
    u32 low, high;
  };
  const Case cases[] = {
      {"one point", 1, 0, 1},
      {"no points", 0, 0, 1},
      {"200 points claimed", 200, 150, 151},
      {"segment past the count", 5, 4, 7},
  };
  constexpr u32 kCanary = 0xC0DEC0DE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rail between canary words.
    const u32 block = image_.Reserve(sizeof(SceneObjectGroup) + 32);
    Store<u32>(block, kCanary);
    const u32 rail = block + 16;
    SceneObject::Construct(rail, scene_);
    SceneObject::At(rail).kind = 1;
    SceneObject::At(rail).polygon.owner = rail;
    SceneObject::At(rail).polygon.count = c.count;
    Store<u32>(rail + sizeof(SceneObjectGroup), kCanary);
    // A human racer one count before a realignment: if the range check came after that step, the
    // projection would already have used the bad outline.
    const u32 racer = OnSegment(rail, 1, c.low, c.high, 0, 5, 3);
    Racer::At(racer).railContact.word30 = 7;  // a re-alignment frame as well
    Racer::FollowRail(racer);
    const RailContact& k = Contact(racer);
    EXPECT_EQ(k.byte24, 0);
    EXPECT_EQ(u32{k.word00}, 0u);
    // A cleared record has direction 1, not 0, while its rail, indices and counter are 0. The
    // counter isn't 8, because the check comes before it is raised.
    EXPECT_EQ(k.direction, 1);
    EXPECT_EQ(u32{k.startIndex}, 0u);
    EXPECT_EQ(u32{k.word30}, 0u);
    EXPECT_FLOAT_EQ(Racer::At(racer).base.x, 5.0f);
    EXPECT_FLOAT_EQ(Racer::At(racer).base.y, 3.0f);
    EXPECT_EQ(Load<u32>(block), kCanary);
    EXPECT_EQ(Load<u32>(rail + sizeof(SceneObjectGroup)), kCanary);
  }
}

}  // namespace
