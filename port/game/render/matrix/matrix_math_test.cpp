// The matrix library against values worked out by hand for row vectors:
// products, the view matrix of a look-at and the perspective projection,
// with the vector unit's alignment and denormal rules.
#include "port/game/render/matrix/matrix_math.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <string>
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

// The four-lane product against the element-by-element one, bit for bit,
// on operands that reach every rule: denormal operands and results of
// either sign, overflow, infinities and not-a-number, addresses off a
// boundary, a result over an operand, and a matrix across the start of the
// shifted high range.
struct ProductCase {
  const char* name;
  Rows a;
  Rows b;
  u32 aOffset = 0, bOffset = 0, outOffset = 0;  // bytes past the boundary
  int alias = 0;                                // 1: out = a, 2: out = b
  u32 place = 0;                                // a guest address for all three, else the image
};

u32 Bits(f32 v) { return std::bit_cast<u32>(v); }

TEST_F(MatrixMathTest, TheRowProductAgreesWithTheElementProductBitForBit) {
  const f32 inf = std::numeric_limits<f32>::infinity();
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 max = std::numeric_limits<f32>::max();
  const Rows rotation = {
      {0.70710678f, 0.70710678f, 0, 0}, {-0.70710678f, 0.70710678f, 0, 0}, {0, 0, 1, 0}, {3.5f, -2.25f, 0.125f, 1}};
  const ProductCase cases[] = {
      {"whole numbers", kA, kB},
      {"a rotation with a translation, twice", rotation, rotation},
      {"thirds and sevenths round in the sum order",
       {{1 / 3.0f, 1 / 7.0f, -2 / 3.0f, 1e7f}, {0.1f, 0.2f, 0.3f, 0.4f}, {1e-7f, 1e7f, -1e7f, 1}, {5, 6, 7, 8}},
       {{0.3f, -0.7f, 1 / 9.0f, 1e-3f}, {1e3f, 1e-3f, 3, -1}, {2, 2, 2, 2}, {-1e7f, 1, 1e7f, 0.5f}}},
      // Against a large factor a kept denormal would give a normal product.
      {"denormal operands of either sign",
       {{1e-39f, -1e-39f, 0, 0}, {0, 1, -1e-40f, 2}, {1, 1, 1, 1}, {0, 1e10f, 0, 0}},
       {{1e10f, 2, 3, 4}, {-1e-39f, 5e10f, 6, 7}, {8, 9, 1e-41f, 10}, {11, 12, 13, 14}}},
      // Row 0 sums negative denormal products (a zero of either sign),
      // row 1 two normals whose difference is denormal.
      {"denormal products and sums",
       {{1e-20f, -1e-20f, -1e-20f, -1e-20f}, {1, -1, 0, 0}, {1e-30f, 0, 0, 0}, {0, 0, 0, 0}},
       {{1e-20f, -1e-20f, 1, 1.5e-38f}, {1e-20f, 1e-20f, 0, 1.2e-38f}, {1e-20f, 1e-19f, 0, 0}, {1e-20f, 0, 0, 0}}},
      // No operand below 1e-20, yet every product of two is denormal.
      {"denormal products of small normal operands",
       {{-1e-20f, 0, 0, 0}, {1e-20f, 1e-20f, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}},
       {{1e-20f, 2e-20f, 1, 0}, {1e-20f, -1e-20f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      {"negative zeros",
       {{-0.0f, 0, -0.0f, 1}, {-1, -0.0f, 0, 0}, {0, 0, 0, 0}, {-0.0f, -0.0f, -0.0f, -0.0f}},
       {{0, -0.0f, 1, -1}, {-0.0f, -0.0f, -0.0f, -0.0f}, {1, 1, 1, 1}, {0, 0, 0, 0}}},
      {"overflow to infinity",
       {{max, max, 0, 0}, {-max, 2, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}},
       {{2, 1, 0, 0}, {max, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      {"infinity times zero", {{inf, 0, 0, 0}, {-inf, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}, kIdentity},
      {"a not-a-number operand", {{nan, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}}, kB},
      {"addresses off their boundaries", kA, kB, 8, 4, 12},
      {"the result over the left operand", rotation, kB, 0, 0, 0, 1},
      {"the result over the right operand", kB, rotation, 0, 0, 0, 2},
      {"across the start of the high range", kA, rotation, 0, 0, 0, 0, 0xDFFFFFE0u},
  };
  for (const ProductCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rows results[2];
    for (u32 form = 0; form < 2; ++form) {
      u32 a, b, out;
      if (c.place != 0) {
        a = c.place;
        b = c.place + 64;
        out = c.place + 128;
        Put(a, c.a);
        Put(b, c.b);
        Put(out, kIdentity);
      } else {
        a = Matrix(c.a);
        b = Matrix(c.b);
        out = Matrix(kIdentity);
      }
      const u32 result = c.alias == 1 ? a : c.alias == 2 ? b : out;
      const u32 target = c.alias == 1 ? a + c.aOffset : c.alias == 2 ? b + c.bOffset : out + c.outOffset;
      if (form == 0) {
        Matrix4x4Multiply(target, a + c.aOffset, b + c.bOffset);
      } else {
        Matrix4x4MultiplyByElements(target, a + c.aOffset, b + c.bOffset);
      }
      results[form] = Read(result);
    }
    for (u32 r = 0; r < 4; ++r) {
      for (u32 col = 0; col < 4; ++col) {
        EXPECT_EQ(Bits(results[0][r][col]), Bits(results[1][r][col])) << "element " << r << ", " << col;
      }
    }
  }
  // The hand-worked product itself, so that the two cannot agree on a
  // wrong answer.
  const u32 a = Matrix(kA), b = Matrix(kB), out = Matrix(kIdentity);
  Matrix4x4MultiplyByElements(out, a, b);
  EXPECT_EQ(Read(out), kAB);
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

TEST_F(MatrixMathTest, TheInverseMatchesADoublePrecisionInverseAndMayWriteOverItsInput) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<f32> unit(-2.0f, 2.0f);
  for (int n = 0; n < 50; ++n) {
    Rows rows(4, std::vector<f32>(4));
    glm::dmat4 g;
    for (u32 r = 0; r < 4; ++r) {
      for (u32 k = 0; k < 4; ++k) {
        rows[r][k] = unit(rng) + (r == k ? 3.0f : 0.0f);  // well away from singular
        g[k][r] = rows[r][k];                             // glm's column k, row r
      }
    }
    const u32 m = Matrix(rows);
    const u32 out = image_.Reserve(64, 16);
    Matrix4x4Inverse(out, m);
    const glm::dmat4 inverse = glm::inverse(g);
    const Rows got = Read(out);
    // Single precision loses about the condition number's worth of digits:
    // the bound grows with the inverse's largest element.
    f64 largest = 0;
    for (u32 r = 0; r < 4; ++r)
      for (u32 k = 0; k < 4; ++k) largest = std::max(largest, std::fabs(inverse[k][r]));
    for (u32 r = 0; r < 4; ++r) {
      for (u32 k = 0; k < 4; ++k) {
        EXPECT_NEAR(got[r][k], inverse[k][r], 1e-5 * largest * largest) << n << ": " << r << "," << k;
      }
    }
    Matrix4x4Inverse(m, m);
    EXPECT_EQ(Read(m), got) << "in place";
  }
  // A singular matrix is not caught: its inverse is not finite.
  const u32 singular = Matrix(kA);
  const u32 out = image_.Reserve(64, 16);
  Matrix4x4Inverse(out, singular);
  EXPECT_FALSE(std::isfinite(Read(out)[0][0]));
}

// The distance in units of the last place of `scale`'s binade, so that an
// entry that cancels to near zero is held to its operands' precision.
f64 UlpsOf(f64 got, f64 want, f64 scale) {
  const f64 ulp = std::ldexp(1.0, std::ilogb(std::max(scale, 1e-30)) - 23);
  return std::fabs(got - want) / ulp;
}

TEST_F(MatrixMathTest, ALookAtAgreesWithADoublePrecisionLookAt) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<f32> coord(-50.0f, 50.0f);
  f64 worst_axis = 0, worst_translation = 0;
  for (int n = 0; n < 200; ++n) {
    const f32 e[3] = {coord(rng), coord(rng), coord(rng)};
    const f32 t[3] = {coord(rng), coord(rng), coord(rng)};
    const f32 u[3] = {coord(rng), coord(rng), coord(rng)};
    const u32 out = Matrix(kA);
    MatrixLookAt(out, Vector(e[0], e[1], e[2], coord(rng)), Vector(t[0], t[1], t[2], coord(rng)),
                 Vector(u[0], u[1], u[2], coord(rng)));
    const glm::dvec3 de(e[0], e[1], e[2]), dt(t[0], t[1], t[2]), du(u[0], u[1], u[2]);
    // glm's column c, row r is our row c, column r: its column vectors are
    // our row vectors.
    const glm::dmat4 g = glm::lookAtRH(de, dt, du);
    const Rows got = Read(out);
    const f64 reach = std::max({std::fabs(de.x), std::fabs(de.y), std::fabs(de.z)});
    for (u32 r = 0; r < 4; ++r) {
      EXPECT_EQ(got[r][3], r == 3 ? 1.0f : 0.0f) << n << ": the w column is exact";
      for (u32 c = 0; c < 3; ++c) {
        const f64 ulps = UlpsOf(got[r][c], g[r][c], r == 3 ? reach : 1.0);
        (r == 3 ? worst_translation : worst_axis) = std::max(r == 3 ? worst_translation : worst_axis, ulps);
      }
    }
  }
  // Single precision throughout: the refined reciprocal square root leaves
  // unit lengths a unit or two in the last place short, the cross products
  // cancel, and the eye's dot products add three rounded terms.
  EXPECT_LE(worst_axis, 2.0);
  EXPECT_LE(worst_translation, 4.0);
}

// The plain loop the stream transform is held to: each output word the dot
// product with one column, summed from x to w.
std::vector<f32> PlainTransform(const std::vector<f32>& v, const Rows& m) {
  std::vector<f32> out(4);
  for (u32 j = 0; j < 4; ++j) {
    f32 sum = v[0] * m[0][j];
    for (u32 c = 1; c < 4; ++c) sum = sum + v[c] * m[c][j];
    out[j] = sum;
  }
  return out;
}

TEST_F(MatrixMathTest, TheStreamTransformMatchesAPlainLoopOnEveryLayout) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<f32> value(-100.0f, 100.0f);
  Rows rows(4, std::vector<f32>(4));
  for (auto& row : rows)
    for (f32& x : row) x = value(rng);
  const u32 matrix = Matrix(rows);
  struct Case {
    u32 count, in_offset, in_stride, out_offset, out_stride;
    bool in_place;
  };
  const Case cases[] = {
      {4, 0, 16, 0, 16, false},    {4, 0, 16, 0, 16, true},    {100, 16, 16, 0, 16, false}, {100, 0, 16, 0, 16, false},
      {100, 16, 16, 16, 16, true}, {100, 4, 16, 4, 20, false}, {100, 0, 32, 0, 32, true},   {100, 4, 20, 4, 20, true},
      {100, 8, 32, 12, 16, false}, {13, 0, 20, 0, 32, false},
  };
  for (const Case& k : cases) {
    const u32 in_block = image_.Reserve(k.count * k.in_stride + 256, 128) + k.in_offset;
    std::vector<std::vector<f32>> vectors(k.count, std::vector<f32>(4));
    for (u32 i = 0; i < k.count; ++i) {
      for (u32 j = 0; j < 4; ++j) {
        vectors[i][j] = value(rng);
        Store<f32>(in_block + i * k.in_stride + 4 * j, vectors[i][j]);
      }
    }
    const u32 out_block = k.in_place ? in_block : image_.Reserve(k.count * k.out_stride + 256, 128) + k.out_offset;
    const u32 out_stride = k.in_place ? k.in_stride : k.out_stride;
    // A marker behind the last vector and in the stride's gap shows what is
    // written and what is not.
    Store<u32>(out_block + k.count * out_stride, 0xDEADBEEF);
    if (out_stride > 16) Store<u32>(out_block + 16, 0xFEEDFACE);
    EXPECT_EQ(TransformStreamVec4(out_block, out_stride, in_block, k.in_stride, k.count, matrix), out_block);
    for (u32 i = 0; i < k.count; ++i) {
      const std::vector<f32> want = PlainTransform(vectors[i], rows);
      for (u32 j = 0; j < 4; ++j) {
        EXPECT_EQ(std::bit_cast<u32>(Load<f32>(out_block + i * out_stride + 4 * j)), std::bit_cast<u32>(want[j]))
            << "count " << k.count << " in +" << k.in_offset << "/" << k.in_stride << " out +" << k.out_offset << "/"
            << out_stride << (k.in_place ? " in place" : "") << ": vector " << i << " word " << j;
      }
    }
    EXPECT_EQ(Load<u32>(out_block + k.count * out_stride), 0xDEADBEEFu) << "nothing past the last vector";
    if (out_stride > 16 && !k.in_place) {
      EXPECT_EQ(Load<u32>(out_block + 16), 0xFEEDFACEu) << "the stride's gap";
    }
  }
}

TEST_F(MatrixMathTest, TheStreamTransformOfNoVectorsWritesNothingAndFlushesDenormals) {
  const u32 matrix = Matrix(kB);
  const u32 block = image_.Reserve(32, 16);
  Store<u32>(block, 0x12345678);
  EXPECT_EQ(TransformStreamVec4(block, 16, block + 16, 16, 0, matrix), block);
  EXPECT_EQ(Load<u32>(block), 0x12345678u);
  // A denormal lane reads as zero: (tiny, 1, 1, 1) x kB = (1, 5, 7, 1).
  Store<u32>(block + 16, 0x00000001);
  Store<f32>(block + 20, 1.0f);
  Store<f32>(block + 24, 1.0f);
  Store<f32>(block + 28, 1.0f);
  TransformStreamVec4(block, 16, block + 16, 16, 1, matrix);
  EXPECT_EQ(Load<f32>(block), 1.0f);
  EXPECT_EQ(Load<f32>(block + 4), 5.0f);
  EXPECT_EQ(Load<f32>(block + 8), 7.0f);
  EXPECT_EQ(Load<f32>(block + 12), 1.0f);
}

}  // namespace

namespace {

// Distance in units in the last place between two finite floats.
s64 Ulps(f32 a, f32 b) {
  const auto key = [](f32 v) {
    const s32 i = std::bit_cast<s32>(v);
    return i < 0 ? static_cast<s64>(0x80000000LL) - i : static_cast<s64>(i);
  };
  return std::llabs(key(a) - key(b));
}

// The per-point rule one point at a time, as the reference every path of
// the stream transform is held to bit for bit.
std::array<f32, 3> PlainProjectedPoint(const std::array<f32, 3>& p, const Rows& m) {
  std::array<f32, 4> c;
  for (u32 j = 0; j < 4; ++j) {
    c[j] = (p[0] * m[0][j] + p[1] * m[1][j]) + (p[2] * m[2][j] + m[3][j]);
  }
  const f32 e = 1.0f / c[3];
  const f32 e1 = e + e * (1.0f - c[3] * e);
  const f32 e2 = e1 + e1 * (1.0f - c[3] * e1);
  const f32 r = std::isnan(e1) ? e : e2;
  return {c[0] * r, c[1] * r, c[2] * r};
}

TEST_F(MatrixMathTest, TheProjectedStreamAgreesOnEveryPathOffsetAndCount) {
  std::mt19937 rng(21);
  // Quarters and halves keep the products and sums exact, so the double
  // reference bounds the rounding of the divide alone.
  std::uniform_int_distribution<s32> step(-40, 40);
  const auto value = [&](std::mt19937& r) { return static_cast<f32>(step(r)) / 4.0f; };
  Rows rows(4, std::vector<f32>(4));
  for (auto& row : rows)
    for (f32& x : row) x = static_cast<f32>(step(rng)) / 2.0f;
  // w stays well away from zero.
  std::uniform_int_distribution<s32> small(-4, 4);
  for (u32 r = 0; r < 3; ++r) rows[r][3] = static_cast<f32>(small(rng)) / 4.0f;
  rows[3][3] = 100.0f;
  const u32 matrix = Matrix(rows);
  constexpr u32 kMaxCount = 40;
  constexpr u32 kMarker = 0xA5A5A5A5;
  const u32 in_area = image_.Reserve(128 + kMaxCount * 20 + 16, 128);
  const u32 out_area = image_.Reserve(kMaxCount * 16 + 16, 16);
  for (u32 in_stride : {12u, 16u, 20u}) {
    for (u32 offset = 0; offset < 128; offset += 4) {
      for (u32 count = 0; count <= kMaxCount; ++count) {
        const u32 in = in_area + offset;
        std::vector<std::array<f32, 3>> points(count);
        for (u32 i = 0; i < count; ++i) {
          for (u32 j = 0; j < 3; ++j) {
            points[i][j] = value(rng);
            Store<f32>(in + i * in_stride + 4 * j, points[i][j]);
          }
          if (in_stride > 12) Store<u32>(in + i * in_stride + 12, kMarker);
        }
        for (u32 w = 0; w < kMaxCount * 4 + 4; ++w) Store<u32>(out_area + 4 * w, kMarker);
        const std::string where = fmt::format("stride {} offset {} count {}", in_stride, offset, count);
        ASSERT_EQ(TransformStreamVec3(out_area, 16, in, in_stride, count, matrix), out_area) << where;
        for (u32 i = 0; i < count; ++i) {
          const std::array<f32, 3> want = PlainProjectedPoint(points[i], rows);
          double c[4];
          for (u32 j = 0; j < 4; ++j) {
            c[j] = double{points[i][0]} * rows[0][j] + double{points[i][1]} * rows[1][j] +
                   double{points[i][2]} * rows[2][j] + rows[3][j];
          }
          for (u32 j = 0; j < 3; ++j) {
            const f32 got = Load<f32>(out_area + 16 * i + 4 * j);
            ASSERT_EQ(std::bit_cast<u32>(got), std::bit_cast<u32>(want[j])) << where << " point " << i << " word " << j;
            ASSERT_LE(Ulps(got, static_cast<f32>(c[j] / c[3])), 2) << where << " point " << i << " word " << j;
          }
          ASSERT_EQ(Load<u32>(out_area + 16 * i + 12), kMarker) << where << ": the fourth word after point " << i;
        }
        ASSERT_EQ(Load<u32>(out_area + 16 * count), kMarker) << where << ": nothing past the last point";
        // In place gives the same words and leaves the gaps of the stride.
        ASSERT_EQ(TransformStreamVec3(in, in_stride, in, in_stride, count, matrix), in) << where;
        for (u32 i = 0; i < count; ++i) {
          for (u32 j = 0; j < 3; ++j) {
            ASSERT_EQ(Load<u32>(in + i * in_stride + 4 * j), Load<u32>(out_area + 16 * i + 4 * j))
                << where << " in place, point " << i;
          }
          if (in_stride > 12) {
            ASSERT_EQ(Load<u32>(in + i * in_stride + 12), kMarker) << where << " in place";
          }
        }
      }
    }
  }
}

TEST_F(MatrixMathTest, TheProjectedStreamDividesByWAndNeverFaultsOnAZeroW) {
  struct Case {
    const char* what;
    Rows matrix;
    std::array<f32, 3> point;
    std::array<f32, 3> want;
  };
  const f32 inf = std::numeric_limits<f32>::infinity();
  const Case cases[] = {
      {"the identity copies", kIdentity, {1.5f, -2.0f, 3.25f}, {1.5f, -2.0f, 3.25f}},
      {"a fourth column of (0, 0, 0, 2) halves",
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}},
       {3.0f, -5.0f, 7.0f},
       {1.5f, -2.5f, 3.5f}},
      {"w = 0 gives infinities",
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}},
       {1.0f, -1.0f, 2.0f},
       {inf, -inf, inf}},
      {"an infinite w gives zeros",
       {{1, 0, 0, inf}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
       {1.0f, 2.0f, 3.0f},
       {0.0f, 0.0f, 0.0f}},
  };
  const u32 matrix = image_.Reserve(64, 16);
  const u32 point = image_.Reserve(16, 16);
  for (const Case& k : cases) {
    Put(matrix, k.matrix);
    for (u32 j = 0; j < 3; ++j) Store<f32>(point + 4 * j, k.point[j]);
    TransformStreamVec3(point, 12, point, 12, 1, matrix);
    for (u32 j = 0; j < 3; ++j) EXPECT_EQ(Load<f32>(point + 4 * j), k.want[j]) << k.what << ", word " << j;
  }
  // Groups of eight take the same rule: a zero w and an infinite one on
  // every path.
  const u32 run = image_.Reserve(20 * 9, 128);
  for (u32 stride : {12u, 16u, 20u}) {
    for (const Case& k : {cases[2], cases[3]}) {
      Put(matrix, k.matrix);
      for (u32 i = 0; i < 9; ++i) {
        for (u32 j = 0; j < 3; ++j) Store<f32>(run + stride * i + 4 * j, k.point[j]);
      }
      TransformStreamVec3(run, stride, run, stride, 9, matrix);
      for (u32 i = 0; i < 9; ++i) {
        for (u32 j = 0; j < 3; ++j) {
          EXPECT_EQ(Load<f32>(run + stride * i + 4 * j), k.want[j])
              << k.what << ", stride " << stride << " point " << i;
        }
      }
    }
  }
  // w = 0 with a zero component is not a number there.
  Put(matrix, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}});
  for (u32 j = 0; j < 3; ++j) Store<f32>(point + 4 * j, j == 1 ? 0.0f : 1.0f);
  TransformStreamVec3(point, 12, point, 12, 1, matrix);
  EXPECT_TRUE(std::isnan(Load<f32>(point + 4)));

  // Count 0 writes nothing, packed or strided.
  const u32 out = image_.Reserve(16, 16);
  Store<u32>(out, 0x12345678);
  for (u32 stride : {12u, 16u}) {
    EXPECT_EQ(TransformStreamVec3(out, stride, point, stride, 0, matrix), out);
    EXPECT_EQ(Load<u32>(out), 0x12345678u) << "stride " << stride;
  }
}

