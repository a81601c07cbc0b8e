/*
 * Checks the beam geometry on a small field in guest memory: nearest points, ray and plane
 * meetings, cell tests, the step from cell to cell, and clipping to the field's rectangle. The
 * fixture sets the field up before each test. Tests pass it on through field_, and two of them
 * first write their own probe into the constants behind FieldImage(). The cell step is also run in
 * two forms side by side, in order and in lanes, which must give the same answer and leave the
 * same cell words.
 */
#include "port/game/world/board/board_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "port/game/world/board/board_field.h"
#include "port/game/world/board/field_constants.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

// A 12 x 10 field of 2 x 2 cells from (0, 0) to (24, -20).
class BoardGeometryTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The field lives in memory reserved from image_, so field_ is a plain pointer that owns
    // nothing. The column and row counts stay as Init leaves them; only the origin, far corner and
    // cell size are written here.
    field_ = BoardField::At(image_.Reserve(sizeof(BoardField)));
    BoardField::Init(field_);
    field_->origin = {0.0f, 0.0f, 3.0f, 1.0f};
    field_->farCorner = {24.0f, -20.0f, 3.0f, 1.0f};
    field_->cellWidth = 2.0f;
    // Negative because row numbers grow as y falls: row r runs from y = -2r down to -2r - 2.
    // PointInCell takes the row's own edge as the upper one, so it relies on this sign.
    field_->cellHeight = -2.0f;
  }
  // The centre of a cell, at height z.
  static GuestVector4 Centre(f32 column, f32 row, f32 z = 0.0f) {
    // Centre(5, 5) is (11, -11).
    return {2.0f * column + 1.0f, -2.0f * row - 1.0f, z, 1.0f};
  }
  orv::testing::ImageBuilder image_;
  BoardField* field_ = nullptr;
};

// Comparing text checks all four lanes in one expectation and prints both vectors on failure. It
// also lets a NaN match a NaN and tells -0 from 0, which a float comparison would not.
std::string Show(const GuestVector4& v) { return fmt::format("({} {} {} {})", f32{v.x}, f32{v.y}, f32{v.z}, f32{v.w}); }

TEST_F(BoardGeometryTest, ClosestPointKeepsToTheProbeSegment) {
  // With d = (1, 0, 0) the span is (8, 0, 0) and its square 64. For p = (4, 9) the parameter is 3
  // * 8 / 64 = 0.375, giving x = 0.375 * 8 + 1 = 4. For x = 30 it is 3.625, held to 1, and for x =
  // -5 it is -0.75, which gives the start.
  FieldImage().probe = {8.0f, 8.0f, 8.0f, 8.0f};
  const GuestVector4 a{1, 1, 0, 1};
  const GuestVector4 d{1, 0, 0, 0};  // the segment runs from x = 1 to x = 9
  struct Row {
    const char* name;
    GuestVector4 p;
    GuestVector4 expected;
  };
  for (const Row& r :
       {Row{"behind the start", {-5, 7, 0, 1}, {1, 1, 0, 1}}, Row{"beyond the end", {30, -2, 0, 1}, {9, 1, 0, 1}},
        Row{"beside the middle", {4, 9, 0, 1}, {4, 1, 0, 1}}, Row{"not a number", {kNaN, 0, 0, 1}, {1, 1, 0, 1}}}) {
    GuestVector4 out{};
    ClosestPointOnSegment(&out, &a, &d, &r.p);
    EXPECT_EQ(Show(out), Show(r.expected)) << r.name;
  }
}

