/*
 * Builds scene objects in emulated guest memory, runs the ported routines on them and reads back
 * the stored fields, the debug lines drawn or the calls logged. Objects, models, paths and groups
 * are handled by guest address, and image constants that a routine reads are written before the
 * call that reads them. One fixture supplies a shape table and a scene; a second one, derived from
 * it, arms that scene's trigger and gives group objects a model with a recording animation player.
 * Some tests call a method directly and others go through the class table, so both the arithmetic
 * and the slot wiring are covered.
 */
#include "port/game/world/scene/scene_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/script/bridge/colour_packing.h"
#include "port/game/system/motion_path/motion_path.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/blend_bytes.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/race/track_trigger.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_tables.h"
#include "testing/debug_lines.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/instance_group_double.h"
#include "testing/scene_file_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScenePointXY;
using orv::testing::SceneTableEntry;

// The test helpers keep their own copies of these image addresses. If one drifted, a table would
// be written where the scene code does not look, and lookups would fail for reasons unrelated to
// the code under test.
static_assert(orv::testing::kImageSceneClassTable == kSceneObjectClassTable);
static_assert(orv::testing::kImageSceneShapeTable == kSceneShapeTable);
static_assert(orv::testing::kImageSceneTableEntries == kSceneTableEntries);

// The outline repeats its first point to close itself, so a square has five points. Its centre is
// (1, 1) and its width 2, which the rotation and scale expectations below depend on.
constexpr u32 kSquareShape = 3;
const std::vector<ScenePointXY> kSquare = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};

// Gives each test an image whose shape table holds the square alone, plus room for a scene. The
// scene is reserved but not constructed here, so a test sets the switches it relies on.
class SceneObjectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    orv::testing::WriteSceneTable(image_, kSceneShapeTable, {SceneTableEntry{kSquareShape, kSquare}});
    scene_ = image_.Reserve(sizeof(Scene));
  }
  // The object lives in reserved image memory, not in an allocator block, so it must not be
  // destroyed with bit 0 of the flags set. The kind is written straight into the field after
  // construction, without going through the class table.
  u32 NewObject(u32 kind = 0) {
    const u32 object = image_.Reserve(sizeof(SceneObject));
    SceneObject::Construct(object, scene_);
    O(object).kind = kind;
    return object;
  }
  // Unlike the objects above, a model gets a real allocator block.
  u32 NewModel() {
    const u32 model = AllocateMemory(sizeof(ModelObject));
    ModelObject::Construct(model, 0);
    return model;
  }
  SceneObject& O(u32 object) { return SceneObject::At(object); }
  Scene& S() { return Scene::At(scene_); }
  // Copies the points out of guest memory, so a list taken before a call can still be compared
  // after the call has rewritten the outline.
  static std::vector<ScenePointXY> PointsOf(const SceneObject& o) {
    std::vector<ScenePointXY> out;
    for (s32 i = 0; i < o.polygon.count; ++i) {
      out.push_back({o.polygon.points[i].x, o.polygon.points[i].y});
    }
    return out;
  }

  ImageBuilder image_;
  u32 scene_ = 0;
};

// The two raw offsets are x and the first point's x. They are filled before construction, because
// a constructor that cleared the whole block would wipe these marks and be caught by the last two
// checks.
TEST_F(SceneObjectTest, ConstructionStoresTheDefaultsAndLeavesPointsAndPositionAlone) {
  const u32 object = image_.Reserve(sizeof(SceneObject));
  image_.FloatAt(object + 0x424, 12.5f);
  image_.FloatAt(object + 0x008, 4.0f);
  SceneObject::Construct(object, scene_);
  const SceneObject& o = O(object);
  EXPECT_EQ(o.classTable, kSceneObjectClassTableAddress);
  EXPECT_EQ(o.extentFlag, 1);
  EXPECT_EQ(o.scene, scene_);
  EXPECT_EQ(o.colour, 0xFFFFFFFFu);
  EXPECT_EQ(o.fadeColour, 0xFFFFFFFFu);
  EXPECT_EQ(o.drawn, 1);
  EXPECT_EQ(f32{o.scale}, 1.0f);
  EXPECT_EQ(s32{o.polygon.count}, 0);
  EXPECT_EQ(o.polygon.owner, 0u);
  EXPECT_EQ(f32{o.x}, 12.5f) << "the position is not set";
  EXPECT_EQ(f32{o.polygon.points[0].x}, 4.0f) << "the points are not set";

  // The group constructor takes its z from this constant, so the value has to be in place before
  // Construct runs.
  image_.FloatAt(kSceneTrackHeight, 6.0f);
  const u32 group = image_.Reserve(sizeof(SceneObjectGroup));
  SceneObjectGroup::Construct(group, scene_);
  const SceneObjectGroup& g = SceneObjectGroup::At(group);
  EXPECT_EQ(g.base.classTable, kSceneObjectGroupClassTableAddress);
  EXPECT_EQ(g.base.polygon.owner, group);
  EXPECT_EQ(g.base.polygon.shapeId, 1u);
  EXPECT_EQ(f32{g.base.z}, 6.0f);
  EXPECT_EQ(g.base.isGroup, 1);
  EXPECT_EQ(g.members[127], 0u);
}

