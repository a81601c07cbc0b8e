/*
 * Checks outlines as parts of real scene objects, built in a test image whose constants each test
 * can rewrite. Owner constructs an object and fills its outline through SetPoints, so nearly every
 * test also runs the bounds code; the queries are then compared with values worked out by hand or,
 * for containment, with a plain even-odd test on host floats. The contact tests extend the same
 * fixture with guest-side points and contact records. A constant has to be written before the call
 * that reads it, since the code under test looks it up at run time.
 */
#include "port/game/world/scene/scene_polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "port/game/render/draw/debug_draw.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "testing/debug_lines.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scene_file_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Host floats for writing test data; Points converts them into the guest layout that SetPoints
// reads.
struct Pt {
  f32 x;
  f32 y;
};

// The published even-odd test over host arrays, in world coordinates.
bool Pnpoly(const std::vector<f32>& xs, const std::vector<f32>& ys, f32 x, f32 y) {
  bool c = false;
  const size_t n = xs.size();
  // The index j trails i by one and starts at the last point, which closes the outline. The list
  // must not be empty, since n - 1 would wrap; the caller passes at least three points.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    if (((ys[i] > y) != (ys[j] > y)) && (x < (xs[j] - xs[i]) * (y - ys[i]) / (ys[j] - ys[i]) + xs[i])) {
      c = !c;
    }
  }
  return c;
}

namespace t = orv::testing;
// The addresses the image builder writes to must be those the port reads from. If the two drifted
// apart, a test would set one constant while the code used another.
static_assert(t::kImageSceneZero == kUiZeroConstant && t::kImageSceneOne == kUiOneConstant);
static_assert(t::kImageSceneHalf == kUiHalfConstant && t::kImageSceneBoundsMin == kSceneBoundsStartMin);
static_assert(t::kImageSceneBoundsMax == kSceneBoundsStartMax && t::kImageSceneQuarterTurns == kSceneQuarterTurnFactor);
static_assert(t::kImageSceneKind5CentreX == kSceneKind5CentreX && t::kImageSceneKind5CentreY == kSceneKind5CentreY);
static_assert(t::kImageSceneParallel == kSceneParallelParameter && t::kImageSceneTrackHeight == kSceneTrackHeight);
static_assert(t::kImageSceneLinkUnit == kSceneLinkUnit);

class ScenePolygonTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Default constants are in place before each test. Tests that need other values write them
    // again, and outlines built earlier keep the bounds they already have.
    t::WriteSceneConstants(image_, {});
  }
  // A scene object at (x, y) with the given outline and kind; its outline is
  // set through the setter, as the loader sets it.
  u32 Owner(f32 x, f32 y, const std::vector<Pt>& points, u32 kind = 0, f32 angle = 0) {
    const u32 object = image_.Reserve(sizeof(SceneObject));
    // Construction comes first because SetPoints ends in a virtual call that asks the object for
    // its kind.
    SceneObject::Construct(object, 0);
    SceneObject& o = SceneObject::At(object);
    // The kind and angle are set before the outline is filled, since the bounds computed there
    // depend on them; set afterwards, they would change nothing until the next UpdateBounds.
    o.kind = kind;
    o.x = x;
    o.y = y;
    o.z = 0.0f;
    o.angle = angle;
    ScenePolygon::SetPoints(&o.polygon, object, Points(points), static_cast<u32>(points.size()), 0);
    return object;
  }
  u32 Points(const std::vector<Pt>& points) {
    // The 8 spare bytes give an empty list a block of its own, so the empty case reaches SetPoints
    // with an address and a count of 0 rather than through its branch for address 0.
    const u32 at = image_.Reserve(static_cast<u32>(points.size() * 8) + 8, 8);
    for (size_t i = 0; i < points.size(); ++i) {
      image_.FloatAt(at + static_cast<u32>(i * 8), points[i].x);
      image_.FloatAt(at + static_cast<u32>(i * 8) + 4, points[i].y);
    }
    return at;
  }
  ScenePolygon& Polygon(u32 object) { return SceneObject::At(object).polygon; }

  ImageBuilder image_;
};

