/*
 * Tests the spline by itself and then the motion path built on it. The spline fixture writes the
 * constants and four control points into guest memory and compares results with weights worked out
 * by hand. The path fixture builds a scene with one path and a speed large enough to change
 * segment on every update, so segments, indices and positions can be listed exactly. Objects must
 * be linked into the scene's chain before an attach can find them by identifier.
 */
#include "port/game/system/motion_path/motion_path.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "port/game/render/draw/debug_draw.h"
#include "port/game/system/motion_path/path_spline.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_constants.h"
#include "testing/debug_lines.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class PathSplineTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(kPathSplineEnd, 1.0f);
    image_.FloatAt(kPathSplineTension, 0.5f);
    image_.FloatAt(kPathSplineBasis, 3.0f);
    for (u32 k = 0; k < 4; ++k) {
      // The y and z values are linear in x but differ from it, so a swapped component would show;
      // the fourth component differs from point to point.
      p_[k] = image_.Floats({kX[k], kX[k] * 2.0f - 1.0f, 10.0f + kX[k], 50.0f + k});
    }
    // The -3.5 is a marker in the fourth component, which the evaluation must leave alone.
    out_ = image_.Floats({7.0f, 7.0f, 7.0f, -3.5f});
  }
  std::array<f32, 3> At(f32 t) {
    EvaluatePathSpline(out_, p_[0], p_[1], p_[2], p_[3], t);
    return {Load<f32>(out_), Load<f32>(out_ + 4), Load<f32>(out_ + 8)};
  }
  static constexpr f32 kX[4] = {-2.0f, 1.0f, 5.0f, 4.0f};
  ImageBuilder image_;
  u32 p_[4]{};
  u32 out_ = 0;
};

TEST_F(PathSplineTest, EndsAtTheInnerPointsAndFollowsCatmullRomWeights) {
  // The curve passes through the two inner points whatever the tension, even at 0.
  for (const f32 tension : {0.5f, 0.8f, 0.0f}) {
    image_.FloatAt(kPathSplineTension, tension);
    EXPECT_EQ(At(0.0f)[0], kX[1]);
    EXPECT_EQ(At(0.0f)[2], 10.0f + kX[1]);
    EXPECT_EQ(At(1.0f)[0], kX[2]);
    EXPECT_EQ(At(1.0f)[1], kX[2] * 2.0f - 1.0f);
  }
  image_.FloatAt(kPathSplineTension, 0.5f);
  for (const f32 t : {0.25f, 0.5f, 0.75f}) {
    // The weights for a tension of 0.5. At t = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625,
    // which add up to 1 and give x = 3.25.
    const f32 w0 = -0.5f * t * t * t + t * t - 0.5f * t;
    const f32 w1 = 1.5f * t * t * t - 2.5f * t * t + 1.0f;
    const f32 w2 = -1.5f * t * t * t + 2.0f * t * t + 0.5f * t;
    const f32 w3 = 0.5f * t * t * t - 0.5f * t * t;
    EXPECT_NEAR(At(t)[0], w0 * kX[0] + w1 * kX[1] + w2 * kX[2] + w3 * kX[3], 1e-5f) << t;
  }
  EXPECT_EQ(Load<f32>(out_ + 12), -3.5f) << "w is never changed";
  const f32 before = At(0.5f)[0];
  image_.FloatAt(kPathSplineTension, 0.9f);
  EXPECT_NE(At(0.5f)[0], before) << "the tension word shapes the curve";
}

constexpr f32 kStep = 2.0f;  // wraps the parameter on every update

class MotionPathTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The constants are written before Construct, which reads zero from the image for its starting
    // values.
    image_.FloatAt(kUiZeroConstant, 0.0f);
    image_.FloatAt(kUiOneConstant, 1.0f);
    image_.FloatAt(kPathSplineTension, 0.5f);
    image_.FloatAt(kPathSplineBasis, 3.0f);
    image_.FloatAt(kMotionPathDrawStep, 0.25f);
    scene_ = image_.Reserve(sizeof(Scene));
    // A time step of 1 makes the speed equal to the advance per update.
    Scene::At(scene_).altModeParams[0] = 1.0f;
    path_ = image_.Reserve(sizeof(MotionPath));
    MotionPath::Construct(path_, scene_);
    // Replaces the default speed, whose image word this fixture does not set.
    P().speed = kStep;
  }
  MotionPath& P() { return MotionPath::At(path_); }
  SceneObject& O(u32 object) { return SceneObject::At(object); }
  void SetPoints(const std::vector<std::array<f32, 2>>& points) {
    for (u32 k = 0; k < points.size(); ++k) {
      O(path_).polygon.points[k].x = points[k][0];
      O(path_).polygon.points[k].y = points[k][1];
    }
    // Set directly, so a test can overwrite it afterwards with a count that does not match the
    // points.
    O(path_).polygon.count = static_cast<s32>(points.size());
  }
  // An object of the scene's first chain.
  u32 NewObject(u32 id, f32 x, f32 y, bool group = false) {
    const u32 object = image_.Reserve(group ? sizeof(SceneObjectGroup) : sizeof(SceneObject));
    if (group) {
      SceneObjectGroup::Construct(object, scene_);
    } else {
      SceneObject::Construct(object, scene_);
    }
    O(object).identifier = id;
    O(object).x = x;
    O(object).y = y;
    // Pushed at the head of the chain, where the search by identifier can meet it.
    O(object).next = Scene::At(scene_).objectChain.head;
    Scene::At(scene_).objectChain.head = object;
    return object;
  }
  std::array<u32, 4> Indices() { return {P().indices[0], P().indices[1], P().indices[2], P().indices[3]}; }
  ImageBuilder image_;
  u32 scene_ = 0;
  u32 path_ = 0;
};

const std::vector<std::array<f32, 2>> kSquare = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};

TEST_F(MotionPathTest, LoopModeVisitsEverySegmentAndWraps) {
  SetPoints(kSquare);
  P().mode = 0;
  const u32 object = NewObject(5, 0, 0);
  ASSERT_EQ(MotionPath::Attach(path_, object), 1u);
  const std::array<std::array<u32, 4>, 5> expected = {
      {{1, 2, 3, 0}, {2, 3, 0, 1}, {3, 0, 1, 2}, {0, 1, 2, 3}, {1, 2, 3, 0}}};
  // Attach sets segment 1 and each update moves on by one, so the first value seen is 2 and
  // segment 3 is followed by 0.
  const std::array<u32, 5> segments = {2, 3, 0, 1, 2};
  for (u32 k = 0; k < 5; ++k) {
    MotionPath::Update(path_);
    EXPECT_EQ(P().segment, segments[k]) << k;
    EXPECT_EQ(Indices(), expected[k]) << k;
    EXPECT_EQ(f32{P().t}, 0.0f) << "an overshoot restarts at the segment's start";
    // With the parameter at 0 the object sits on the second of the four control points; its own
    // centre is 0, so the positions are equal.
    const ScenePoint& start = O(path_).polygon.points[expected[k][1]];
    EXPECT_EQ(f32{O(object).x}, f32{start.x});
    EXPECT_EQ(f32{O(object).y}, f32{start.y});
  }
}