// Every call here goes through the object's class table, so a routine placed in the wrong slot
// fails even if the routine itself is right.
TEST_F(SceneObjectTest, TheClassTablesAnswerAndStoreTheKindAndFreeOnDestruction) {
  // Bit 0 of the destroy flags hands the block back to the allocator, so this one must come from
  // it. After the destroy call the block is no longer read; the heap statistics carry the proof.
  const u32 block = AllocateMemory(sizeof(SceneObject));
  SceneObject::Construct(block, scene_);
  GuestVirtualCall<void>(block, scene_slot::kSetKind, 9u);
  EXPECT_EQ(GuestVirtualCall<u32>(block, scene_slot::kGetKind), 9u);
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  GuestVirtualCall<u32>(block, scene_slot::kDestroy, 1u);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  EXPECT_LT(after.usedBytes, before.usedBytes) << "destroying with 1 frees the block";

  // With flags 0 the memory stays, which makes it possible to read the class table afterwards and
  // lets the block come from the image.
  const u32 kept = image_.Reserve(sizeof(SceneObjectGroup));
  SceneObjectGroup::Construct(kept, scene_);
  GuestVirtualCall<u32>(kept, scene_slot::kDestroy, 0u);
  EXPECT_EQ(O(kept).classTable, kSceneObjectClassTableAddress) << "the base table is put back";
}

// The object starts with no points and is given just a shape identifier, so the five points
// checked below can only come from the rebuild inside SetRotation.
TEST_F(SceneObjectTest, SetRotationTurnsTheShapeAQuarterTurnAboutItsCentre) {
  const u32 object = NewObject();
  O(object).polygon.shapeId = kSquareShape;
  SceneObject::SetRotation(object, std::numbers::pi_v<f32> / 2);
  // Worked example: the second point (2, 0) becomes (2 - 0, 2) = (2, 2). The comparison allows a
  // small error because the sine and cosine of a rounded pi / 2 are not exact.
  EXPECT_EQ(f32{O(object).angle}, std::numbers::pi_v<f32> / 2);
  // About the centre (1, 1): (x, y) -> (2 - y, x).
  const std::vector<ScenePointXY> expected = {{2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 0}};
  const std::vector<ScenePointXY> points = PointsOf(O(object));
  ASSERT_EQ(points.size(), expected.size());
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(points[i].x, expected[i].x, 1e-5) << "point " << i;
    EXPECT_NEAR(points[i].y, expected[i].y, 1e-5) << "point " << i;
  }
  EXPECT_NEAR(O(object).polygon.width, 2.0f, 1e-5);
  EXPECT_EQ(O(object).polygon.owner, object);
}

// 0x777 has no entry in the shape table. The points are compared for exact equality, since even a
// turn by a rounded angle and back would show up; the angle is still stored although the outline
// does not turn.
TEST_F(SceneObjectTest, SetRotationWithoutAShapeEntryKeepsTheOutline) {
  const u32 object = NewObject();
  const u32 points = image_.Floats({1, 1, 5, 1, 5, 3, 1, 1});
  ScenePolygon::SetPoints(&O(object).polygon, object, points, 4, 0x777);
  const std::vector<ScenePointXY> before = PointsOf(O(object));
  SceneObject::SetRotation(object, 1.0f);
  const std::vector<ScenePointXY> after = PointsOf(O(object));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].x, before[i].x);
    EXPECT_EQ(after[i].y, before[i].y);
  }
  EXPECT_EQ(f32{O(object).angle}, 1.0f);
}

