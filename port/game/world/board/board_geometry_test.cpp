#include "port/game/world/board/board_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
    field_ = BoardField::At(image_.Reserve(sizeof(BoardField)));
    BoardField::Init(field_);
    field_->origin = {0.0f, 0.0f, 3.0f, 1.0f};
    field_->farCorner = {24.0f, -20.0f, 3.0f, 1.0f};
    field_->cellWidth = 2.0f;
    field_->cellHeight = -2.0f;
  }
  // The centre of a cell, at height z.
  static GuestVector4 Centre(f32 column, f32 row, f32 z = 0.0f) {
    return {2.0f * column + 1.0f, -2.0f * row - 1.0f, z, 1.0f};
  }
  orv::testing::ImageBuilder image_;
  BoardField* field_ = nullptr;
};

std::string Show(const GuestVector4& v) { return fmt::format("({} {} {} {})", f32{v.x}, f32{v.y}, f32{v.z}, f32{v.w}); }

TEST_F(BoardGeometryTest, ClosestPointKeepsToTheProbeSegment) {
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
  GuestVector4 out{9, 9, 9, 9};
  const GuestVector4 along_x{1, 0, 0, 0};
  EXPECT_EQ(IntersectRayPlane(&out, &o, &along_x, &p, &up), 0u) << "a parallel ray meets nothing";
  EXPECT_EQ(Show(out), "(9 9 9 9)");
  const GuestVector4 d{1, 1, 0, 0};
  EXPECT_EQ(IntersectRayPlane(&out, &o, &d, &p, &up), 1u);
  EXPECT_EQ(Show(out), "(4 5 0 1)");

  const GuestVector4 a{3, 4, 7, 0};
  const GuestVector4 b{0, 0, -7, 0};
  const GuestVector4 v{2, 0, 5, 0};
  EXPECT_EQ(PerpendicularDistanceSquared2D(&a, &v, &b), 16.0f) << "z takes no part";
  const GuestVector4 diagonal{1, 1, 0, 0};
  EXPECT_FLOAT_EQ(PerpendicularDistanceSquared2D(&a, &diagonal, &b), 0.5f);
}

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
  const GuestVector4 start{10.2f, -0.5f, 0, 1};
  const GuestVector4 up_left{-1.0f, 1.0f, 0, 0};
  EXPECT_EQ(BoardField::StepBeamCell(field_, &start, &up_left, &column, &row), 1u);
  EXPECT_EQ(s32{column}, 4);
  EXPECT_EQ(s32{row}, 0);
}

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

TEST_F(BoardGeometryTest, ClipRayEndsOnTheFieldRectangle) {
  struct Row {
    const char* name;
    GuestVector4 point;
    GuestVector4 direction;
    f32 x, y;
  };
  for (const Row& r : {
           Row{"up through the top edge", {5, -10, 3, 1}, {0, 2, 0, 0}, 5, 0},
           Row{"down through the bottom edge", {5, -10, 3, 1}, {0, -3, 0, 0}, 5, -20},
           Row{"left through the left edge", {5, -10, 3, 1}, {-4, 0, 0, 0}, 0, -10},
           Row{"right through the right edge", {5, -10, 3, 1}, {0.5f, 0, 0, 0}, 24, -10},
           Row{"up and left, the side edge first", {2, -10, 3, 1}, {-1, 1, 0, 0}, 0, -8},
           Row{"up and right, the top edge first", {20, -2, 3, 1}, {1, 1, 0, 0}, 22, 0},
       }) {
    GuestVector4 direction = r.direction;
    GuestVector4 out{};
    BoardField::ClipRayToBounds(&out, field_, &r.point, &direction);
    EXPECT_NEAR(f32{out.x}, r.x, 1e-4f) << r.name;
    EXPECT_NEAR(f32{out.y}, r.y, 1e-4f) << r.name;
    const f32 length = std::sqrt(f32{direction.x} * f32{direction.x} + f32{direction.y} * f32{direction.y});
    EXPECT_NEAR(length, 1.0f, 1e-6f) << r.name << ": the direction is normalised in place";
  }
}

TEST_F(BoardGeometryTest, ClipRayThatCrossesNoEdgeAnswersTheProbe) {
  FieldImage().probe = {2.0f, 2.0f, 2.0f, 2.0f};
  const GuestVector4 point{5, -10, 3, 1};
  GuestVector4 direction{0, 4, 0, 0};
  GuestVector4 out{};
  BoardField::ClipRayToBounds(&out, field_, &point, &direction);
  EXPECT_EQ(Show(out), "(5 -8 3 1)");
}

}  // namespace