TEST_F(ScenePolygonTest, ContainsPointAgreesWithPnpolyInsideTheBoundsAndAnswers0Outside) {
  // The seed differs on each run and goes into the failure trace, so a failing case can be
  // repeated by putting that seed here.
  const u32 seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<f32> coordinate(-10.0f, 10.0f);
  std::uniform_int_distribution<u32> count(3, 64);
  u32 inside_bounds = 0;
  u32 inside_polygon = 0;
  for (int polygon = 0; polygon < 200; ++polygon) {
    const f32 ox = coordinate(random) * 10.0f;
    const f32 oy = coordinate(random) * 10.0f;
    std::vector<Pt> points(count(random));
    std::vector<f32> xs;
    std::vector<f32> ys;
    for (Pt& p : points) {
      p = {coordinate(random), coordinate(random)};
      // The sums use the same float addition as the code under test. Both sides then work on
      // identical coordinates, and the answers can be compared exactly.
      xs.push_back(p.x + ox);
      ys.push_back(p.y + oy);
    }
    const u32 object = Owner(ox, oy, points);
    for (int q = 0; q < 200; ++q) {
      // The factor spreads queries over 12 units either way while the points stay within 10, so
      // some of them fall outside the box.
      const f32 x = ox + coordinate(random) * 1.2f;
      const f32 y = oy + coordinate(random) * 1.2f;
      const ScenePoint point{x, y};
      const u32 answer = ScenePolygon::ContainsPoint(&Polygon(object), x, y);
      // The reference test knows nothing of the box, which leaves the last point out. The two can
      // be compared only inside it; outside, the answer must be 0 whatever the reference says.
      if (ScenePolygon::BoundsContainPoint(&Polygon(object), &point) != 0) {
        ++inside_bounds;
        const bool expected = Pnpoly(xs, ys, x, y);
        inside_polygon += expected ? 1 : 0;
        ASSERT_EQ(answer, expected ? 1u : 0u) << "polygon " << polygon << " point (" << x << ", " << y << ")";
      } else {
        ASSERT_EQ(answer, 0u) << "outside the bounds, polygon " << polygon;
      }
    }
  }
  // These totals keep the test from passing on nothing: of the 40000 queries, enough must land in
  // the box and enough inside an outline for the comparison to mean something.
  EXPECT_GT(inside_bounds, 1000u);
  EXPECT_GT(inside_polygon, 100u);
}

TEST_F(ScenePolygonTest, PointsOnACrossingAndOnHorizontalEdgesDoNotToggle) {
  struct Row {
    const char* what;
    std::vector<Pt> outline;
    Pt query;
    u32 inside;
  };
  // The outlines repeat their first point, so the bounds cover them whole.
  const std::vector<Pt> triangle = {{0, 0}, {4, 0}, {0, 4}, {0, 0}};
  // A block 6 wide and 4 high with a slot from x 2 to 4 cut down to y 2. At (3, 2) the floor does
  // not toggle, but the sides at x 4 and x 6 do, and two toggles give 0.
  const std::vector<Pt> notch = {{0, 0}, {6, 0}, {6, 4}, {4, 4}, {4, 2}, {2, 2}, {2, 4}, {0, 4}, {0, 0}};
  const std::vector<Row> rows = {
      {"left of the slanted edge", triangle, {1.5f, 2}, 1},
      {"exactly on the slanted edge's crossing", triangle, {2, 2}, 0},
      {"on the notch's horizontal floor", notch, {3, 2}, 0},
      {"below the notch", notch, {3, 1}, 1},
      {"inside the notch", notch, {3, 3}, 0},
      {"beside the notch", notch, {5, 3}, 1},
  };
  for (const Row& row : rows) {
    const u32 object = Owner(0, 0, row.outline);
    EXPECT_EQ(ScenePolygon::ContainsPoint(&Polygon(object), row.query.x, row.query.y), row.inside) << row.what;
  }
}

TEST_F(ScenePolygonTest, BoundsLeaveTheLastPointOutAndStartFromTheImageBounds) {
  // Neither count leaves a point to look at, so the box keeps its starting values. The expected
  // width overflows to minus infinity, just as the code's own subtraction does, while the centre
  // is the difference of two equal magnitudes.
  const f32 big = std::numeric_limits<f32>::max();
  for (u32 n : {0u, 1u}) {
    const u32 object = Owner(0, 0, std::vector<Pt>(n, Pt{5, 5}));
    EXPECT_EQ(f32{Polygon(object).width}, -big - big) << n << " points";
    EXPECT_EQ(f32{Polygon(object).height}, -big - big) << n << " points";
    EXPECT_EQ(f32{Polygon(object).centreX}, 0.0f) << n << " points";
  }
  // The last point lies far away on purpose: had it counted, the width and height would both be
  // 100.
  const u32 object = Owner(0, 0, {{0, 0}, {2, 0}, {2, 3}, {100, 100}});
  EXPECT_EQ(f32{Polygon(object).width}, 2.0f);
  EXPECT_EQ(f32{Polygon(object).height}, 3.0f);
  EXPECT_EQ(f32{Polygon(object).centreX}, 1.0f);
  EXPECT_EQ(f32{Polygon(object).centreY}, 1.5f);
}