TEST_F(BoardGeometryTest, RayPlaneIntersectionAndPerpendicularDistance) {
  const GuestVector4 o{1, 2, 0, 1};
  const GuestVector4 p{0, 5, 0, 1};
  const GuestVector4 up{0, -1, 0, 0};
  // Filled with nines so that a write on the parallel path would show.
  GuestVector4 out{9, 9, 9, 9};
  const GuestVector4 along_x{1, 0, 0, 0};
  EXPECT_EQ(IntersectRayPlane(&out, &o, &along_x, &p, &up), 0u) << "a parallel ray meets nothing";
  EXPECT_EQ(Show(out), "(9 9 9 9)");
  // The origin less p, dotted with the normal, is (-3) * (-1) = 3, and d dotted with the normal is
  // -1. The ray therefore meets y = 5 at t = 3, at (1 + 3, 2 + 3).
  const GuestVector4 d{1, 1, 0, 0};
  EXPECT_EQ(IntersectRayPlane(&out, &o, &d, &p, &up), 1u);
  EXPECT_EQ(Show(out), "(4 5 0 1)");

  // From b to a is (3, 4), with square 25. Along v = (2, 0) the dot product is 6, so 36 / 4 = 9
  // comes off and 16 is left.
  const GuestVector4 a{3, 4, 7, 0};
  const GuestVector4 b{0, 0, -7, 0};
  const GuestVector4 v{2, 0, 5, 0};
  EXPECT_EQ(PerpendicularDistanceSquared2D(&a, &v, &b), 16.0f) << "z takes no part";
  // Here the dot product is 7, so 25 - 49 / 2 = 0.5.
  const GuestVector4 diagonal{1, 1, 0, 0};
  EXPECT_FLOAT_EQ(PerpendicularDistanceSquared2D(&a, &diagonal, &b), 0.5f);
}

// PointInCell rejects only on strict comparisons of truncated coordinates, so a point on a shared
// edge belongs to both cells. A NaN converts to the most negative integer and fails the left or
// the lower edge; 1e12 becomes the largest integer and fails the right edge.
TEST_F(BoardGeometryTest, PointInCellCountsEdgesAsInsideAndRejectsNaN) {
  struct Row {
    const char* name;
    f32 x, y;
    s32 column, row;
    u8 inside;
  };
  for (const Row& r : {
           Row{"centre of the first cell", 1, -1, 0, 0, 1},
           Row{"centre of the last cell", 23, -19, 11, 9, 1},
           Row{"edge between columns, left cell", 2, -1, 0, 0, 1},
           Row{"edge between columns, right cell", 2, -1, 1, 0, 1},
           Row{"edge between rows, upper cell", 1, -2, 0, 0, 1},
           Row{"edge between rows, lower cell", 1, -2, 0, 1, 1},
           Row{"shared corner", 2, -2, 1, 1, 1},
           Row{"left of the cell", 1.99f, -3, 1, 1, 0},
           Row{"above the cell", 3, -1.99f, 1, 1, 0},
           Row{"right of the cell", 4.01f, -3, 1, 1, 0},
           Row{"below the cell", 3, -4.01f, 1, 1, 0},
           Row{"x not a number", kNaN, -1, 0, 0, 0},
           Row{"y not a number", 1, kNaN, 0, 0, 0},
           Row{"far outside saturates", 1e12f, -1, 11, 0, 0},
       }) {
    const GuestVector4 p{r.x, r.y, 0, 1};
    EXPECT_EQ(BoardField::IsPointInCell(field_, &p, r.column, r.row), r.inside) << r.name;
  }
}

TEST_F(BoardGeometryTest, BeamCellTestRejectsCellsOffTheField) {
  // The start is (11, -11) and the beam runs up x = 11. Cell (5, 6) lies behind, so its nearest
  // point is the start itself, outside that cell. For (6, 4) the nearest point is (11, -9), left
  // of the cell's edge at x = 12. Cell (5, -1) is on the beam's line but is refused by the bounds
  // check.
  const GuestVector4 start = Centre(5, 5, 40.0f);
  const GuestVector4 up{0, 1, 0, 0};
  struct Row {
    s32 column, row;
    u8 hit;
  };
  for (const Row& r : {Row{5, 4, 1}, Row{5, 0, 1}, Row{5, 6, 0}, Row{6, 4, 0}, Row{-1, 4, 0}, Row{5, -1, 0},
                       Row{12, 4, 0}, Row{5, 10, 0}}) {
    EXPECT_EQ(BoardField::TestBeamCell(field_, &start, &up, r.column, r.row), r.hit)
        << "cell (" << r.column << ", " << r.row << ")";
  }
}

