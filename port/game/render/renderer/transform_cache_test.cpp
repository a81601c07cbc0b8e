// The transform cache derives only what a mask asks for and has pending;
// its inverses and products agree with a reference maths library.
#include "port/game/render/renderer/transform_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using Matrix = std::array<f32, 16>;

// Keeps its matrices in guest memory through image_ and works on the one global cache, so what one
// update leaves there is what the next one in the same test starts from.
class TransformCacheTest : public orv::testing::GuestTest {
 protected:
  TransformCache& C() { return GlobalTransformCache(); }
  // Writes a matrix into freshly reserved guest memory and answers its address, the form the
  // setters and Update take. The 16-byte alignment is the one TransformMatrix declares.
  u32 Put(const Matrix& m) {
    const u32 at = image_.Reserve(64, 16);
    for (u32 i = 0; i < 16; ++i) Store<f32>(at + i * 4, m[i]);
    return at;
  }
  static Matrix Get(const TransformMatrix& t) {
    Matrix m;
    for (u32 i = 0; i < 16; ++i) m[i] = t.m[i];
    return m;
  }
  // A rotation about a seeded axis, a scale per axis and a translation.
  static Matrix Affine(std::mt19937& rng) {
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<f32> scale(0.5f, 3.0f);
    // Adding 2 keeps z between 1 and 3, so the axis cannot have zero length and normalising it is
    // well defined.
    glm::vec3 axis(unit(rng), unit(rng), unit(rng) + 2.0f);
    const f32 angle = unit(rng) * 3.0f;
    const glm::vec3 a = glm::normalize(axis);
    const f32 c = std::cos(angle), s = std::sin(angle);
    glm::mat3 rot(c + a.x * a.x * (1 - c), a.y * a.x * (1 - c) + a.z * s, a.z * a.x * (1 - c) - a.y * s,
                  a.x * a.y * (1 - c) - a.z * s, c + a.y * a.y * (1 - c), a.z * a.y * (1 - c) + a.x * s,
                  a.x * a.z * (1 - c) + a.y * s, a.y * a.z * (1 - c) - a.x * s, c + a.z * a.z * (1 - c));
    const glm::vec3 k(scale(rng), scale(rng), scale(rng));
    Matrix m{};
    // Row-vector form: rows are the scaled axes, row 3 the translation.
    for (int i = 0; i < 3; ++i) {
      // A factor multiplies a whole row, and a rotation's axes have unit length, so row i ends
      // with length k[i].
      for (int j = 0; j < 3; ++j) m[i * 4 + j] = rot[i][j] * k[i];
    }
    m[12] = unit(rng) * 50.0f;
    m[13] = unit(rng) * 50.0f;
    m[14] = unit(rng) * 50.0f;
    m[15] = 1.0f;
    return m;
  }
  // Row-major row-vector matrices read as column-major are the transposes
  // of the column-vector matrices: inverse and products carry over with
  // the operands of a product swapped.
  static glm::mat4 G(const Matrix& m) { return glm::make_mat4(m.data()); }
  static void ExpectNear(const Matrix& got, const glm::mat4& want, f32 tolerance, const char* what) {
    const f32* w = glm::value_ptr(want);
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_NEAR(got[i], w[i], tolerance * (1.0f + std::fabs(w[i]))) << what << " element " << i;
    }
  }
  static Matrix Scaled(f32 s) {
    Matrix m{};
    m[0] = m[5] = m[10] = s;
    m[15] = 1.0f;
    return m;
  }
  orv::testing::ImageBuilder image_;
};