TEST_F(ScenePolygonTest, OddQuarterTurnsOfKind5TakeTheImageOffsets) {
  t::SceneImageConstants constants;
  constants.quarterTurns = 1.0;  // the angle is then v itself
  constants.kind5CentreX = 7.0f;
  constants.kind5CentreY = 9.0f;
  t::WriteSceneConstants(image_, constants);
  const std::vector<Pt> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  struct Row {
    f32 v;
    bool replaced;
  };
  // The expected results follow the angle cut towards zero: 1.9 becomes 1, which is odd, and -2.5
  // becomes -2, which is even. Negative odd values count as odd too.
  for (const Row& row : {Row{-3, true}, Row{5, true}, Row{0, false}, Row{-2, false}, Row{1.9f, true}, Row{-2.5f, false},
                         // Out of range the truncation saturates: 2^31 - 1 is odd, -2^31 and
                         // a NaN's -2^31 are even.
                         Row{3.0e9f, true}, Row{-3.0e9f, false}, Row{std::nanf(""), false}}) {
    const u32 object = Owner(0, 0, square, kSceneKindQuarterTurnOffsets, row.v);
    // Without the replacement, the square gives (2 - 0) / 2 = 1 on both axes, so 7 and 9 can only
    // come from the image.
    EXPECT_EQ(f32{Polygon(object).centreX}, row.replaced ? 7.0f : 1.0f) << "v = " << row.v;
    EXPECT_EQ(f32{Polygon(object).centreY}, row.replaced ? 9.0f : 1.0f) << "v = " << row.v;
  }
  const u32 other_kind = Owner(0, 0, square, 4, -3);
  EXPECT_EQ(f32{Polygon(other_kind).centreX}, 1.0f) << "only kind 5 turns its offsets";
}

TEST_F(ScenePolygonTest, LinkShapesAreOneUnitWiderAndTaller) {
  const std::vector<Pt> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  const u32 link = Owner(0, 0, square, kSceneKindLinkShape);
  EXPECT_EQ(f32{Polygon(link).width}, 3.0f);
  EXPECT_EQ(f32{Polygon(link).height}, 3.0f);
  // The second run starts from the points again, so it ends at 2 + 1 = 3 and not at 4.
  ScenePolygon::UpdateBounds(&Polygon(link));
  EXPECT_EQ(f32{Polygon(link).width}, 3.0f) << "each rebuild widens the point extent once";
}

TEST_F(ScenePolygonTest, SetPointsCutsLongOutlinesAndSetPointIgnoresIndicesPastTheArray) {
  // The capture has to exist before Owner runs, because the warning is logged while the outline is
  // being filled.
  orv::testing::ScopedLogCapture log;
  std::vector<Pt> many(200);
  for (size_t i = 0; i < many.size(); ++i) {
    // Each x equals its index, so the value at 127 shows that the first 128 points were kept, in
    // order.
    many[i] = {static_cast<f32>(i), 1.0f};
  }
  const u32 object = Owner(0, 0, many);
  EXPECT_EQ(s32{Polygon(object).count}, 128);
  EXPECT_EQ(f32{Polygon(object).points[127].x}, 127.0f);
  EXPECT_EQ(Polygon(object).owner, object) << "the fields after the points are the polygon's own";
  EXPECT_TRUE(log.Contains("200 points given"));

  const ScenePoint far{55.0f, 66.0f};
  ScenePolygon::SetPoint(&Polygon(object), 128, &far);
  // The largest index checks that the test is unsigned; taken as -1, it would slip below the
  // capacity.
  ScenePolygon::SetPoint(&Polygon(object), 0xFFFFFFFF, &far);
  EXPECT_EQ(s32{Polygon(object).count}, 128) << "index 128 would be the count word";
  EXPECT_EQ(Polygon(object).owner, object);
  ScenePolygon::SetPoint(&Polygon(object), 3, &far);
  ScenePoint out{0.0f, 0.0f};
  ScenePolygon::GetPoint(&Polygon(object), 3, &out);
  EXPECT_EQ(f32{out.x}, 55.0f);
  EXPECT_EQ(ScenePolygon::GetPointY(&Polygon(object), 3), 66.0f);
  EXPECT_EQ(ScenePolygon::GetPointX(&Polygon(object), 128), 0.0f);

  // With address 0 the count of 5 is ignored, yet the shape id is still stored.
  ScenePolygon::SetPoints(&Polygon(object), object, 0, 5, 9);
  EXPECT_EQ(s32{Polygon(object).count}, 0) << "no points give an empty outline";
  EXPECT_EQ(Polygon(object).shapeId, 9u);
}

