// The matrix library against values worked out by hand for row vectors:
// products, the view matrix of a look-at and the perspective projection,
// with the vector unit's alignment and denormal rules.
#include "port/game/render/matrix/matrix_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using Rows = std::vector<std::vector<f32>>;

class MatrixMathTest : public orv::testing::GuestTest {
 protected:
  u32 Matrix(const Rows& rows) {
    const u32 m = image_.Reserve(64, 16);
    Put(m, rows);
    return m;
  }
  static void Put(u32 m, const Rows& rows) {
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        Store<f32>(m + r * 16 + c * 4, rows[r][c]);
      }
    }
  }
  u32 Vector(f32 x, f32 y, f32 z, f32 w = 0.0f) {
    const u32 v = image_.Reserve(16, 16);
    Store<f32>(v, x);
    Store<f32>(v + 4, y);
    Store<f32>(v + 8, z);
    Store<f32>(v + 12, w);
    return v;
  }
  static Rows Read(u32 m) {
    Rows rows(4, std::vector<f32>(4));
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        rows[r][c] = Load<f32>(m + r * 16 + c * 4);
      }
    }
    return rows;
  }
  // v x M for a row vector.
  static std::vector<f32> Apply(const std::vector<f32>& v, const Rows& m) {
    std::vector<f32> out(4, 0.0f);
    for (u32 j = 0; j < 4; ++j) {
      for (u32 k = 0; k < 4; ++k) {
        out[j] += v[k] * m[k][j];
      }
    }
    return out;
  }
  orv::testing::ImageBuilder image_;
};

const Rows kA = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
// Scale x2, x3, x4, then translate by (1, 2, 3): applied after kA.
const Rows kB = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}};
// Row i of kA x kB is (2x + w, 3y + 2w, 4z + 3w, w).
const Rows kAB = {{6, 14, 24, 4}, {18, 34, 52, 8}, {30, 54, 80, 12}, {42, 74, 108, 16}};
const Rows kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

TEST_F(MatrixMathTest, ProductsApplyTheLeftMatrixFirstAndMayWriteOverAnOperand) {
  const u32 a = Matrix(kA), b = Matrix(kB), out = Matrix(kIdentity);
  Matrix4x4Multiply(out, a, b);
  EXPECT_EQ(Read(out), kAB);
  const u32 i = Matrix(kIdentity);
  Matrix4x4Multiply(out, a, i);
  EXPECT_EQ(Read(out), kA) << "the identity on the right";
  Matrix4x4Multiply(out, i, b);
  EXPECT_EQ(Read(out), kB) << "the identity on the left";
  Matrix4x4Multiply(a, a, b);
  EXPECT_EQ(Read(a), kAB) << "out = a";
  Put(a, kA);
  Matrix4x4Multiply(b, a, b);
  EXPECT_EQ(Read(b), kAB) << "out = b";
  // Addresses 8 past a boundary are taken at the boundary below.
  Put(a, kA);
  Put(b, kB);
  Matrix4x4Multiply(out + 8, a + 8, b + 4);
  EXPECT_EQ(Read(out), kAB);
}