TEST_F(MatrixMathTest, TheHostPointTransformGivesTheProjectedStreamsBits) {
  const f32 inf = std::numeric_limits<f32>::infinity();
  const Rows matrices[] = {kA,
                           kAB,
                           {{1, 0, 0, 0.25f}, {0, 1, 0, -0.5f}, {0, 0, 1, 0}, {3, 4, 0, 0}},
                           {{1, 0, 0, inf}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const f32 xy[4][2] = {{0.1f, -7.0f}, {12.5f, 3.0f}, {-4.0f, 0.0f}, {1e-3f, 9e5f}};
  const u32 matrix = image_.Reserve(64, 16);
  const u32 points = image_.Reserve(64, 16);
  for (const Rows& m : matrices) {
    Put(matrix, m);
    for (u32 i = 0; i < 4; ++i) {
      Store<f32>(points + 16 * i, xy[i][0]);
      Store<f32>(points + 16 * i + 4, xy[i][1]);
      Store<f32>(points + 16 * i + 8, 1.5f);
    }
    TransformStreamVec3(points, 16, points, 16, 4, matrix);
    const PointTransform3 t(matrix);
    f32 four[4][3];
    t.Apply4(xy, 1.5f, four);
    for (u32 i = 0; i < 4; ++i) {
      f32 one[3];
      t.Apply(xy[i][0], xy[i][1], 1.5f, one);
      for (u32 j = 0; j < 3; ++j) {
        const u32 want = Load<u32>(points + 16 * i + 4 * j);
        EXPECT_EQ(std::bit_cast<u32>(one[j]), want) << "point " << i << " word " << j;
        EXPECT_EQ(std::bit_cast<u32>(four[i][j]), want) << "point " << i << " word " << j;
      }
    }
  }
}

// The inline forms with their kept reciprocal (and the depth's part taken
// once) give Apply4's bits, whether w
// repeats (a flat matrix), changes with every point (a projection) or
// turns zero or infinite; runs of one w follow runs of another.
TEST_F(MatrixMathTest, TheKeptReciprocalGivesApply4sBits) {
  const f32 inf = std::numeric_limits<f32>::infinity();
  const f32 flat[16] = {1.5f, 0.25f, 0, 0, -0.5f, 2, 0, 0, 0, 0, 1, 0, 7, -3, 0.5f, 1};
  const f32 projecting[16] = {1, 0, 0, 0.01f, 0, 1, 0, -0.02f, 0, 0, 1, 0.3f, 3, 4, 0, 0.7f};
  const f32 zero_w[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  const f32 infinite_w[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, inf};
  std::mt19937 rng(5);
  std::uniform_real_distribution<f32> coordinate(-500.0f, 500.0f);
  for (const auto* m : {&flat, &projecting, &zero_w, &infinite_w}) {
    PointTransform3 kept(*m);
    PointTransform3 at_depth(*m);
    const PointTransform3 plain(*m);
    for (u32 n = 0; n < 200; ++n) {
      const f32 z = n % 50 < 25 ? 1.0f : 0.5f;
      f32 xy[4][2];
      for (auto& p : xy) p[0] = coordinate(rng), p[1] = coordinate(rng);
      f32 want[4][3];
      plain.Apply4(xy, z, want);
      vector_lanes::Lanes got[3];
      kept.Apply4Kept(vector_lanes::Lanes{xy[0][0], xy[1][0], xy[2][0], xy[3][0]},
                      vector_lanes::Lanes{xy[0][1], xy[1][1], xy[2][1], xy[3][1]}, z, got);
      if (n % 25 == 0) at_depth.SetDepth(z);  // where z changes
      vector_lanes::Lanes got_at_depth[3];
      at_depth.Apply4AtDepth(vector_lanes::Lanes{xy[0][0], xy[1][0], xy[2][0], xy[3][0]},
                             vector_lanes::Lanes{xy[0][1], xy[1][1], xy[2][1], xy[3][1]}, got_at_depth);
      for (u32 i = 0; i < 4; ++i) {
        for (u32 j = 0; j < 3; ++j) {
          ASSERT_EQ(std::bit_cast<u32>(got[j][i]), std::bit_cast<u32>(want[i][j])) << "call " << n << " point " << i;
          ASSERT_EQ(std::bit_cast<u32>(got_at_depth[j][i]), std::bit_cast<u32>(want[i][j]))
              << "at depth, call " << n << " point " << i;
        }
      }
    }
  }
}

TEST_F(MatrixMathTest, ThePerspectiveAgreesWithADoublePrecisionProjection) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<f32> fov(0.2f, 2.8f), aspect(0.5f, 2.5f), near_plane(0.05f, 10.0f),
      depth(1.0f, 2000.0f);
  const u32 out = image_.Reserve(64, 16);
  for (u32 n = 0; n < 500; ++n) {
    const f32 f = fov(rng), a = aspect(rng), zn = near_plane(rng), zf = zn + depth(rng);
    MatrixPerspectiveFov(out, f, a, zn, zf);
    const glm::dmat4 g = glm::perspectiveRH_ZO(double{f}, double{a}, double{zn}, double{zf});
    const Rows m = Read(out);
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        // glm's column r, row c is our row r, column c.
        const f32 want = static_cast<f32>(g[r][c]);
        EXPECT_LE(Ulps(m[r][c], want), 2)
            << "fov " << f << " aspect " << a << " near " << zn << " far " << zf << " [" << r << "][" << c << "]";
      }
    }
  }
}

}  // namespace