// A cell is the coordinate divided by 25 and cut toward zero: 60 / 25 = 2.4 gives 2, and -30 / 25
// = -1.2 gives -1, stored as the byte 0xFF. With the extent flag set, half the width goes to each
// side: x 60 and width 40 span 40 to 80, so 1.6 and 3.2 give cells 1 and 3.
TEST_F(SceneObjectTest, CellRangesCoverTwentyFiveUnitCells) {
  struct Row {
    const char* what;
    u8 extent;
    f32 x;
    f32 width;
    f32 offset;
    u8 first;
    u8 last;
  };
  const std::vector<Row> rows = {
      {"x 60", 0, 60, 0, 0, 2, 2},
      {"x -30", 0, -30, 0, 0, 0xFF, 0xFF},
      {"extent 50 .. 70", 1, 60, 20, 0, 2, 2},
      {"extent 40 .. 80", 1, 60, 40, 0, 1, 3},
      {"not a number", 0, std::nanf(""), 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    const u32 object = NewObject();
    SceneObject& o = O(object);
    o.extentFlag = row.extent;
    o.x = row.x;
    o.polygon.width = row.width;
    o.polygon.centreX = row.offset;
    SceneObject::UpdateCellRange(object);
    // A coordinate that is not a number converts to the smallest s32. Divided by 25 that is
    // -85899345, whose low byte is 0xAF, so both cells hold 0xAF and the first and last values in
    // the row are not used.
    if (std::isnan(row.x)) {
      const u8 cell = static_cast<u8>(static_cast<s32>(0x80000000u) / 25);
      EXPECT_EQ(o.firstCell, cell) << row.what;
      EXPECT_EQ(o.lastCell, cell) << row.what;
      continue;
    }
    EXPECT_EQ(o.firstCell, row.first) << row.what;
    EXPECT_EQ(o.lastCell, row.last) << row.what;
  }
}

// The first row meets every condition, and the rows that answer 0 each break one of them. The
// comparison with finishCountdown is strict: 150 passes 100, while 100 itself does not. A
// coordinate that is not a number fails the comparison and so cannot trigger.
TEST_F(SceneObjectTest, IsTriggeredByKindAndByTheScenesSwitches) {
  S().raceWon = 1;
  S().finishCountdown = 100.0f;
  struct Row {
    const char* what;
    u32 kind;
    f32 x;
    u8 two_player;
    u8 race_won;
    u8 triggered;
    u32 answer;
  };
  const std::vector<Row> rows = {
      {"kind 0 beyond the position", 0, 150, 0, 1, 0, 1},
      {"kind 7 beyond the position", 7, 150, 0, 1, 0, 1},
      {"kind 0 before the position", 0, 50, 0, 1, 0, 0},
      {"kind 0 at the position", 0, 100, 0, 1, 0, 0},
      {"kind 1", 1, 150, 0, 1, 0, 0},
      {"kind 8", 8, 150, 0, 1, 0, 0},
      {"kind 13", 13, 150, 0, 1, 0, 0},
      {"a two-player race", 0, 150, 1, 1, 0, 0},
      {"the race not won", 0, 150, 0, 0, 0, 0},
      {"already triggered", 0, 150, 0, 1, 1, 0},
      {"x not a number", 0, std::nanf(""), 0, 1, 0, 0},
  };
  for (const Row& row : rows) {
    const u32 object = NewObject(row.kind);
    O(object).x = row.x;
    O(object).triggered = row.triggered;
    S().twoPlayer = row.two_player;
    S().raceWon = row.race_won;
    EXPECT_EQ(SceneObject::IsTriggered(object), row.answer) << row.what;
  }
  // The last row left the scene with the race won and a single player, so the cleared scene
  // pointer is the one reason left for the answer 0.
  const u32 loose = NewObject();
  O(loose).scene = 0;
  O(loose).x = 150.0f;
  EXPECT_EQ(SceneObject::IsTriggered(loose), 0u) << "no scene, no trigger";
}

// The object at x 10 is already past a countdown of 0, so the first update both triggers it and
// takes the first fade step.
TEST_F(SceneObjectTest, StepFadeRunsSeventyFramesAndWithAUnitKNeverEnds) {
  S().raceWon = 1;
  S().finishCountdown = 0.0f;
  const u32 object = NewObject();
  O(object).x = 10.0f;
  O(object).colour = 0x80402010;
  SceneObject::UpdateTrigger(object);
  EXPECT_EQ(O(object).triggered, 1);
  EXPECT_EQ(O(object).fadeCounter, 1u);
  EXPECT_EQ(O(object).fadeColour, BlendBytesByClampedFloat(0x80402010, 0.0f)) << "the first frame is at 0";
  for (u32 frame = 1; frame < 200; ++frame) {
    // The counter is read before the call because a step blends with the old value and then adds
    // one. Frame 1 therefore uses 1/70, and the last blend, made at counter 69, uses 69/70.
    // Running to frame 200 shows that nothing moves after that.
    const u32 counter = O(object).fadeCounter;
    SceneObject::UpdateTrigger(object);
    if (counter < kSceneTriggerFadeFrames) {
      ASSERT_EQ(O(object).fadeColour,
                BlendBytesByClampedFloat(0x80402010, static_cast<f32>(counter) / static_cast<f32>(70)))
          << "frame " << frame;
    }
  }
  EXPECT_EQ(O(object).fadeCounter, 70u) << "the counter stops at n";
  EXPECT_EQ(O(object).fadeDone, 0) << "69/70 is the last ratio: with K = 1 the fade never ends";

  const u32 before = O(object).fadeColour;
  // A new base colour would change any freshly computed blend, so an unchanged fadeColour proves
  // that the step returns before blending.
  O(object).colour = 0x11111111;
  SceneObject::StepFade(object, 70);
  EXPECT_EQ(O(object).fadeColour, before) << "at n nothing changes, not even the colour";

  // The end threshold comes from this constant. At 0.5 a two-frame fade can reach it: the first
  // step has ratio 0/2 = 0 and leaves fadeDone clear, the second has 1/2 = 0.5 and sets it.
  image_.FloatAt(kUiOneConstant, 0.5f);
  const u32 short_fade = NewObject();
  O(short_fade).triggered = 1;
  SceneObject::StepFade(short_fade, 2);
  EXPECT_EQ(O(short_fade).fadeDone, 0);
  SceneObject::StepFade(short_fade, 2);
  EXPECT_EQ(O(short_fade).fadeDone, 1) << "1/2 reaches a K of 0.5";
}

// Ratios are clamped to 0 to 1, so -1 returns the colour itself and 2 returns the full target
// 0xFFFF0000. Halfway from 0, alpha is near 255 / 2 = 127.5, hence the tolerance of one, while
// green and blue are 0 at both ends and stay 0.
TEST_F(SceneObjectTest, BlendBytesMovesFromTheColourTowardOpaqueRed) {
  // Powers of two, so a colour packs again exactly.
  image_.FloatAt(kColorChannelScale, 256.0f);
  BlendConstants() = {be<f32>(1.0f / 256.0f), be<f32>(1.0f)};
  EXPECT_EQ(BlendBytesByClampedFloat(0x80402010, -1.0f), 0x80402010u);
  EXPECT_EQ(BlendBytesByClampedFloat(0x80402010, 0.0f), 0x80402010u);
  EXPECT_EQ(BlendBytesByClampedFloat(0x80402010, 2.0f), 0xFFFF0000u);
  const u32 half = BlendBytesByClampedFloat(0x00000000, 0.5f);
  EXPECT_EQ(half & 0xFFFF, 0u);
  EXPECT_NEAR(static_cast<int>(half >> 24), 127, 1);
}

TEST_F(SceneObjectTest, OrientationGivesOnlyKind13ItsTurnAndSetsTheModelScale) {
  image_.WordAt(kSceneUnitRotation + 12, 0x3F800000);  // (0, 0, 0, 1)
  image_.FloatAt(kSceneModelScaleVector, 3.0f);
  const u32 plain = NewObject(4);
  SceneObject::ApplyOrientation(plain);  // no model: nothing happens

  // Both kinds get the same position and the same angle, so a difference in rotation can come from
  // the kind alone.
  for (u32 kind : {4u, 13u}) {
    const u32 object = NewObject(kind);
    SceneObject& o = O(object);
    o.x = 1.0f;
    o.y = 2.0f;
    o.z = 3.0f;
    o.angle = std::numbers::pi_v<f32> / 2;
    o.model = NewModel();
    SceneObject::ApplyOrientation(object);
    const ModelObject& m = ModelObject::At(o.model);
    EXPECT_EQ(f32{m.position.x}, 1.0f);
    EXPECT_EQ(f32{m.position.z}, 3.0f);
    EXPECT_EQ(f32{m.scale.x}, 3.0f) << "the image's vector, kind " << kind;
    EXPECT_NE(m.flags & model_flag::kTransformWritten, 0u);
    if (kind == 13) {
      // A rotation quaternion holds the sine and cosine of half the angle. For a quarter turn that
      // half is pi / 4, and both values are sqrt(0.5), about 0.7071.
      EXPECT_NEAR(m.rotation.z, std::sqrt(0.5f), 1e-5) << "a quarter turn about z";
      EXPECT_NEAR(m.rotation.w, std::sqrt(0.5f), 1e-5);
    } else {
      EXPECT_EQ(f32{m.rotation.z}, 0.0f) << "every other kind takes the unit rotation";
      EXPECT_EQ(f32{m.rotation.w}, 1.0f);
    }
  }
}

// The points scale about the origin, not about the outline's centre: corner (2, 2) times 3 gives
// (6, 6), where scaling about (1, 1) would give (4, 4).
TEST_F(SceneObjectTest, OutlineScaleActsOnKind13Only) {
  // ApplyOutlineScale also uses this constant as the model's factor, so a scale of 3 must give 3 *
  // 2 = 6 in each lane of the model's scale.
  image_.FloatAt(kSceneKind5CentreX, 2.0f);
  // The shape is valid here, so a count still at 0 shows that other kinds return before the
  // outline is even rebuilt.
  const u32 other = NewObject(4);
  O(other).polygon.shapeId = kSquareShape;
  SceneObject::ApplyOutlineScale(other, 3.0f);
  EXPECT_EQ(f32{O(other).scale}, 1.0f);
  EXPECT_EQ(s32{O(other).polygon.count}, 0);

  const u32 object = NewObject(13);
  O(object).polygon.shapeId = kSquareShape;
  O(object).model = NewModel();
  SceneObject::ApplyOutlineScale(object, 3.0f);
  EXPECT_EQ(f32{O(object).scale}, 3.0f);
  ASSERT_EQ(s32{O(object).polygon.count}, 5);
  EXPECT_EQ(f32{O(object).polygon.points[2].x}, 6.0f);
  EXPECT_EQ(f32{O(object).polygon.width}, 6.0f);
  const GuestVector4& lanes = ModelObject::At(O(object).model).scale;
  for (f32 lane : {f32{lanes.x}, f32{lanes.y}, f32{lanes.z}, f32{lanes.w}}) {
    EXPECT_EQ(lane, 6.0f) << "every lane: scale times the image factor";
  }

  const u32 no_model = NewObject(13);
  O(no_model).polygon.shapeId = kSquareShape;
  SceneObject::ApplyOutlineScale(no_model, 0.5f);
  EXPECT_EQ(f32{O(no_model).polygon.points[2].y}, 1.0f) << "the points scale without a model too";
}

// The debug lines are reset once and then accumulate. Three points make two lines, so each outline
// drawn adds two, and indices 0, 2 and 4 below are the first lines of successive outlines.
TEST_F(SceneObjectTest, DrawingDependsOnTheFlagsTheModeAndTheKind) {
  orv::testing::PrepareDebugLines();
  const auto lines = [] { return u32{orv::testing::ReadDebugLines().count}; };
  const u32 object = NewObject(12);
  const u32 points = image_.Floats({0, 0, 1, 0, 1, 1});
  ScenePolygon::SetPoints(&O(object).polygon, object, points, 3, 0);
  O(object).model = NewModel();
  S().mode = 1;
  {
    tol::system::ScopedCallLog calls;
    SceneObject::Draw(object);
    EXPECT_EQ(calls.Only({"DrawNodeChildren"}).size(), 1u);
    EXPECT_EQ(lines(), 0u) << "a kind-12 object draws its model but no outline";
  }
  O(object).kind = 3;
  SceneObject::Draw(object);
  EXPECT_EQ(lines(), 2u);
  EXPECT_EQ(orv::testing::ReadDebugLines().lines[0].startColor, 0xFFFFFFFFu);
  O(object).drawn = 0;
  SceneObject::Draw(object);
  EXPECT_EQ(lines(), 2u) << "not drawn";

  // The object is still marked as not drawn, yet the outline appears: DrawOutline of the base
  // class does not test that flag, Draw does. It also overwrites the stored colour with one chosen
  // by the display mode.
  SceneObject::DrawOutline(object);
  EXPECT_EQ(O(object).colour, 0xFFFF7F00u) << "mode 1";
  EXPECT_EQ(orv::testing::ReadDebugLines().lines[2].startColor, 0xFFFF7F00u);
  S().mode = 0;
  O(object).triggered = 1;
  O(object).fadeColour = 0xFF010203;
  // The mode's colour is still written to the object, while the line itself takes fadeColour. The
  // two checks keep the stored and the shown colour apart.
  SceneObject::DrawOutline(object);
  EXPECT_EQ(O(object).colour, 0xFF25AFC4u);
  EXPECT_EQ(orv::testing::ReadDebugLines().lines[4].startColor, 0xFF010203u)
      << "a triggered outline shows its fade colour";
}

TEST_F(SceneObjectTest, TheSmallMethods) {
  for (u32 kind = 0; kind < 16; ++kind) {
    const u32 object = NewObject(kind);
    const bool extended = kind == 8 || kind == 9 || kind == 10 || kind == 11 || kind == 14;
    EXPECT_EQ(SceneObject::IsExtendedKind(object), extended ? 1u : 0u) << kind;
  }
  // This replaces the square with three entries, two of them sharing identifier 5. Entries are 24
  // bytes apart, so identifier 6 is found at table + 24, and a search that ran from the end would
  // answer table + 48 for identifier 5.
  orv::testing::WriteSceneTable(image_, kSceneShapeTable,
                                {SceneTableEntry{5, {}, 1}, SceneTableEntry{6, {}, 2}, SceneTableEntry{5, {}, 3}});
  EXPECT_EQ(FindSceneShape(5), kSceneShapeTable) << "the earlier of two entries";
  EXPECT_EQ(FindSceneShape(6), kSceneShapeTable + 24);
  EXPECT_EQ(FindSceneShape(8), 0u);
  EXPECT_EQ(ReturnZero(77), 0u);

  const u32 object = NewObject();
  O(object).model = NewModel();
  // One log spans both calls. The count is 1 after the first and must still be 1 after the second,
  // which shows that an object without a model forwards nothing.
  tol::system::ScopedCallLog calls;
  SceneObject::CallModelVirtual8(object);
  EXPECT_EQ(calls.Only({"ModelObject::ForwardAnimatorSlot8"}).size(), 1u);
  O(object).model = 0;
  SceneObject::CallModelVirtual8(object);
  EXPECT_EQ(calls.Only({"ModelObject::ForwardAnimatorSlot8"}).size(), 1u);
}

// Heap use is taken before both allocations and compared for equality after both destructions, so
// a block left behind by construction or by Attach would fail the test. The target object sits in
// image memory and does not enter the count.
TEST_F(SceneObjectTest, TrackTriggersAndMotionPathsStartClearedAndFreeOnDestruction) {
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  const u32 trigger = AllocateMemory(sizeof(TrackTrigger));
  TrackTrigger::Construct(trigger, scene_, 9, 0x1234);
  // Triggers and paths begin with the SceneObject fields, which is why their addresses can be read
  // through O().
  EXPECT_EQ(O(trigger).classTable, kTrackTriggerClassTableAddress);
  EXPECT_EQ(O(trigger).kind, 9u);
  EXPECT_EQ(O(trigger).extentFlag, 0);
  EXPECT_EQ(TrackTrigger::At(trigger).recordWord, 0x1234u);
  EXPECT_EQ(GuestVirtualCall<u32>(trigger, scene_slot::kGetKind), 9u);

  const u32 path = AllocateMemory(sizeof(MotionPath));
  MotionPath::Construct(path, scene_);
  const MotionPath& p = MotionPath::At(path);
  EXPECT_EQ(O(path).classTable, kMotionPathClassTableAddress);
  EXPECT_EQ(GuestVirtualCall<u32>(path, scene_slot::kGetKind), 12u);
  EXPECT_EQ(O(path).colour, kMotionPathColour);
  EXPECT_EQ(O(path).polygon.owner, path);
  EXPECT_EQ(p.mode, 1u);
  EXPECT_EQ(p.forward, 1);
  EXPECT_EQ(O(path).isGroup, 1);

  // The link goes both ways: the path stores the target and its identifier, and the target stores
  // the path in movingPath. A null target answers 0.
  const u32 target = NewObject();
  O(target).identifier = 0xBEEF;
  EXPECT_EQ(MotionPath::Attach(path, 0), 0u);
  EXPECT_EQ(MotionPath::Attach(path, target), 1u);
  EXPECT_EQ(p.target, target);
  EXPECT_EQ(p.targetId, 0xBEEFu);
  EXPECT_EQ(p.attached, 1u);
  EXPECT_EQ(O(target).movingPath, path);

  GuestVirtualCall<u32>(trigger, scene_slot::kDestroy, 1u);
  GuestVirtualCall<u32>(path, scene_slot::kDestroy, 1u);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  EXPECT_EQ(after.usedBytes, before.usedBytes);
}

TEST_F(SceneObjectTest, APathAttachedToAGroupMemberTakesTheGroup) {
  const u32 path = AllocateMemory(sizeof(MotionPath));
  MotionPath::Construct(path, scene_);
  const u32 group = AllocateMemory(sizeof(SceneObjectGroup));
  SceneObjectGroup::Construct(group, scene_);
  O(group).identifier = 0x600D;
  // Attach finds a member's group by looking for its groupId in the scene's second list, so the
  // group has to be linked there first. A list of one has the same object as head and tail.
  Scene::At(scene_).activeChain.head = group;
  Scene::At(scene_).activeChain.tail = group;
  const u32 member = NewObject();
  O(member).identifier = 0x0E;
  O(member).groupId = 0x600D;

  EXPECT_EQ(MotionPath::Attach(path, member), 1u);
  EXPECT_EQ(MotionPath::At(path).target, group);
  EXPECT_EQ(MotionPath::At(path).targetId, 0x600Du);
  EXPECT_EQ(O(group).movingPath, path) << "the group is held by the path";
  EXPECT_EQ(O(member).movingPath, 0u);

  // The failed call must leave the earlier link alone, so the path still points at the first
  // group.
  const u32 stray = NewObject();
  O(stray).groupId = 0xDEAD;
  EXPECT_EQ(MotionPath::Attach(path, stray), 0u) << "a group that is not in the scene links nothing";
  EXPECT_EQ(MotionPath::At(path).target, group);
  EXPECT_EQ(O(stray).movingPath, 0u);
  // The list is emptied before the group's block is freed, so the scene keeps no address of
  // released memory.
  Scene::At(scene_).activeChain = SceneChain{};
  GuestVirtualCall<u32>(group, scene_slot::kDestroy, 1u);
  GuestVirtualCall<u32>(path, scene_slot::kDestroy, 1u);
}

// A group object placed beyond the trigger line of an armed scene, with a
// shown model whose player records its calls.
class SceneObjectGroupTriggerTest : public SceneObjectTest {
 protected:
  // The player double sits in an optional so that it is built after the base set-up has run. A
  // countdown of 0 puts every group made by NewGroup, at x 10, beyond the line.
  void SetUp() override {
    SceneObjectTest::SetUp();
    player_.emplace(InstanceGroupClassTable());
    S().twoPlayer = 0;
    S().raceWon = 1;
    S().finishCountdown = 0.0f;
  }
  // Reverse order of SetUp: the double goes first, while the guest memory it was built on is still
  // there.
  void TearDown() override {
    player_.reset();
    SceneObjectTest::TearDown();
  }
  // Without a player the model keeps the component its own constructor gave it. A test that needs
  // another position, chain or flag changes the returned object before its first step.
  u32 NewGroup(u32 kind = 0, bool with_player = true) {
    const u32 object = image_.Reserve(sizeof(SceneObjectGroup));
    SceneObjectGroup::Construct(object, scene_);
    O(object).kind = kind;
    O(object).x = 10.0f;
    O(object).colour = 0x80402010;
    O(object).model = NewModel();
    if (with_player) {
      const u32 player = AllocateMemory(sizeof(InstanceGroup));
      InstanceGroup::Construct(player);
      ModelObject::At(O(object).model).component = player;
    }
    return object;
  }
  // Follows object, model and component without checks, so it may be used only on a group made
  // with a player.
  InstanceGroup& Player(u32 object) { return InstanceGroup::At(ModelObject::At(O(object).model).component); }
  // Makes the player's first playback record play the track.
  void FirstPlays(u32 object, u32 track) {
    // The trigger step looks at the track of the first record in activeLayers to decide whether
    // the one-shot is already running. Placing a record by hand lets a test choose that answer
    // without a real animation.
    const u32 record = image_.Reserve(sizeof(AnimationPlayback));
    AnimationPlayback::Reset(record);
    AnimationPlayback::At(record).trackId = track;
    Player(object).activeLayers = record;
  }
  // The player's and the model's calls of one trigger step.
  static std::vector<std::string> Step(u32 object) {
    // The log lives for a single step. Filtering drops unrelated calls but keeps their order, so
    // the expected lists can be compared exactly.
    tol::system::ScopedCallLog calls;
    SceneObjectGroup::UpdateTrigger(object);
    std::vector<std::string> out;
    for (const std::string& c : calls.calls()) {
      if (c.starts_with("InstanceGroup::") || c == "ModelObject::RunAnimatorUpdate") {
        out.push_back(c);
      }
    }
    return out;
  }
  // The first number is the track in hex: 54840A5A is kSceneTriggerOnceTrack and 46226912 is
  // kSceneTriggerLoopTrack. These strings do not follow the constants, so a change there has to be
  // repeated here.
  static constexpr const char* kPlayOnce = "InstanceGroup::Play 54840A5A 1 1 00000000 0";
  static constexpr const char* kPlayLoop = "InstanceGroup::Play 46226912 1 1 7FFFFFFF 0";
  static constexpr const char* kBusy = "InstanceGroup::IsPlaying";
  static constexpr const char* kUpdate = "ModelObject::RunAnimatorUpdate";
  std::optional<orv::testing::InstanceGroupDouble> player_;
};

using Calls = std::vector<std::string>;

TEST_F(SceneObjectGroupTriggerTest, TheOneShotPlaysUntilThePlayerIsIdleThenTheLoopStarts) {
  const u32 object = NewGroup();
  // With a busy player the step starts the one-shot, asks whether it is playing and stops there;
  // neither the loop nor the fade follows. The model update runs regardless of the trigger's
  // state.
  player_->SetPlaying(1);
  EXPECT_EQ(Step(object), (Calls{kPlayOnce, kBusy, kUpdate})) << "the one-shot starts";
  EXPECT_EQ(O(object).triggered, 0) << "a busy player keeps the object untriggered";
  // From here on the first record carries the one-shot track, and that is what keeps the following
  // steps from calling Play again.
  FirstPlays(object, kSceneTriggerOnceTrack);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(Step(object), (Calls{kBusy, kUpdate})) << "no restart while it plays, frame " << frame;
    EXPECT_EQ(O(object).triggered, 0);
    EXPECT_EQ(O(object).fadeCounter, 0u) << "no fade before the trigger";
  }
  player_->SetPlaying(0);
  EXPECT_EQ(Step(object), (Calls{kBusy, kPlayLoop, kUpdate}));
  EXPECT_EQ(O(object).triggered, 1);
  EXPECT_EQ(O(object).fadeCounter, 1u) << "the fade starts on the frame of the trigger";
  EXPECT_EQ(Step(object), (Calls{kUpdate})) << "once triggered only the fade and the model run";

  // A first record of another track does not hold the one-shot back.
  const u32 other = NewGroup();
  FirstPlays(other, kSceneTriggerLoopTrack);
  player_->SetPlaying(1);
  EXPECT_EQ(Step(other), (Calls{kPlayOnce, kBusy, kUpdate}));
}