TEST_F(ScenePolygonTest, WorldPointsEdgeLinesAndTheStrictRectangle) {
  const u32 object = Owner(10, 20, {{1, 2}, {1, 5}, {3, 5}, {1, 2}});
  ScenePoint world{0.0f, 0.0f};
  ScenePolygon::GetWorldPoint(&Polygon(object), 0, &world);
  EXPECT_EQ(f32{world.x}, 11.0f);
  EXPECT_EQ(f32{world.y}, 22.0f);
  // Bounds: x 1..3, y 2..5; centre offsets (3 - 1) / 2 and (5 - 2) / 2.
  EXPECT_EQ(ScenePolygon::GetEdgeYMinus(&Polygon(object)), 20.0f);
  // The centre line is 20 + 1.5 and half the height is 1.5, so the two edge lines lie at 20 and
  // 23.
  EXPECT_EQ(ScenePolygon::GetEdgeYPlus(&Polygon(object)), 23.0f);
  ScenePoint centre{0.0f, 0.0f};
  ScenePolygon::GetCentre(&Polygon(object), &centre);
  EXPECT_EQ(f32{centre.x}, 11.0f);
  EXPECT_EQ(f32{centre.y}, 21.5f);

  // The rows take one point on each of the four sides, which must all be outside, one just within,
  // and one that is not a number.
  struct Row {
    Pt p;
    u32 inside;
  };
  // The rectangle spans x 10..12, y 20..23 in the world.
  for (const Row& row : {Row{{11, 21}, 1}, Row{{10, 21}, 0}, Row{{12, 21}, 0}, Row{{11, 20}, 0}, Row{{11, 23}, 0},
                         Row{{11, 22.99f}, 1}, Row{{std::nanf(""), 21}, 0}}) {
    const ScenePoint p{row.p.x, row.p.y};
    EXPECT_EQ(ScenePolygon::BoundsContainPoint(&Polygon(object), &p), row.inside) << row.p.x << ", " << row.p.y;
  }
  // Left and right sides coincide at x 0, and a point there is not strictly greater than the left
  // one.
  const u32 flat = Owner(0, 0, {{0, 0}, {0, 4}, {0, 0}});
  const ScenePoint on_it{0.0f, 1.0f};
  EXPECT_EQ(ScenePolygon::BoundsContainPoint(&Polygon(flat), &on_it), 0u) << "a rectangle of width 0 holds nothing";
}

TEST_F(ScenePolygonTest, IntersectSegmentReportsTheLowestCrossedEdgeOfTheOpenOutline) {
  struct Row {
    const char* what;
    std::vector<Pt> outline;
    Pt a;
    Pt b;
    u32 hit;
    Pt at;
  };
  // Edge 1 is the wall at x 0, edge 2 joins the tops and edge 3 is the wall at x 2. A horizontal
  // segment at y 0 crosses both walls, so the result shows which edge is preferred.
  const std::vector<Pt> two_walls = {{0, -1}, {0, 1}, {2, 1}, {2, -1}};
  const std::vector<Row> rows = {
      {"edge 1 before edge 3", two_walls, {-1, 0}, {3, 0}, 1, {0, 0}},
      {"edge 1 also when edge 3 is nearer", two_walls, {3, 0}, {-1, 0}, 1, {0, 0}},
      {"a crossing at the midpoint", {{0, 0}, {2, 2}}, {0, 2}, {2, 0}, 1, {1, 1}},
      {"the closing edge is not tested", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {-1, 1}, {0.5f, 1}, 0, {}},
      {"a parallel segment", {{0, 0}, {0, 2}}, {1, 0}, {1, 2}, 0, {}},
      {"one point", {{0, 0}}, {-1, 0}, {1, 0}, 0, {}},
  };
  for (const Row& row : rows) {
    const u32 object = Owner(0, 0, row.outline);
    const ScenePoint a{row.a.x, row.a.y};
    const ScenePoint b{row.b.x, row.b.y};
    // The odd starting value reveals a write on a miss, since no row has a crossing there.
    ScenePoint out{-77.0f, -77.0f};
    EXPECT_EQ(ScenePolygon::IntersectSegment(&Polygon(object), &a, &b, &out), row.hit) << row.what;
    EXPECT_EQ(f32{out.x}, row.hit ? row.at.x : -77.0f) << row.what;
    EXPECT_EQ(f32{out.y}, row.hit ? row.at.y : -77.0f) << row.what;
  }
}

