/*
 * Checks the pose conversion in guest memory in two ways. Random poses go through the array form
 * and are compared with a rotation computed here in double precision from the same stored floats,
 * and one fixed pose goes through both entry points, which must agree bit for bit.
 */
#include "port/game/render/particles/pose_matrices.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class PoseMatricesTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

// Distance in units in the last place between two floats of one sign.
s64 Ulps(f32 a, f32 b) {
  // Neighbouring floats of one sign have neighbouring bit patterns, so the difference of two keys
  // counts the representable steps between them: 1.0f and the next float above it are 1 apart.
  const auto key = [](f32 v) {
    const s32 i = std::bit_cast<s32>(v);
    return i < 0 ? static_cast<s64>(0x80000000LL) - i : static_cast<s64>(i);
  };
  return std::llabs(key(a) - key(b));
}

TEST_F(PoseMatricesTest, MatricesAgreeWithADoublePrecisionReference) {
  constexpr u32 kCount = 32;
  const u32 entries = image_.Reserve(48 * kCount);
  // The extra four bytes hold a marker right behind the last matrix, read back at the end to show
  // that nothing was written past it.
  const u32 matrices = image_.Reserve(64 * kCount + 4);
  Store<u32>(matrices + 64 * kCount, 0xC0DEC0DE);
  // A fixed seed, so a failing pose comes back on the next run.
  std::mt19937 rng(3);
  std::uniform_real_distribution<f32> value(-1.0f, 1.0f);
  std::array<std::array<f32, 12>, kCount> poses;
  for (u32 i = 0; i < kCount; ++i) {
    auto& p = poses[i];
    double n = 0;
    for (u32 k = 0; k < 12; ++k) p[k] = value(rng);
    // The quaternion is brought to unit length, because the matrix terms such as 1 - 2(yy + zz)
    // form a rotation only then.
    for (u32 k = 4; k < 8; ++k) n += static_cast<double>(p[k]) * p[k];
    for (u32 k = 4; k < 8; ++k) p[k] = static_cast<f32>(p[k] / std::sqrt(n));
    // Scales lie between 0.5 and 1.5, so no row collapses to zero or changes sign.
    for (u32 k = 8; k < 12; ++k) p[k] = 0.5f + std::abs(p[k]);
    for (u32 k = 0; k < 12; ++k) Store<f32>(entries + 48 * i + 4 * k, p[k]);
  }
  BuildMatricesFromQuaternions(entries, matrices, kCount);
  for (u32 i = 0; i < kCount; ++i) {
    const auto& p = poses[i];
    const double x = p[4], y = p[5], z = p[6], w = p[7];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                            {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                            {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (u32 row = 0; row < 3; ++row) {
      for (u32 col = 0; col < 3; ++col) {
        // Rounded to float once, after the scale, as the conversion does it.
        const f32 want = static_cast<f32>(r[row][col] * p[8 + row]);
        const f32 got = Load<f32>(matrices + 64 * i + 16 * row + 4 * col);
        // Near zero an ulp is tiny; compare there against the scale of the row.
        if (std::abs(want) > 1e-3f) {
          EXPECT_LE(Ulps(got, want), 2) << "bone " << i << " [" << row << "][" << col << "] " << got << " " << want;
        } else {
          EXPECT_NEAR(got, want, 4e-7f) << "bone " << i;
        }
      }
      EXPECT_EQ(Load<f32>(matrices + 64 * i + 16 * row + 12), 0.0f);
    }
    // The translation is copied and not computed, so it must match exactly.
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(Load<f32>(matrices + 64 * i + 48 + 4 * k), p[k]);
    EXPECT_EQ(Load<f32>(matrices + 64 * i + 60), 1.0f);
  }
  EXPECT_EQ(Load<u32>(matrices + 64 * kCount), 0xC0DEC0DEu) << "count matrices, no more";
}

TEST_F(PoseMatricesTest, OneMatrixFromSeparateVectorsMatchesTheArrayForm) {
  const u32 entry = image_.Reserve(48);
  // The rotation (0, 0.6, 0, 0.8) has unit length, 0.36 + 0.64 = 1. Its first matrix element is (1
  // - 2 * 0.36) * 2 = 0.56 with the x scale of 2.
  const f32 words[12] = {1, 2, 3, 0, 0, 0.6f, 0, 0.8f, 2, 3, 4, 0};
  for (u32 k = 0; k < 12; ++k) Store<f32>(entry + 4 * k, words[k]);
  const u32 a = image_.Reserve(64), b = image_.Reserve(64);
  BuildMatricesFromQuaternions(entry, a, 1);
  PoseToMatrix(entry, entry + 16, entry + 32, b);
  // Compared as raw words, so even the sign of a zero has to agree.
  for (u32 k = 0; k < 16; ++k) EXPECT_EQ(Load<u32>(a + 4 * k), Load<u32>(b + 4 * k)) << k;
}

}  // namespace