// The player is idle here, so a kind that triggers goes through the one-shot, the query and the
// loop in one step. The other kinds still get their model update.
TEST_F(SceneObjectGroupTriggerTest, OnlyKinds0To7Except1Trigger) {
  for (u32 kind = 0; kind < 16; ++kind) {
    const u32 object = NewGroup(kind);
    const bool triggers = kind == 0 || (kind >= 2 && kind <= 7);
    const Calls expected = triggers ? Calls{kPlayOnce, kBusy, kPlayLoop, kUpdate} : Calls{kUpdate};
    EXPECT_EQ(Step(object), expected) << "kind " << kind;
    EXPECT_EQ(O(object).triggered, triggers ? 1 : 0) << "kind " << kind;
  }
}

TEST_F(SceneObjectGroupTriggerTest, WithoutAModelNothingAndWithoutAPlayerNoTrigger) {
  const u32 bare = NewGroup();
  O(bare).model = 0;
  // The object is marked as triggered so that a fade step would be due; a counter still at 0 then
  // shows that the missing model ends the step before it.
  O(bare).triggered = 1;
  EXPECT_EQ(Step(bare), Calls{});
  EXPECT_EQ(O(bare).fadeCounter, 0u) << "without a model not even the fade runs";

  const u32 no_player = NewGroup(0, false);
  EXPECT_EQ(Step(no_player), (Calls{kUpdate}));
  EXPECT_EQ(O(no_player).triggered, 0);

  const u32 hidden = NewGroup();
  ModelObject::At(O(hidden).model).flags = ModelObject::At(O(hidden).model).flags & ~model_flag::kShown;
  EXPECT_EQ(Step(hidden), (Calls{kPlayOnce, kBusy, kPlayLoop})) << "a hidden model is not updated";
}