TEST_F(ScenePolygonTest, ParallelEdgesHitOnlyWhenTheImageParameterLiesInRange) {
  const u32 object = Owner(5, 0, {{0, 0}, {0, 2}});
  const ScenePoint a{6.0f, 0.0f};
  const ScenePoint b{6.0f, 2.0f};
  ScenePoint out{0.0f, 0.0f};
  t::SceneImageConstants constants;
  // Both parameters take this value. The edge runs back from (5, 2) by (0, -2), so half of it
  // gives (5, 1), a point on the edge and not on the segment at x 6.
  constants.parallel = 0.5f;
  t::WriteSceneConstants(image_, constants);
  ASSERT_EQ(ScenePolygon::IntersectSegment(&Polygon(object), &a, &b, &out), 1u);
  EXPECT_EQ(f32{out.x}, 5.0f) << "the edge point at the parameter, in the world";
  EXPECT_EQ(f32{out.y}, 1.0f);
  // A value above 1 fails the range test, so the same parallel pair is now a miss.
  constants.parallel = 1.5f;
  t::WriteSceneConstants(image_, constants);
  EXPECT_EQ(ScenePolygon::IntersectSegment(&Polygon(object), &a, &b, &out), 0u);
}

TEST_F(ScenePolygonTest, PointSegmentDistanceByRegion) {
  struct Row {
    const char* what;
    Pt a, b, c;
    f32 distance;
  };
  // The first two rows take the end-point branches: for (5, 0) the product at c is 3 * 2 = 6, and
  // for (-3, 4) the one at b is -3 * -2 = 6. The next two use the cross product with opposite
  // signs, which the absolute value hides. The last has both products at 0 and relies on the
  // length check.
  const std::vector<Row> rows = {
      {"beyond c", {5, 0}, {0, 0}, {2, 0}, 3},
      {"before b", {-3, 4}, {0, 0}, {2, 0}, 5},
      {"beside the segment", {1, 3}, {0, 0}, {2, 0}, 3},
      {"below the segment", {1, -2}, {0, 0}, {2, 0}, 2},
      {"a segment of one point", {3, 4}, {0, 0}, {0, 0}, 5},
  };
  for (const Row& row : rows) {
    const ScenePoint a{row.a.x, row.a.y}, b{row.b.x, row.b.y}, c{row.c.x, row.c.y};
    EXPECT_EQ(PointSegmentDistance(&a, &b, &c), row.distance) << row.what;
  }
}

TEST_F(ScenePolygonTest, DebugDrawDrawsTheOpenOutlineAndTheBoundsWhenSwitchedOn) {
  orv::testing::PrepareDebugLines();
  const u32 object = Owner(10, 0, {{0, 0}, {2, 0}, {2, 2}, {0, 0}});
  SceneObject::At(object).z = 3.0f;
  ScenePolygon::DebugDraw(&Polygon(object), 0xFF123456);
  // The buffer is read afresh at each call and is not emptied between draws, so the counts below
  // add up.
  const auto lines = [] { return orv::testing::ReadDebugLines(); };
  ASSERT_EQ(lines().count, 3u) << "count - 1 edges";
  EXPECT_EQ(f32{lines().lines[0].start[0]}, 10.0f);
  EXPECT_EQ(f32{lines().lines[0].end[0]}, 12.0f);
  EXPECT_EQ(f32{lines().lines[0].start[2]}, 3.0f);
  EXPECT_EQ(lines().lines[2].endColor, 0xFF123456u);

  DebugDrawBoundsSwitch() = 1;
  ScenePolygon::DebugDraw(&Polygon(object), 0xFF123456);
  ASSERT_EQ(lines().count, 3u + 3u + 4u);
  EXPECT_EQ(lines().lines[6].startColor, 0xFF00FF00u);
  EXPECT_EQ(f32{lines().lines[6].start[0]}, 10.0f) << "cx - hx";
  EXPECT_EQ(f32{lines().lines[6].end[1]}, 2.0f) << "cy + hy";

  // Any group value other than 0 suppresses the bounds, so the object's own address will do. Only
  // the three outline lines are added.
  SceneObject::At(object).group = object;
  ScenePolygon::DebugDraw(&Polygon(object), 0xFF123456);
  EXPECT_EQ(lines().count, 13u) << "a member of a group draws no bounds";

  Polygon(object).owner = 0;
  ScenePolygon::DebugDraw(&Polygon(object), 0xFF123456);
  EXPECT_EQ(lines().count, 13u) << "without an owner nothing is drawn";
}

TEST_F(ScenePolygonTest, AnOwnerlessOutlineSitsAtTheOrigin) {
  const u32 object = Owner(50, 50, {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}});
  // The owner is removed after the fill, so points and box stay in the local frame and only the
  // offset of 50 disappears: (2, 2) is now inside and (52, 52) is not.
  Polygon(object).owner = 0;
  EXPECT_EQ(ScenePolygon::ContainsPoint(&Polygon(object), 2, 2), 1u);
  EXPECT_EQ(ScenePolygon::ContainsPoint(&Polygon(object), 52, 52), 0u);
}