// Each row sets the dirty bits by hand, runs one update and checks both the bits left and the
// items written. The bits left are the ones before, plus 0x51 when a world is given, less those in
// the mask: for a world with mask 13 (0x0D) that is 0x51 without 0x01, or 0x50.
TEST_F(TransformCacheTest, AnUpdateDerivesOnlyWhatItsMaskHasPending) {
  struct Case {
    const char* name;
    u32 dirty_before;
    bool world_given;
    u32 mask;
    u32 dirty_after;
    bool products, inverse_world, inverse_view, axes;
  } cases[] = {
      {"mask 0 with a world only marks", 0, true, 0, 0x51, false, false, false, false},
      {"mask 13 after a world set", 0, true, 13, 0x50, true, false, false, false},
      {"mask 16 after that", 0x50, false, 16, 0x40, false, true, false, false},
      {"mask 125 makes everything current", 0x7D, false, 125, 0, true, true, true, true},
      {"a clean cache recomputes nothing", 0, false, 125, 0, false, false, false, false},
      {"a bit outside the mask stays", 0x24, false, 13, 0x20, true, false, false, false},
      {"other bits survive every mask", 0x100, false, 125, 0x100, false, false, false, false},
  };
  const u32 world = Put(Scaled(2.0f));
  for (const Case& c : cases) {
    // Sentinels in every derived item show which were written.
    const f32 sentinel = 99.0f;
    // No row derives 99 by itself: the scale of 2 with an identity view and projection gives
    // values such as 2, 0.5 and 0, so a changed element means a write.
    C().worldView.m[0] = C().worldViewProjection.m[0] = sentinel;
    C().inverseWorld.m[0] = C().inverseWorldTransposed.m[0] = C().inverseView.m[0] = sentinel;
    C().worldAxisLengths[0] = C().viewDirection[0] = sentinel;
    // Copied straight into the cache, since SetWorld would mark bits of its own and raise a change
    // flag.
    C().world = *Translate<TransformMatrix>(world);
    const Matrix identity = Scaled(1.0f);
    C().view = *Translate<TransformMatrix>(Put(identity));
    C().projection = C().view;
    // Set after the matrices and afresh for each row, so a row named as following another depends
    // only on its own starting bits.
    C().dirty = c.dirty_before;
    TransformCache::Update(c.mask, c.world_given ? world : 0);
    EXPECT_EQ(C().dirty, c.dirty_after) << c.name;
    EXPECT_EQ(f32{C().worldView.m[0]} != sentinel, c.products) << c.name;
    EXPECT_EQ(f32{C().worldViewProjection.m[0]} != sentinel, c.products) << c.name;
    EXPECT_EQ(f32{C().inverseWorld.m[0]} != sentinel, c.inverse_world) << c.name;
    EXPECT_EQ(f32{C().inverseWorldTransposed.m[0]} != sentinel, c.inverse_world) << c.name;
    EXPECT_EQ(f32{C().inverseView.m[0]} != sentinel, c.inverse_view) << c.name;
    EXPECT_EQ(f32{C().viewDirection[0]} != sentinel, c.inverse_view) << c.name;
    EXPECT_EQ(f32{C().worldAxisLengths[0]} != sentinel, c.axes) << c.name;
  }
}

TEST_F(TransformCacheTest, TheSettersMarkTheirBitsAndOnlyTheWorldMarksTheChangeFlags) {
  struct Case {
    const char* name;
    void (*set)(u32);
    u32 dirty;
    u32 flags;
    u32 offset;
  } cases[] = {
      {"world", TransformCache::SetWorld, 0x51, 2, offsetof(TransformCache, world)},
      {"view", TransformCache::SetView, 0x24, 0, offsetof(TransformCache, view)},
      {"projection", TransformCache::SetProjection, 0x08, 0, offsetof(TransformCache, projection)},
      {"view load", TransformCache::LoadMatrixA, 0x24, 0, offsetof(TransformCache, view)},
      {"projection load", TransformCache::LoadMatrixB, 0x08, 0, offsetof(TransformCache, projection)},
  };
  const u32 m = Put(Scaled(3.0f));
  for (const Case& c : cases) {
    // 0x80 is none of the cache's named bits, so finding it afterwards shows that a setter adds
    // its marks and does not overwrite the word; 0x100 does the same for the change flags.
    C().dirty = 0x80;
    MatrixChangeFlags() = 0x100;
    c.set(m);
    EXPECT_EQ(C().dirty, 0x80u | c.dirty) << c.name;
    EXPECT_EQ(MatrixChangeFlags(), 0x100u | c.flags) << c.name;
    // Byte 20 of a matrix is m[5], the second diagonal element, which is 3 in the given matrix;
    // with the field's offset it shows that the copy went to the right matrix.
    EXPECT_EQ(Load<f32>(kTransformCacheAddress + c.offset + 20), 3.0f) << c.name;
  }
}