// The candidates are the row neighbour, the column neighbour, then the diagonal. For (1, 1) from
// (11, -11), the point nearest the centre of (5, 4) is (12, -10), that cell's corner, which counts
// as inside. With y at 0.9 it is about (11.99, -10.11), just below row 4, so the step goes on to
// (6, 5).
TEST_F(BoardGeometryTest, StepBeamCellTriesTheCandidatesInOrder) {
  struct Row {
    const char* name;
    GuestVector4 direction;
    s32 column, row;  // the cell entered from (5, 5)
  };
  for (const Row& r : {
           Row{"straight up takes the row above first", {0, 1, 0, 0}, 5, 4},
           Row{"straight down", {0, -1, 0, 0}, 5, 6},
           Row{"right along the row", {1, 0, 0, 0}, 6, 5},
           Row{"left along the row", {-1, 0, 0, 0}, 4, 5},
           Row{"through the corner: the row above before the column", {1, 1, 0, 0}, 5, 4},
           Row{"flat of the corner: the column before the diagonal", {1, 0.9f, 0, 0}, 6, 5},
           Row{"down and left of the corner", {-1, -0.9f, 0, 0}, 4, 5},
       }) {
    be<s32> column = 5;
    be<s32> row = 5;
    const GuestVector4 start = Centre(5, 5);
    EXPECT_EQ(BoardField::StepBeamCell(field_, &start, &r.direction, &column, &row), 1u) << r.name;
    EXPECT_EQ(s32{column}, r.column) << r.name;
    EXPECT_EQ(s32{row}, r.row) << r.name;
  }
  // Up and left from the top row: the row above is off the field, so the
  // column to the left is next.
  be<s32> column = 5;
  be<s32> row = 0;
  // For cell (4, 0) with centre (9, -1), the nearest point is (9.85, -0.15), inside columns x 8 to
  // 10 and the top row.
  const GuestVector4 start{10.2f, -0.5f, 0, 1};
  const GuestVector4 up_left{-1.0f, 1.0f, 0, 0};
  EXPECT_EQ(BoardField::StepBeamCell(field_, &start, &up_left, &column, &row), 1u);
  EXPECT_EQ(s32{column}, 4);
  EXPECT_EQ(s32{row}, 0);
}

// From (0, 0) going up and left, and from (11, 9) going down and right, all three candidates are
// off the field. The step then returns 0 and must not write either cell word.
TEST_F(BoardGeometryTest, StepBeamCellKeepsTheCellWhenNoNeighbourIsEntered) {
  be<s32> column = 0;
  be<s32> row = 0;
  const GuestVector4 start = Centre(0, 0);
  const GuestVector4 up_left{-1, 1, 0, 0};
  EXPECT_EQ(BoardField::StepBeamCell(field_, &start, &up_left, &column, &row), 0u);
  EXPECT_EQ(s32{column}, 0);
  EXPECT_EQ(s32{row}, 0);
  column = 11;
  row = 9;
  const GuestVector4 corner = Centre(11, 9);
  const GuestVector4 down_right{1, -1, 0, 0};
  EXPECT_EQ(BoardField::StepBeamCell(field_, &corner, &down_right, &column, &row), 0u);
  EXPECT_EQ(s32{column}, 11);
  EXPECT_EQ(s32{row}, 9);
}