TEST_F(ScenePolygonTest, Kind12GrowthIsAppliedOncePerFill) {
  const std::vector<Pt> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  const u32 link = Owner(0, 0, square, kSceneKindLinkShape);
  for (int fill = 0; fill < 3; ++fill) {
    // Unlike the earlier link test, this refills the points each time, the path on which a growth
    // carried over from the last fill would show.
    ScenePolygon::SetPoints(&Polygon(link), link, Points(square), 5, 0);
    EXPECT_EQ(f32{Polygon(link).width}, 3.0f) << "fill " << fill;
    EXPECT_EQ(f32{Polygon(link).height}, 3.0f) << "fill " << fill;
  }
}

TEST_F(ScenePolygonTest, ClearEmptiesTheOutlineAndKeepsThePoints) {
  const u32 object = Owner(1, 2, {{0, 0}, {2, 0}, {2, 2}, {0, 0}});
  Polygon(object).shapeId = 7;
  image_.FloatAt(t::kImageSceneZero, -0.0f);  // shows that the image's zero is the one written
  ScenePolygon::Clear(&Polygon(object));
  const ScenePolygon& p = Polygon(object);
  EXPECT_EQ(s32{p.count}, 0);
  EXPECT_EQ(p.owner, 0u);
  EXPECT_EQ(p.shapeId, 0u);
  for (f32 value : {f32{p.width}, f32{p.height}, f32{p.centreX}, f32{p.centreY}}) {
    // Minus zero equals 0 in a comparison, so the sign bit is what proves the value came from the
    // image.
    EXPECT_TRUE(value == 0.0f && std::signbit(value)) << value;
  }
  EXPECT_EQ(f32{p.points[1].x}, 2.0f) << "the points are left as they were";
}

// Adds guest-side contact records and points, because FindContact takes both by address.
class OutlineContactTest : public ScenePolygonTest {
 protected:
  // A contact record as the moving objects set it before they query.
  u32 Contact(f32 reference_height = 0.0f) {
    const u32 at = image_.Reserve(sizeof(OutlineContact));
    OutlineContact& c = At(at);
    c.word00 = 0;
    c.normal[0] = c.normal[1] = 0.0f;
    c.tangent[0] = c.tangent[1] = 0.0f;
    c.kept14[0] = c.kept14[1] = c.kept14[2] = 0.0f;
    c.referenceHeight = reference_height;
    c.byte24 = 0;
    // The record starts at 1, so a result of 0 shows that the query wrote the field.
    c.direction = 1;
    c.startIndex = 0;
    c.endIndex = 0;
    c.word30 = 0;
    return at;
  }
  u32 Point(f32 x, f32 y) {
    const u32 at = image_.Reserve(8, 8);
    image_.FloatAt(at, x);
    image_.FloatAt(at + 4, y);
    return at;
  }
  static OutlineContact& At(u32 contact) { return *Translate<OutlineContact>(contact); }
  OutlineContact& Query(u32 object, f32 x, f32 y, u32 contact, u32 walk) {
    // The point goes to newly reserved memory for each query. The returned reference names the
    // caller's record itself, so a later query into the same record changes what it shows.
    ScenePolygon::FindContact(&Polygon(object), Point(x, y), contact, walk);
    return At(contact);
  }
};

TEST_F(OutlineContactTest, OfEquallyNearEdgesTheLowerIndexWins) {
  // The point (0, 0) lies at distance 1 from both edges, whichever comes first.
  for (const auto& points : {std::vector<Pt>{{-1, 1}, {1, 1}, {1, -1}}, std::vector<Pt>{{1, -1}, {1, 1}, {-1, 1}}}) {
    const u32 object = Owner(0, 0, points);
    const OutlineContact& c = Query(object, 0, 0, Contact(), 0);
    EXPECT_EQ(c.startIndex, 0u);
    EXPECT_EQ(c.endIndex, 1u);
    // Both first edges are 2 long, so halving the y difference gives the unit direction's y, which
    // is normal[0]: 0 for the first list and 1 for the second.
    EXPECT_EQ(f32{c.normal[0]}, (points[1].y - points[0].y) / 2) << "the first edge's normal";
  }
}

