#include "port/game/world/scene/scene_polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "port/game/render/draw/debug_draw.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scene_file_builder.h"

namespace {

using orv::testing::ImageBuilder;

struct Pt {
  f32 x;
  f32 y;
};

// The published even-odd test over host arrays, in world coordinates.
bool Pnpoly(const std::vector<f32>& xs, const std::vector<f32>& ys, f32 x, f32 y) {
  bool c = false;
  const size_t n = xs.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    if (((ys[i] > y) != (ys[j] > y)) && (x < (xs[j] - xs[i]) * (y - ys[i]) / (ys[j] - ys[i]) + xs[i])) {
      c = !c;
    }
  }
  return c;
}

namespace t = orv::testing;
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
    t::WriteSceneConstants(image_, {});
  }
  // A scene object at (x, y) with the given outline and kind; its outline is
  // set through the setter, as the loader sets it.
  u32 Owner(f32 x, f32 y, const std::vector<Pt>& points, u32 kind = 0, f32 angle = 0) {
    const u32 object = image_.Reserve(sizeof(SceneObject));
    SceneObject::Construct(object, 0);
    SceneObject& o = SceneObject::At(object);
    o.kind = kind;
    o.x = x;
    o.y = y;
    o.z = 0.0f;
    o.angle = angle;
    ScenePolygon::SetPoints(&o.polygon, object, Points(points), static_cast<u32>(points.size()), 0);
    return object;
  }
  u32 Points(const std::vector<Pt>& points) {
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
      xs.push_back(p.x + ox);
      ys.push_back(p.y + oy);
    }
    const u32 object = Owner(ox, oy, points);
    for (int q = 0; q < 200; ++q) {
      const f32 x = ox + coordinate(random) * 1.2f;
      const f32 y = oy + coordinate(random) * 1.2f;
      const ScenePoint point{x, y};
      const u32 answer = ScenePolygon::ContainsPoint(&Polygon(object), x, y);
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
  const f32 big = std::numeric_limits<f32>::max();
  for (u32 n : {0u, 1u}) {
    const u32 object = Owner(0, 0, std::vector<Pt>(n, Pt{5, 5}));
    EXPECT_EQ(f32{Polygon(object).width}, -big - big) << n << " points";
    EXPECT_EQ(f32{Polygon(object).height}, -big - big) << n << " points";
    EXPECT_EQ(f32{Polygon(object).centreX}, 0.0f) << n << " points";
  }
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
  for (const Row& row :
       {Row{-3, true}, Row{5, true}, Row{0, false}, Row{-2, false}, Row{1.9f, true}, Row{-2.5f, false}}) {
    const u32 object = Owner(0, 0, square, kSceneKindQuarterTurnOffsets, row.v);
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
  ScenePolygon::UpdateBounds(&Polygon(link));
  EXPECT_EQ(f32{Polygon(link).width}, 3.0f) << "each rebuild widens the point extent once";
}

TEST_F(ScenePolygonTest, SetPointsCutsLongOutlinesAndSetPointIgnoresIndicesPastTheArray) {
  orv::testing::ScopedLogCapture log;
  std::vector<Pt> many(200);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i] = {static_cast<f32>(i), 1.0f};
  }
  const u32 object = Owner(0, 0, many);
  EXPECT_EQ(s32{Polygon(object).count}, 128);
  EXPECT_EQ(f32{Polygon(object).points[127].x}, 127.0f);
  EXPECT_EQ(Polygon(object).owner, object) << "the fields after the points are the polygon's own";
  EXPECT_TRUE(log.Contains("200 points given"));

  const ScenePoint far{55.0f, 66.0f};
  ScenePolygon::SetPoint(&Polygon(object), 128, &far);
  ScenePolygon::SetPoint(&Polygon(object), 0xFFFFFFFF, &far);
  EXPECT_EQ(s32{Polygon(object).count}, 128) << "index 128 would be the count word";
  EXPECT_EQ(Polygon(object).owner, object);
  ScenePolygon::SetPoint(&Polygon(object), 3, &far);
  ScenePoint out{0.0f, 0.0f};
  ScenePolygon::GetPoint(&Polygon(object), 3, &out);
  EXPECT_EQ(f32{out.x}, 55.0f);
  EXPECT_EQ(ScenePolygon::GetPointY(&Polygon(object), 3), 66.0f);
  EXPECT_EQ(ScenePolygon::GetPointX(&Polygon(object), 128), 0.0f);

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
  EXPECT_EQ(ScenePolygon::GetEdgeYPlus(&Polygon(object)), 23.0f);
  ScenePoint centre{0.0f, 0.0f};
  ScenePolygon::GetCentre(&Polygon(object), &centre);
  EXPECT_EQ(f32{centre.x}, 11.0f);
  EXPECT_EQ(f32{centre.y}, 21.5f);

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
  constants.parallel = 0.5f;
  t::WriteSceneConstants(image_, constants);
  ASSERT_EQ(ScenePolygon::IntersectSegment(&Polygon(object), &a, &b, &out), 1u);
  EXPECT_EQ(f32{out.x}, 5.0f) << "the edge point at the parameter, in the world";
  EXPECT_EQ(f32{out.y}, 1.0f);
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
  const u32 object = Owner(10, 0, {{0, 0}, {2, 0}, {2, 2}, {0, 0}});
  SceneObject::At(object).z = 3.0f;
  ScenePolygon::DebugDraw(&Polygon(object), 0xFF123456);
  DebugLineQueue& lines = DebugDraw::Lines();
  ASSERT_EQ(lines.count, 3u) << "count - 1 edges";
  EXPECT_EQ(f32{lines.lines[0].start[0]}, 10.0f);
  EXPECT_EQ(f32{lines.lines[0].end[0]}, 12.0f);
  EXPECT_EQ(f32{lines.lines[0].start[2]}, 3.0f);
  EXPECT_EQ(lines.lines[2].endColor, 0xFF123456u);

  DebugDrawBoundsSwitch() = 1;
  ScenePolygon::DebugDraw(&Polygon(object), 0xFF123456);
  ASSERT_EQ(lines.count, 3u + 3u + 4u);
  EXPECT_EQ(lines.lines[6].startColor, 0xFF00FF00u);
  EXPECT_EQ(f32{lines.lines[6].start[0]}, 10.0f) << "cx - hx";
  EXPECT_EQ(f32{lines.lines[6].end[1]}, 2.0f) << "cy + hy";

  SceneObject::At(object).group = object;
  ScenePolygon::DebugDraw(&Polygon(object), 0xFF123456);
  EXPECT_EQ(lines.count, 13u) << "a member of a group draws no bounds";

  Polygon(object).owner = 0;
  ScenePolygon::DebugDraw(&Polygon(object), 0xFF123456);
  EXPECT_EQ(lines.count, 13u) << "without an owner nothing is drawn";
}

TEST_F(ScenePolygonTest, AnOwnerlessOutlineSitsAtTheOrigin) {
  const u32 object = Owner(50, 50, {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}});
  Polygon(object).owner = 0;
  EXPECT_EQ(ScenePolygon::ContainsPoint(&Polygon(object), 2, 2), 1u);
  EXPECT_EQ(ScenePolygon::ContainsPoint(&Polygon(object), 52, 52), 0u);
}

}  // namespace