// The idle player triggers on the first step, which also blends with counter 0. Counters 0 to 16
// give 17 blends, the last at 16/17, about 0.94. That stays below the end threshold of 1, so
// fadeDone is not set.
TEST_F(SceneObjectGroupTriggerTest, TheColourFadesInSeventeenStepsAndEndsAt16Of17) {
  const u32 object = NewGroup();
  for (u32 frame = 0; frame < 30; ++frame) {
    const u32 counter = O(object).fadeCounter;
    Step(object);
    if (counter < kSceneGroupTriggerFadeFrames) {
      ASSERT_EQ(O(object).fadeColour,
                BlendBytesByClampedFloat(0x80402010, static_cast<f32>(counter) / static_cast<f32>(17)))
          << "frame " << frame;
    }
  }
  EXPECT_EQ(O(object).fadeCounter, 17u);
  EXPECT_EQ(O(object).fadeColour, BlendBytesByClampedFloat(0x80402010, 16.0f / 17.0f)) << "the last ratio is 16/17";
  EXPECT_EQ(O(object).fadeDone, 0);
}

TEST_F(SceneObjectGroupTriggerTest, OutlineDisplayRulesPerModeAndKind) {
  struct Row {
    const char* what;
    u32 kind;
    bool chained;
    u8 enabled;
    u8 visible;
    bool mode0;  // drawn in display mode 0
    bool mode1;  // drawn in display mode 1
  };
  const std::vector<Row> rows = {
      {"a free kind-0 object", 0, false, 1, 1, true, true},
      {"kind 12", 12, false, 1, 1, false, true},
      {"kind 13", 13, false, 1, 1, false, true},
      {"a chained object", 0, true, 1, 1, false, true},
      {"not enabled", 0, false, 0, 1, false, false},
      {"not visible", 0, false, 1, 0, false, false},
  };
  const u32 points = image_.Floats({0, 0, 1, 0, 1, 1});
  // Each row is drawn in both modes with the lines reset and a new object, so a count is either 0
  // or the two lines of a three-point outline. The call goes through the class table to reach the
  // group's own DrawOutline, whose rules differ from the base class.
  for (const Row& row : rows) {
    for (s32 mode : {0, 1}) {
      orv::testing::PrepareDebugLines();
      const u32 object = NewGroup(row.kind);
      ScenePolygon::SetPoints(&O(object).polygon, object, points, 3, 0);
      O(object).group = row.chained ? NewGroup() : 0u;
      O(object).extentFlag = row.enabled;
      O(object).drawn = row.visible;
      S().mode = mode;
      GuestVirtualCall<void>(object, scene_slot::kDrawOutline);
      EXPECT_EQ(u32{orv::testing::ReadDebugLines().count}, (mode == 1 ? row.mode1 : row.mode0) ? 2u : 0u)
          << row.what << ", mode " << mode;
    }
  }
  // The colour: the alternate one once marked or triggered; the object's own
  // colour is left as it is.
  struct Colour {
    u8 marked;
    u8 triggered;
    u32 drawn;
  };
  // Either flag alone is enough to select fadeColour. Unlike the base class, the group does not
  // write a mode colour into the object, which the last check confirms.
  for (const Colour& c : {Colour{0, 0, 0xFF000001}, Colour{1, 0, 0xFF000002}, Colour{0, 1, 0xFF000002}}) {
    orv::testing::PrepareDebugLines();
    const u32 object = NewGroup();
    ScenePolygon::SetPoints(&O(object).polygon, object, points, 3, 0);
    O(object).colour = 0xFF000001;
    O(object).fadeColour = 0xFF000002;
    O(object).fadeDone = c.marked;
    O(object).triggered = c.triggered;
    SceneObjectGroup::DrawOutline(object);
    EXPECT_EQ(orv::testing::ReadDebugLines().lines[0].startColor, c.drawn);
    EXPECT_EQ(O(object).colour, 0xFF000001u);
  }
}