// With no bit set, an update alone would leave the products as they are; taking the identity as
// the world marks the world's bits and so brings the multiplication about.
TEST_F(TransformCacheTest, TheViewProjectionOfACleanCacheIsStillViewTimesProjection) {
  // Start-up's identity (the start-up table is not run here).
  for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  std::mt19937 rng(7);
  const Matrix view = Affine(rng);
  Matrix projection = Affine(rng);
  projection[3] = 0.5f;  // a perspective column
  // A world left in place would show as a factor of 5 in the first three rows of the product.
  C().world = *Translate<TransformMatrix>(Put(Scaled(5.0f)));
  C().view = *Translate<TransformMatrix>(Put(view));
  C().projection = *Translate<TransformMatrix>(Put(projection));
  C().dirty = 0;
  const u32 vp = TransformCache::GetViewProjection();
  EXPECT_EQ(vp, kTransformCacheAddress + 480);
  ExpectNear(Get(C().worldViewProjection), G(projection) * G(view), 1e-5f, "view x projection");
  EXPECT_EQ(f32{C().world.m[0]}, 1.0f) << "the identity became the world";
  EXPECT_EQ(C().dirty, 0x50u) << "the world's inverse and lengths wait";
}

TEST_F(TransformCacheTest, InversesAndProductsOfAffineMatricesMatchTheReference) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 8; ++round) {
    const Matrix world = Affine(rng);
    const Matrix view = Affine(rng);
    const Matrix projection = Affine(rng);
    TransformCache::SetView(Put(view));
    TransformCache::SetProjection(Put(projection));
    // The two setters mark 0x24 and 0x08 and the given world marks 0x51, together 0x7D or 125, so
    // this mask derives every item anew in each round.
    TransformCache::Update(125, Put(world));
    const glm::mat4 inverse_world = glm::inverse(G(world));
    const glm::mat4 inverse_view = glm::inverse(G(view));
    ExpectNear(Get(C().inverseWorld), inverse_world, 1e-4f, "inverse world");
    ExpectNear(Get(C().inverseWorldTransposed), glm::transpose(inverse_world), 1e-4f, "its transpose");
    ExpectNear(Get(C().inverseView), inverse_view, 1e-4f, "inverse view");
    ExpectNear(Get(C().worldView), G(view) * G(world), 1e-4f, "world x view");
    ExpectNear(Get(C().worldViewProjection), G(projection) * G(view) * G(world), 1e-4f, "world x view x projection");
    // -normalise(row 2 of the inverse view): glm's column 2.
    const glm::vec3 d = -glm::normalize(glm::vec3(inverse_view[2]));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(f32{C().viewDirection[i]}, d[i], 1e-5f) << "direction " << i;
    EXPECT_EQ(f32{C().viewDirection[3]}, 0.0f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(f32{C().worldAxisLengths[i]}, glm::length(glm::vec4(G(world)[i])), 1e-4f) << "axis " << i;
    }
    EXPECT_EQ(f32{C().inverseWorld.m[3]} + f32{C().inverseWorld.m[7]} + f32{C().inverseWorld.m[11]}, 0.0f);
    EXPECT_EQ(f32{C().inverseWorld.m[15]}, 1.0f);
  }
}

// Traces the inverse in numbers that floats hold exactly: a scale of 2 inverts to 0.5, and a
// translation of 4 along x becomes -(4 x 0.5) = -2.
TEST_F(TransformCacheTest, AxisLengthsAreZeroForAZeroRowAndScaleInvertsUniformly) {
  Matrix world = Scaled(2.0f);
  world[12] = 4.0f;
  TransformCache::Update(125, Put(world));
  EXPECT_EQ(f32{C().worldAxisLengths[0]}, 2.0f);
  EXPECT_EQ(f32{C().worldAxisLengths[3]}, 1.0f);
  EXPECT_EQ(f32{C().inverseWorld.m[0]}, 0.5f);
  EXPECT_EQ(f32{C().inverseWorld.m[12]}, -2.0f) << "-t x M^-1";
  // Clears the second row, which makes the determinant 0 and its reciprocal infinite; the inverse
  // then holds no usable number, while the length of that row has to come out as 0.
  world[4] = world[5] = world[6] = world[7] = 0.0f;
  TransformCache::Update(125, Put(world));
  EXPECT_EQ(f32{C().worldAxisLengths[1]}, 0.0f) << "not NaN";
  EXPECT_FALSE(std::isfinite(f32{C().inverseWorld.m[0]})) << "a singular world is stored as computed";
}