TEST_F(MotionPathTest, BackAndForthTurnsAtTheInnerEnds) {
  SetPoints({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
  const u32 object = NewObject(5, 0, 0);
  ASSERT_EQ(MotionPath::Attach(path_, object), 1u);
  struct Frame {
    u32 segment;
    u8 forward;
  };
  // Forward 1 → 2 → 3; reaching N−2 = 4 turns back in the same frame; back
  // down to 1, which turns forward again.
  const std::array<Frame, 6> frames = {{{2, 1}, {3, 1}, {3, 0}, {2, 0}, {1, 1}, {2, 1}}};
  for (u32 k = 0; k < frames.size(); ++k) {
    MotionPath::Update(path_);
    EXPECT_EQ(P().segment, frames[k].segment) << k;
    EXPECT_EQ(P().forward, frames[k].forward) << k;
    // The window reaches past the segment on both sides, so the indices are checked at the turns
    // as well.
    for (u32 index : Indices()) {
      EXPECT_LT(index, 6u);
    }
  }
}

TEST_F(MotionPathTest, GroupMembersKeepTheirOffsetsAndEveryMoveLeavesItsDelta) {
  SetPoints(kSquare);
  P().mode = 0;
  O(path_).x = 10.0f;  // the origin: the path itself
  const u32 a = NewObject(0x11, 3.0f, 2.0f);
  const u32 b = NewObject(0x12, -1.0f, 7.0f);
  const u32 group = NewObject(0x600D, 1.0f, 1.0f, true);
  O(group).polygon.centreX = 0.5f;
  SceneObjectGroup::At(group).members[0] = 0x11;
  SceneObjectGroup::At(group).members[2] = 0x12;
  // An identifier that finds no object must leave its slot at 0, or Update would move something
  // that does not exist.
  SceneObjectGroup::At(group).members[3] = 0xDEAD;  // not in the scene
  ASSERT_EQ(MotionPath::Attach(path_, group), 1u);
  EXPECT_EQ(P().memberSlots[0], a);
  EXPECT_EQ(P().memberSlots[1], 0u);
  EXPECT_EQ(P().memberSlots[3], 0u);
  // The group's position and its centre both come off: 3 - 1 - 0.5 = 1.5.
  EXPECT_EQ(f32{P().memberOffsets[0][0]}, 3.0f - 1.0f - 0.5f);
  EXPECT_EQ(f32{P().memberOffsets[2][1]}, 7.0f - 1.0f);

  MotionPath::Update(path_);  // segment 2: the point is (14, 4)
  // Point 2 is (4, 4) and the path stands at x 10, so the curve is at 14 and the group's origin
  // half a unit before it.
  EXPECT_EQ(f32{O(group).x}, 14.0f - 0.5f);
  EXPECT_EQ(f32{O(a).x}, 1.5f + 14.0f);
  EXPECT_EQ(f32{O(b).y}, 6.0f + 4.0f);
  MotionPath::Update(path_);  // segment 3: (10, 4)
  // Previous minus current: 14 - 10 = 4, positive although the group moved towards smaller x.
  EXPECT_EQ(f32{P().delta[0]}, 4.0f);
  EXPECT_EQ(f32{P().delta[1]}, 0.0f);
  EXPECT_EQ(f32{P().previousPoint[0]}, 10.0f);
}

TEST_F(MotionPathTest, MembersAreRebuiltBeforeTheMoveAndASingleObjectAfterIt) {
  SetPoints(kSquare);
  P().mode = 0;
  auto give_model = [this](u32 object) {
    const u32 model = image_.Reserve(sizeof(ModelObject));
    O(object).model = model;
    return model;
  };
  auto placed = [](u32 model) {
    // The model's position shows where the object stood when it was last rebuilt, which reveals
    // the order of rebuild and move.
    const GuestVector4& at = ModelObject::At(model).position;
    return std::array<f32, 2>{at.x, at.y};
  };

  const u32 member = NewObject(0x11, 3.0f, 2.0f);
  const u32 member_model = give_model(member);
  const u32 group = NewObject(0x600D, 1.0f, 1.0f, true);
  SceneObjectGroup::At(group).members[0] = 0x11;
  ASSERT_EQ(MotionPath::Attach(path_, group), 1u);
  MotionPath::Update(path_);  // segment 2: the point is (4, 4)
  // The model still has the old place after the first update, while the member itself is already
  // at x 6.
  EXPECT_EQ(placed(member_model), (std::array<f32, 2>{3.0f, 2.0f})) << "a member is rebuilt where it stood";
  EXPECT_EQ(f32{O(member).x}, 2.0f + 4.0f) << "then moved";

  const u32 single = NewObject(5, 0.0f, 0.0f);
  const u32 single_model = give_model(single);
  ASSERT_EQ(MotionPath::Attach(path_, single), 1u);
  // The second attach went back to segment 1, so this update reaches point 2 again.
  MotionPath::Update(path_);
  const std::array<f32, 2> now{f32{O(single).x}, f32{O(single).y}};
  EXPECT_NE(now, (std::array<f32, 2>{0.0f, 0.0f}));
  EXPECT_EQ(placed(single_model), now) << "a single object is rebuilt where it was moved to";
}

TEST_F(MotionPathTest, DamagedCountsAndOtherModesLeaveThePointWhereItIs) {
  const u32 object = NewObject(5, 0, 0);
  struct Case {
    s32 count;
    u32 mode;
  };
  // Counts below 4 and above 128 are refused in both modes; the last case has a usable count but a
  // mode that Step does not know.
  for (const Case c : {Case{0, 0}, Case{3, 1}, Case{129, 0}, Case{200, 1}, Case{4, 2}}) {
    SetPoints(kSquare);
    O(path_).polygon.count = c.count;
    P().mode = c.mode;
    P().point[0] = 1.25f;
    P().point[1] = -2.0f;
    MotionPath::Attach(path_, object);
    // More than one update is needed for the delta: in the first case the first update still
    // measures from 0 to 1.25, and the later ones find no change.
    for (u32 k = 0; k < 3; ++k) {
      MotionPath::Update(path_);
    }
    EXPECT_EQ(f32{P().point[0]}, 1.25f) << c.count;
    EXPECT_EQ(f32{O(object).y}, -2.0f) << "still placed at the point";
    EXPECT_EQ(f32{P().delta[0]}, 0.0f);
  }
}

TEST_F(MotionPathTest, AnAttachWhileRunningBackwardReadsNoPointOutsideTheTable) {
  SetPoints(kSquare);
  const u32 object = NewObject(5, 0, 0);
  // Attach keeps the direction, so the path starts at segment 1 going down. The parameter falls
  // from 0 to -0.1, the segment drops to 0 and the window -2, -1, 0, 1 has to be held to 0, 0, 0,
  // 1.
  P().forward = 0;
  P().speed = 0.1f;
  ASSERT_EQ(MotionPath::Attach(path_, object), 1u);
  MotionPath::Update(path_);
  for (u32 index : Indices()) {
    EXPECT_LT(index, 4u);
  }
  EXPECT_TRUE(std::isfinite(f32{O(object).x}));
}

TEST_F(MotionPathTest, DebugDrawingRecordsTheCurveOnlyWithTheSwitchOn) {
  orv::testing::PrepareDebugLines();
  // Five points give two open segments, and the step of 0.25 set in the fixture gives four lines
  // for each.
  SetPoints({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {-2, 2}});
  const auto lines = [] { return orv::testing::ReadDebugLines(); };
  const u32 before = lines().count;
  MotionPath::DrawDebug(path_);
  EXPECT_EQ(u32{lines().count}, before) << "switch off";
  Scene::At(scene_).mode = 1;
  MotionPath::DrawDebug(path_);
  EXPECT_EQ(u32{lines().count}, before + 2 * 4) << "two segments of four lines";
  P().closed = 1;
  MotionPath::DrawDebug(path_);
  // The third call draws the open segments again and adds three, so 5 times 4 lines come on top of
  // the earlier 8.
  EXPECT_EQ(u32{lines().count}, before + 2 * 4 + 5 * 4) << "with the three closing segments";
  // Above the capacity of the point table, so nothing is drawn although the switch is on and the
  // path is closed.
  O(path_).polygon.count = 200;
  MotionPath::DrawDebug(path_);
  EXPECT_EQ(u32{lines().count}, before + 2 * 4 + 5 * 4);
}

}  // namespace