// The cell step's two forms over one table: every answer and both cell
// words the same, at the field's edges, for cells far off it or wrapping,
// degenerate and not-a-number directions and starts, scales that saturate
// the fixed-point coordinates, and random steps over skewed fields.
TEST_F(BoardGeometryTest, StepBeamCellLanesAnswerAsTheTestsInOrder) {
  // The lane form uses fused instructions that such a processor cannot run. In a build without
  // lanes it only calls the in-order form, so comparing the two would prove nothing.
  if (!BoardField::BeamCellLanesAvailable()) {
    GTEST_SKIP() << "the processor has no fused multiply-add";
  }
  constexpr f32 kInf = std::numeric_limits<f32>::infinity();
  constexpr s32 kMax = std::numeric_limits<s32>::max();
  constexpr s32 kMin = std::numeric_limits<s32>::min();
  struct Field {
    GuestVector4 origin;
    f32 width, height;
    s32 columns, rows;
  };
  // The third field has a positive cell height, so a point can pass its row test only where both
  // row edges convert to the same integer. The fourth has no columns, so the bounds check refuses
  // every cell.
  const std::array<Field, 4> fields{{
      {{0.0f, 0.0f, 3.0f, 1.0f}, 2.0f, -2.0f, 12, 10},
      {{-3.1f, 2.2f, 0.5f, 1.0f}, 1.3f, -0.7f, 7, 9},
      {{1e-40f, -0.0f, -2.0f, 0.0f}, 0.1f, 0.3f, 5, 5},
      {{0.0f, 0.0f, 0.0f, 1.0f}, 2.0f, -2.0f, 0, 3},
  }};
  // Each entry is threshold, probe, centre offset, zero and scale. All threshold lanes must lie
  // below a component, so in the second entry the 0.1 lane decides. A scale of 1e12 saturates
  // coordinates from about 0.00215 up. A probe lane of 2e30 can overflow the squared span to
  // infinity, which makes the reciprocal NaN and the nearest point the start.
  const std::array<BoardField::BeamStepValues, 4> values{{
      {{0, 0, 0, 0}, {1000, 1000, 1000, 1000}, 0.5f, 0.0f, 1000.0f},
      {{0.1f, -0.2f, 0.0f, 0.05f}, {1.5f, 0.25f, 3.0f, 1.0f}, 0.5f, 0.0f, 10.0f},
      {{0, 0, 0, 0}, {1000, 1000, 1000, 1000}, 0.5f, -0.0f, 1e12f},
      {{0, 0, 0, 0}, {1e-3f, 2e30f, 1.0f, 1.0f}, 0.25f, 1.0f, 1000.0f},
  }};
  // The zero direction gives a span of zero, so the reciprocal and the parameter become NaN and
  // both forms must fall back to the start.
  const std::array<GuestVector4, 10> directions{{{0, 1, 0, 0},
                                                 {0, -1, 0, 0},
                                                 {1, 0, 0, 0},
                                                 {-1, 0.9f, 0, 0},
                                                 {0.7f, -0.7f, 0.1f, 0},
                                                 {0, 0, 0, 0},
                                                 {kNaN, 1, 0, 0},
                                                 {kInf, -kInf, 0, 0},
                                                 {1e-30f, 1e-30f, 0, 0},
                                                 {-0.0f, -1e-40f, 1, 0}}};
  const std::array<GuestVector4, 8> starts{{{1, -1, 0, 1},
                                            {2, -2, 0, 1},
                                            {10.2f, -0.5f, 7, 1},
                                            {23.999f, -19.999f, 0, 1},
                                            {kNaN, -3, 0, 1},
                                            {kInf, 0, 0, 1},
                                            {1e30f, -1e30f, 0, 1},
                                            {-0.0f, 1e-40f, 0, 1}}};
  // The extreme cells make the neighbour sums wrap: column kMax plus 1 becomes kMin, which the
  // bounds check then refuses.
  const std::array<std::array<s32, 2>, 9> cells{
      {{5, 5}, {0, 0}, {11, 9}, {-1, 3}, {12, 9}, {kMax, 0}, {kMin, kMax}, {0, kMin}, {3, -2}}};
  std::array<u32, 4> outcomes{};  // misses, then hits by candidate
  // A failed ASSERT leaves only this lambda, so the loops carry on with the next case and the
  // failed one is not counted.
  auto check = [&](const BoardField::BeamStepValues& v, const GuestVector4& start, const GuestVector4& direction, s32 c,
                   s32 r, const std::string& name) {
    // Each form gets its own copy of the cell because it writes the result in place.
    be<s32> c0 = c, r0 = r, c1 = c, r1 = r;
    const u32 general = BoardField::StepBeamCellInOrder(field_, &start, &direction, &c0, &r0, v);
    const u32 lanes = BoardField::StepBeamCellLanes(field_, &start, &direction, &c1, &r1, v);
    ASSERT_EQ(lanes, general) << name;
    ASSERT_EQ(s32{c1}, s32{c0}) << name;
    ASSERT_EQ(s32{r1}, s32{r0}) << name;
    // Each candidate changes a different set of words, so the words name the winner: from (5, 5),
    // cell (5, 4) counts as 1, (6, 5) as 2 and (6, 4) as 3.
    ++outcomes[general == 0 ? 0 : s32{c0} == c ? 1 : s32{r0} == r ? 2 : 3];
  };
  for (const Field& f : fields) {
    // farCorner keeps the fixture's value, since the cell step never reads it.
    field_->origin = f.origin;
    field_->cellWidth = f.width;
    field_->cellHeight = f.height;
    field_->columns = f.columns;
    field_->rows = f.rows;
    for (u32 vi = 0; vi < values.size(); ++vi) {
      for (const GuestVector4& start : starts) {
        for (const GuestVector4& direction : directions) {
          for (const auto& [c, r] : cells) {
            check(values[vi], start, direction, c, r,
                  fmt::format("values {} start {} direction {} cell ({}, {})", vi, Show(start), Show(direction), c, r));
          }
        }
      }
    }
    // Random steps from the cells around the start's own.
    std::mt19937 random(7);
    // The generator starts from the same seed for each field, so a failing step can be found again
    // by its index.
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
    for (u32 i = 0; i < 4000; ++i) {
      // The factor runs from 0 to 1.1, so some starts lie past the far edge: up to x = 26.4 on the
      // first field, 24 wide.
      const f32 x = f32{f.origin.x} + (unit(random) + 1.0f) * 0.55f * f.width * static_cast<f32>(f.columns);
      const f32 y = f32{f.origin.y} + (unit(random) + 1.0f) * 0.55f * f.height * static_cast<f32>(f.rows);
      const GuestVector4 start{x, y, unit(random), 1.0f};
      const GuestVector4 direction{unit(random), unit(random), unit(random) * 0.1f, 0.0f};
      // The remainder less 1 is -1, 0 or 1, so the step begins in the start's own cell or one
      // beside it.
      const s32 c = static_cast<s32>((x - f32{f.origin.x}) / f.width) + static_cast<s32>(random() % 3) - 1;
      const s32 r = static_cast<s32>((y - f32{f.origin.y}) / f.height) + static_cast<s32>(random() % 3) - 1;
      check(values[i % 2], start, direction, c, r, fmt::format("random step {}", i));
    }
  }
  // A segment that passes a cell's corner within a rounding step: the
  // fused step of the centre's column decides whether the cell is entered.
  field_->origin = {0.0f, 0.0f, 0.0f, 1.0f};
  field_->cellWidth = 0x1.50d432p-4f;
  field_->cellHeight = -0x1.0f523cp-4f;
  field_->columns = 10;
  field_->rows = 10;
  // At a scale of 2^27, floats of this size (near 0.33) become whole numbers 4 apart. Truncation
  // then drops nothing, and a difference of one rounding step still shows.
  const BoardField::BeamStepValues fine{{0, 0, 0, 0}, {1000, 1000, 1000, 1000}, 0.5f, 0.0f, 0x1p27f};
  const GuestVector4 corner_start{0x1.dd45c8p-2f, -0x1.37a6ecp-2f, 0.0f, 1.0f};
  const GuestVector4 corner_direction{0x1.b23ed8p-2f, -0x1.c96e58p-3f, 0.0f, 0.0f};
  be<s32> corner_column = 6;
  be<s32> corner_row = 3;
  // The direction points down, so (6, 4) is the first candidate. Its nearest point and its lower
  // edge both lie near y = -0.331. Pinning the in-order answer first means the check below
  // compares the lanes with a known result.
  EXPECT_EQ(
      BoardField::StepBeamCellInOrder(field_, &corner_start, &corner_direction, &corner_column, &corner_row, fine), 1u);
  EXPECT_EQ(s32{corner_column}, 6);
  EXPECT_EQ(s32{corner_row}, 4);
  check(fine, corner_start, corner_direction, 6, 3, "the corner within a rounding step");

  // The table reaches misses and every candidate.
  for (u32 i = 0; i < outcomes.size(); ++i) {
    // Without this, a table that only ever missed would still pass, with the candidate order
    // untested.
    EXPECT_GT(outcomes[i], 20u) << "outcome " << i;
  }
}