// The derived items' bits, from the steps written out one rounding at a
// time, on matrices of mixed magnitudes, singular ones and zero rows
// among them; each copy of the update the processor can run gives them.
namespace steps {
using Rows = std::array<std::array<f32, 4>, 4>;
Rows Of(const Matrix& m) {
  Rows r;
  for (u32 i = 0; i < 16; ++i) r[i / 4][i % 4] = m[i];
  return r;
}
// Rows of a against columns of b, with the four products added from left to right. Float addition
// is not associative, so another order, or a fused multiply-add that rounds once instead of twice,
// may give other bits.
Rows Multiply(const Rows& a, const Rows& b) {
  Rows out;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      f32 sum = a[i][0] * b[0][j];
      sum = sum + a[i][1] * b[1][j];
      sum = sum + a[i][2] * b[2][j];
      sum = sum + a[i][3] * b[3][j];
      out[i][j] = sum;
    }
  }
  return out;
}
struct Inverse {
  Rows matrix, transposed;
};
// Inverts the upper 3x3 from cross products of its rows and then carries the translation through
// it. The fourth column of the input is not read, so a matrix with values there still gives the
// affine answer; the test's mixed matrices have such values.
Inverse AffineInverse(const Rows& a) {
  auto cross = [](const std::array<f32, 4>& u, const std::array<f32, 4>& v) {
    std::array<f32, 3> c;
    c[0] = u[1] * v[2] - u[2] * v[1];
    c[1] = u[2] * v[0] - u[0] * v[2];
    c[2] = u[0] * v[1] - u[1] * v[0];
    return c;
  };
  // Each cross product takes the other two rows in cyclic order and, once scaled, is a column of
  // the inverse. For a scale of 2 the first is (4, 0, 0) and the determinant 8, so the element
  // becomes 4 x 0.125 = 0.5.
  std::array<std::array<f32, 3>, 3> c = {cross(a[1], a[2]), cross(a[2], a[0]), cross(a[0], a[1])};
  f32 det = a[0][0] * c[0][0];
  det = det + a[0][1] * c[0][1];
  det = det + a[0][2] * c[0][2];
  const f32 e = 1.0f / det;
  // One Newton step on the reciprocal. With a determinant of 0, e is infinite and 0 times infinity
  // is NaN, so s is NaN and the upper inverse is too.
  const f32 s = e + e * (1.0f - det * e);
  Inverse out{};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) c[j][i] = c[j][i] * s;
  }
  for (int i = 0; i < 3; ++i) out.matrix[i] = {c[0][i], c[1][i], c[2][i], 0.0f};
  for (int j = 0; j < 3; ++j) {
    f32 p = a[3][0] * out.matrix[0][j];
    p = p + a[3][1] * out.matrix[1][j];
    p = p + a[3][2] * out.matrix[2][j];
    // Subtracting from zero gives +0 when p is 0, where negating p would give -0; the comparison
    // by bits tells them apart.
    out.matrix[3][j] = 0.0f - p;
  }
  out.matrix[3][3] = 1.0f;
  for (int j = 0; j < 3; ++j) out.transposed[j] = {c[j][0], c[j][1], c[j][2], out.matrix[3][j]};
  out.transposed[3] = {0.0f, 0.0f, 0.0f, 1.0f};
  return out;
}
}  // namespace steps