TEST_F(MatrixMathTest, DenormalProductsAndOperandsFlushToZero) {
  const u32 a = Matrix({{1e-20f, 0, 0, 0}, {1e-39f, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  const u32 b = Matrix({{1e-20f, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  const u32 out = Matrix(kIdentity);
  Matrix4x4Multiply(out, a, b);
  const Rows r = Read(out);
  EXPECT_EQ(r[0][0], 0.0f) << "1e-40 is a denormal result";
  EXPECT_EQ(r[0][1], 1e-20f);
  EXPECT_EQ(r[1][1], 0.0f) << "1e-39 is a denormal operand";
  EXPECT_EQ(FlushDenormal(-1e-40f), 0.0f);
  EXPECT_TRUE(std::signbit(FlushDenormal(-1e-40f)));
  EXPECT_EQ(FlushDenormal(1.5f), 1.5f);
}

TEST_F(MatrixMathTest, ALookAtDownTheZAxisIsATranslation) {
  const u32 out = Matrix(kA);
  EXPECT_EQ(MatrixLookAt(out, Vector(0, 0, 5, 7), Vector(0, 0, 0, 9), Vector(0, 1, 0)), out);
  const Rows r = Read(out);
  const Rows expected = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -5, 1}};
  for (u32 i = 0; i < 4; ++i) {
    for (u32 j = 0; j < 4; ++j) {
      EXPECT_NEAR(r[i][j], expected[i][j], 4e-7f * 5) << "row " << i << " column " << j;
    }
  }
  EXPECT_EQ(r[0][3], 0.0f);
  EXPECT_EQ(r[3][3], 1.0f) << "the w column is exact";
  EXPECT_TRUE(std::signbit(r[1][0]) || std::signbit(r[0][1]) || std::signbit(r[2][0]))
      << "the negated cross products leave negative zeros";
}

TEST_F(MatrixMathTest, ALookAtMapsTheEyeToTheOriginAndTheTargetDownMinusZ) {
  const u32 out = Matrix(kIdentity);
  MatrixLookAt(out, Vector(3, 4, 5), Vector(1, 2, 4), Vector(0, 1, 0));
  const Rows m = Read(out);
  const std::vector<f32> eye = Apply({3, 4, 5, 1}, m);
  for (u32 j = 0; j < 3; ++j) {
    EXPECT_NEAR(eye[j], 0.0f, 1e-5f) << "eye component " << j;
  }
  // The target lies |eye - target| = 3 in front of the eye.
  const std::vector<f32> target = Apply({1, 2, 4, 1}, m);
  EXPECT_NEAR(target[0], 0.0f, 1e-5f);
  EXPECT_NEAR(target[1], 0.0f, 1e-5f);
  EXPECT_NEAR(target[2], -3.0f, 1e-5f);
  // The axes (columns of the upper 3x3) are orthonormal.
  for (u32 a = 0; a < 3; ++a) {
    for (u32 b = 0; b < 3; ++b) {
      const f32 dot = m[0][a] * m[0][b] + m[1][a] * m[1][b] + m[2][a] * m[2][b];
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-6f) << "axes " << a << " and " << b;
    }
  }
}

TEST_F(MatrixMathTest, ADegenerateLookAtGivesNotANumberButKeepsTheWColumn) {
  const u32 out = Matrix(kIdentity);
  MatrixLookAt(out, Vector(1, 1, 1), Vector(1, 1, 1), Vector(0, 1, 0));
  const Rows m = Read(out);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_TRUE(std::isnan(m[i][0]) && std::isnan(m[i][1]) && std::isnan(m[i][2])) << "row " << i;
    EXPECT_EQ(m[i][3], i == 3 ? 1.0f : 0.0f) << "row " << i;
  }
}

TEST_F(MatrixMathTest, ThePerspectiveMapsNearToZeroAndFarToOne) {
  const f32 quarter_turn = std::numbers::pi_v<f32> / 2;
  const u32 out = Matrix(kA);
  MatrixPerspectiveFov(out, quarter_turn, 1.0f, 1.0f, 101.0f);
  EXPECT_EQ(Read(out), (Rows{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.01f, -1}, {0, 0, -1.01f, 0}}));
  MatrixPerspectiveFov(out, quarter_turn, 16.0f / 9.0f, 1.0f, 101.0f);
  EXPECT_EQ(Read(out)[0][0], 0.5625f);
  EXPECT_EQ(Read(out)[1][1], 1.0f);

  MatrixPerspectiveFov(out, 1.0f, 1.5f, 2.0f, 50.0f);
  const Rows m = Read(out);
  const auto depth = [&](f32 z) {
    const std::vector<f32> clip = Apply({0, 0, z, 1}, m);
    return clip[2] / clip[3];
  };
  EXPECT_NEAR(depth(-2.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(depth(-50.0f), 1.0f, 1e-6f);
  MatrixPerspectiveFov(out, 1.0f, 1.5f, 50.0f, 2.0f);
  EXPECT_NEAR(Apply({0, 0, -2.0f, 1}, Read(out))[2] / 2.0f, 1.0f, 1e-6f) << "swapped planes mirror the range";
}

}  // namespace