TEST_F(SceneObjectGroupTriggerTest, AddListEntryFillsTheFirstEmptySlotAndIgnoresThe129th) {
  const u32 object = NewGroup();
  SceneObjectGroup& g = SceneObjectGroup::At(object);
  for (u32 i = 0; i < kSceneGroupMemberCapacity; ++i) {
    SceneObjectGroup::AddListEntry(object, 0x1000 + i);
  }
  // The list ends at 0x478 + 128 * 4 = 0x678, exactly where word678 lies. The marker would be
  // overwritten if a full list accepted one more entry.
  g.word678 = 0xC0FFEE;
  SceneObjectGroup::AddListEntry(object, 0xBAD);
  for (u32 i = 0; i < kSceneGroupMemberCapacity; ++i) {
    ASSERT_EQ(g.members[i], 0x1000 + i) << "slot " << i;
  }
  EXPECT_EQ(g.word678, 0xC0FFEEu) << "the word after the list is not an entry";
  // A gap in the middle is filled before anything else, so entries are not strictly in the order
  // they were added once a slot has been cleared.
  g.members[5] = 0;
  SceneObjectGroup::AddListEntry(object, 0x5555);
  EXPECT_EQ(g.members[5], 0x5555u) << "the first empty slot";

  // The group's class table reaches its own trigger step.
  const u32 other = NewGroup();
  GuestVirtualCall<void>(other, scene_slot::kUpdate);
  EXPECT_EQ(O(other).triggered, 1);
}

}  // namespace