TEST_F(OutlineContactTest, TheTangentByTheOutlinesReachAndTheEdgesDirection) {
  // One edge of each heading; the rows move the outline up or down.
  struct Row {
    const char* what;
    f32 oy;
    std::vector<Pt> points;
    u8 direction;
  };
  // In the two rows with limits, the edge's heading alone would give the opposite answer, so they
  // pass only if the limits are looked at first.
  const std::vector<Row> rows = {
      // The tangent chosen points the lower way along x.
      {"leftward edge: forward", 0, {{2, 0}, {0, 0}}, 0},
      {"rightward edge: backward", 0, {{0, 0}, {2, 0}}, 1},
      {"top above the upper limit: forward whatever the edge", 2500, {{0, 0}, {2, 0}}, 0},
      {"bottom below the lower limit: backward whatever the edge", -2500, {{2, 0}, {0, 0}}, 1},
  };
  for (const Row& row : rows) {
    const u32 object = Owner(0, row.oy, row.points);
    const f32 mid_x = (row.points[0].x + row.points[1].x) / 2;
    const f32 mid_y = row.oy + (row.points[0].y + row.points[1].y) / 2;
    // The query lies half a unit above the middle of the only edge, where the nearest point is on
    // the edge itself and not at an end.
    const OutlineContact& c = Query(object, mid_x, mid_y + 0.5f, Contact(), 1);
    EXPECT_EQ(c.direction, row.direction) << row.what;
    const f32 length = std::hypot(row.points[1].x - row.points[0].x, row.points[1].y - row.points[0].y);
    const f32 fx = (row.points[1].x - row.points[0].x) / length;
    const f32 fy = (row.points[1].y - row.points[0].y) / length;
    const f32 sign = row.direction == 0 ? 1.0f : -1.0f;
    EXPECT_NEAR(f32{c.tangent[0]}, sign * fx, 1e-6) << row.what;
    EXPECT_NEAR(f32{c.tangent[1]}, sign * fy, 1e-6) << row.what;
    // The normal is checked without the sign: it does not turn round when the slide goes backward.
    EXPECT_NEAR(f32{c.normal[0]}, fy, 1e-6) << row.what << ": the normal of the forward direction";
    EXPECT_NEAR(f32{c.normal[1]}, -fx, 1e-6) << row.what;
  }
}

TEST_F(OutlineContactTest, AVerticalEdgeWithoutTheWalkFollowsTheReferenceHeight) {
  const u32 object = Owner(0, 0, {{0, -1}, {0, 1}});  // centre y 0
  struct Row {
    f32 reference;
    u8 direction;
    f32 tangent_y;
  };
  // Both directions of a vertical edge have an x part of 0, which makes the tie. A reference
  // height equal to the centre is not above it, so 0 slides forward like -0.5.
  for (const Row& row : {Row{0.5f, 1, -1.0f}, Row{0.0f, 0, 1.0f}, Row{-0.5f, 0, 1.0f}}) {
    const u32 contact = Contact(row.reference);
    const OutlineContact& c = Query(object, 1, 0, contact, 0);
    EXPECT_EQ(c.direction, row.direction) << "reference height " << row.reference;
    EXPECT_EQ(f32{c.tangent[0]}, 0.0f);
    EXPECT_EQ(f32{c.tangent[1]}, row.tangent_y) << "reference height " << row.reference;
    EXPECT_EQ(f32{c.normal[0]}, 1.0f);
    EXPECT_EQ(f32{c.referenceHeight}, row.reference) << "an input, not written";
  }
}

TEST_F(OutlineContactTest, TiesWalkTheClosedOutlineWrappingAtBothEnds) {
  struct Row {
    const char* what;
    std::vector<Pt> points;  // closed: the last repeats the first
    Pt query;
    f32 reference;  // chosen so that the fallback answers the other way
    u32 start;
    u8 walked;
    u8 fallback;
  };
  const std::vector<Row> rows = {
      // Backward from (0, 1) wraps to (count - 2, 0), a leftward edge, in
      // one step; forward needs two: fewer backward steps slide forward.
      {"backward wrap", {{0, 0}, {0, 1}, {0, 2}, {3, 2}, {3, 0}, {0, 0}}, {-0.5f, 0.8f}, 5.0f, 0, 0, 1},
      // Forward from (count - 2, count - 1) wraps to (count - 1, 1), a
      // rightward edge, in one step; backward needs two.
      {"forward wrap", {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 2}, {0, 0}}, {-0.5f, 1.0f}, 0.0f, 4, 1, 0},
  };
  for (const Row& row : rows) {
    const u32 object = Owner(0, 0, row.points);
    const OutlineContact& walked = Query(object, row.query.x, row.query.y, Contact(row.reference), 1);
    EXPECT_EQ(walked.startIndex, row.start) << row.what;
    EXPECT_EQ(walked.endIndex, row.start + 1) << row.what;
    EXPECT_EQ(walked.direction, row.walked) << row.what;
    // A second record is used here, so the reference to the first result stays valid. The flag is
    // the only difference in input between the two queries.
    const OutlineContact& plain = Query(object, row.query.x, row.query.y, Contact(row.reference), 0);
    EXPECT_EQ(plain.direction, row.fallback) << row.what << " without the walk";
  }
}