TEST_F(BoardGeometryTest, ClipRayEndsOnTheFieldRectangle) {
  struct Row {
    const char* name;
    GuestVector4 point;
    GuestVector4 direction;
    f32 x, y;
  };
  // ClipRayToBounds settles the top or bottom edge first, then tests the sides on that result.
  // From (2, -10) going up and left, the top edge gives (-8, 0), which is past the left edge, so
  // the ray is met again there at (0, -8). From (20, -2) the top edge gives (22, 0), within the
  // sides, and that stands.
  for (const Row& r : {
           Row{"up through the top edge", {5, -10, 3, 1}, {0, 2, 0, 0}, 5, 0},
           Row{"down through the bottom edge", {5, -10, 3, 1}, {0, -3, 0, 0}, 5, -20},
           Row{"left through the left edge", {5, -10, 3, 1}, {-4, 0, 0, 0}, 0, -10},
           Row{"right through the right edge", {5, -10, 3, 1}, {0.5f, 0, 0, 0}, 24, -10},
           Row{"up and left, the side edge first", {2, -10, 3, 1}, {-1, 1, 0, 0}, 0, -8},
           Row{"up and right, the top edge first", {20, -2, 3, 1}, {1, 1, 0, 0}, 22, 0},
       }) {
    // A copy, because the call writes the normalised direction back through the pointer.
    GuestVector4 direction = r.direction;
    GuestVector4 out{};
    BoardField::ClipRayToBounds(&out, field_, &r.point, &direction);
    EXPECT_NEAR(f32{out.x}, r.x, 1e-4f) << r.name;
    EXPECT_NEAR(f32{out.y}, r.y, 1e-4f) << r.name;
    const f32 length = std::sqrt(f32{direction.x} * f32{direction.x} + f32{direction.y} * f32{direction.y});
    EXPECT_NEAR(length, 1.0f, 1e-6f) << r.name << ": the direction is normalised in place";
  }
}

// The direction (0, 4) is normalised to (0, 1) before the probe stretches it, so the end is -10 +
// 2 = -8. Stretching the raw direction would give -2. No edge is crossed, and these numbers are
// exact in floats, so the text can be compared.
TEST_F(BoardGeometryTest, ClipRayThatCrossesNoEdgeAnswersTheProbe) {
  FieldImage().probe = {2.0f, 2.0f, 2.0f, 2.0f};
  const GuestVector4 point{5, -10, 3, 1};
  GuestVector4 direction{0, 4, 0, 0};
  GuestVector4 out{};
  BoardField::ClipRayToBounds(&out, field_, &point, &direction);
  EXPECT_EQ(Show(out), "(5 -8 3 1)");
}

}  // namespace