TEST_F(TransformCacheTest, EveryCopyOfTheUpdateGivesTheBitsOfTheWrittenOutSteps) {
  std::mt19937 rng(2026);
  std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-40, 40);
  // Builds a matrix whose kind follows from round modulo 5. World, view and projection take round,
  // round + 1 and round + 2, so in round 0 the view has the zero row and the projection the
  // dependent rows, while in round 1 the world has the zero row.
  auto mixed = [&](u32 round) {
    Matrix m;
    for (u32 i = 0; i < 16; ++i) m[i] = std::ldexp(unit(rng), exponent(rng));
    if (round % 5 == 1) m[4] = m[5] = m[6] = m[7] = 0.0f;  // a zero row: singular, a zero length
    if (round % 5 == 2) {
      for (u32 i = 0; i < 4; ++i) m[8 + i] = 2.0f * m[i];  // dependent rows: a zero determinant
    }
    if (round % 5 == 3) m[1] = -0.0f;
    return m;
  };
  // Equality of floats would call -0 and +0 the same and a NaN unlike itself; comparing the words
  // separates the zeros and accepts a NaN with the same bits.
  auto bits_equal = [](f32 got, f32 want) { return std::bit_cast<u32>(got) == std::bit_cast<u32>(want); };
  auto expect_rows = [&](const TransformMatrix& got, const steps::Rows& want, const std::string& what) {
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_TRUE(bits_equal(got.m[i], want[i / 4][i % 4]))
          << what << " element " << i << ": " << f32{got.m[i]} << " against " << want[i / 4][i % 4];
    }
  };
  std::vector<std::pair<const char*, bool>> copies = {{"baseline", false}};
  if (transform_cache_testing::HostRunsAvx2Copy()) copies.push_back({"AVX2", true});
  for (const auto& [name, avx2] : copies) {
    transform_cache_testing::TakeAvx2Copy(avx2);
    for (u32 round = 0; round < 200; ++round) {
      const Matrix world = mixed(round), view = mixed(round + 1), projection = mixed(round + 2);
      TransformCache::SetView(Put(view));
      TransformCache::SetProjection(Put(projection));
      TransformCache::Update(125, Put(world));
      const std::string what = std::string(name) + " round " + std::to_string(round);
      const steps::Rows w = steps::Of(world);
      const steps::Inverse inverse_world = steps::AffineInverse(w);
      const steps::Inverse inverse_view = steps::AffineInverse(steps::Of(view));
      expect_rows(C().inverseWorld, inverse_world.matrix, what + " inverse world");
      expect_rows(C().inverseWorldTransposed, inverse_world.transposed, what + " its transpose");
      expect_rows(C().inverseView, inverse_view.matrix, what + " inverse view");
      const steps::Rows world_view = steps::Multiply(w, steps::Of(view));
      expect_rows(C().worldView, world_view, what + " world x view");
      expect_rows(C().worldViewProjection, steps::Multiply(world_view, steps::Of(projection)),
                  what + " world x view x projection");
      for (int i = 0; i < 3; ++i) {
        // The squares are added in pairs, (0 + 1) + (2 + 3), unlike the products' left-to-right
        // sums, and the order can decide the last bits.
        f32 q = w[i][0] * w[i][0];
        q = q + w[i][1] * w[i][1];
        f32 r = w[i][2] * w[i][2];
        r = r + w[i][3] * w[i][3];
        q = q + r;
        EXPECT_TRUE(bits_equal(C().worldAxisLengths[i], q > 0.0f ? std::sqrt(q) : 0.0f)) << what << " axis " << i;
      }
      EXPECT_TRUE(bits_equal(C().worldAxisLengths[3], 1.0f)) << what;
      const std::array<f32, 4>& v = inverse_view.matrix[2];
      f32 q = v[0] * v[0];
      q = q + v[1] * v[1];
      q = q + v[2] * v[2];
      const f32 e = 1.0f / std::sqrt(q);
      // One Newton step on the reciprocal square root: for q = 4, e is 0.5 and s is 0.5 x (1.5 - 2
      // x 0.25) = 0.5, already exact.
      const f32 s = e * (1.5f - (0.5f * q) * (e * e));
      for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(bits_equal(C().viewDirection[i], 0.0f - v[i] * s)) << what << " direction " << i;
      }
      EXPECT_TRUE(bits_equal(C().viewDirection[3], 0.0f)) << what;
    }
  }
  transform_cache_testing::TakeAvx2Copy(transform_cache_testing::HostRunsAvx2Copy());
}

}  // namespace