TEST_F(OutlineContactTest, WalksOfEqualLengthFallBackToTheReferenceHeight) {
  // A square: both walks meet a test edge after one step.
  const u32 object = Owner(0, 0, {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}});
  // One step forward is the rightward top edge and one step back the leftward bottom edge. Equal
  // counts decide nothing, so the centre at y 1 is compared with 5 and then with 0.
  EXPECT_EQ(Query(object, -0.5f, 1.0f, Contact(5.0f), 1).direction, 1);
  EXPECT_EQ(Query(object, -0.5f, 1.0f, Contact(0.0f), 1).direction, 0);
}

TEST_F(OutlineContactTest, AnOutlineWithoutAnEdgeLeavesTheContactUntouched) {
  for (u32 n : {0u, 1u}) {
    const u32 object = Owner(0, 0, std::vector<Pt>(n, Pt{1, 1}));
    const u32 contact = Contact();
    // A copy of the raw bytes also covers the padding and the kept fields, so a stray write
    // anywhere in the record would show.
    std::vector<u8> before(Translate<u8>(contact), Translate<u8>(contact) + sizeof(OutlineContact));
    Query(object, 0, 0, contact, 1);
    EXPECT_EQ(std::memcmp(before.data(), Translate<u8>(contact), before.size()), 0) << n << " points";
  }
}

TEST_F(OutlineContactTest, DistanceToPointAndItsProbe) {
  t::SceneImageConstants constants;
  constants.kind5CentreX = 10.0f;  // the probe length
  t::WriteSceneConstants(image_, constants);
  // The outline is left open with two edges: edge 1 has no point before it for a chord, and edge 2
  // does.
  const u32 object = Owner(0, 0, {{0, 0}, {0, 2}, {2, 2}});
  const auto probe_at = [this](f32 x, f32 y) {
    const u32 at = Point(x, y);
    return Translate<ScenePoint>(at);
  };

  // Nearest is the first edge: the distance, and the probe unchanged.
  ScenePoint* probe = probe_at(99, 99);
  const ScenePoint near_first{-1, 1};
  EXPECT_EQ(ScenePolygon::DistanceToPoint(&Polygon(object), &near_first, probe), 1.0f);
  EXPECT_EQ(f32{probe->x}, 99.0f);
  EXPECT_EQ(f32{probe->y}, 99.0f);

  // Nearest is edge 2: the probe across the chord from point 0 to point 2
  // runs along (1, -1) through the query and crosses edge 2 at (1.5, 2).
  const ScenePoint above_second{0.5f, 3};
  // The probe is set back to 99 so that a result left over from the previous query cannot pass for
  // a new one.
  probe = probe_at(99, 99);
  EXPECT_EQ(ScenePolygon::DistanceToPoint(&Polygon(object), &above_second, probe), 1.0f);
  EXPECT_NEAR(f32{probe->x}, 1.5f, 1e-5);
  EXPECT_NEAR(f32{probe->y}, 2.0f, 1e-5);

  // A probe too short to reach the outline ends at its far end.
  constants.kind5CentreX = 1.0f;
  t::WriteSceneConstants(image_, constants);
  probe = probe_at(99, 99);
  // With a length of 1, the far end is at y 3 - 0.707 = 2.29, still above the edge at y 2, so
  // there is no crossing.
  ScenePolygon::DistanceToPoint(&Polygon(object), &above_second, probe);
  EXPECT_NEAR(f32{probe->x}, 0.5f + std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(f32{probe->y}, 3.0f - std::sqrt(0.5f), 1e-5);

  // One point: no edge, the bound, and the probe unchanged.
  const u32 lone = Owner(0, 0, {{0, 0}});
  probe = probe_at(99, 99);
  // Without an edge, the search returns its starting distance, the largest float.
  EXPECT_EQ(ScenePolygon::DistanceToPoint(&Polygon(lone), &above_second, probe), std::numeric_limits<f32>::max());
  EXPECT_EQ(f32{probe->x}, 99.0f);
}

TEST_F(OutlineContactTest, TheObjectQueriesOnlyWhileEnabled) {
  const u32 object = Owner(0, 0, {{2, 0}, {0, 0}});
  const u32 contact = Contact();
  // The call goes through the object's class table, as a caller holding only the object would make
  // it. While the flag is 0, the record must keep its end index of 0.
  SceneObject::At(object).extentFlag = 0;
  GuestVirtualCall<void>(object, scene_slot::kSimulate, Point(1, 1), contact, 1u);
  EXPECT_EQ(At(contact).endIndex, 0u);
  SceneObject::At(object).extentFlag = 1;
  GuestVirtualCall<void>(object, scene_slot::kSimulate, Point(1, 1), contact, 1u);
  // An end index of 1 can only come from a query that ran, and the leftward edge gives direction 0
  // in place of the initial 1.
  EXPECT_EQ(At(contact).endIndex, 1u);
  EXPECT_EQ(At(contact).direction, 0);
}

}  // namespace
