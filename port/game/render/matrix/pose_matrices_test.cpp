// Transform records to node matrices against the cases worked out by hand
// and against glm's translate * mat4_cast * scale in double precision
// (its column-major bytes are our row-major, row-vector bytes).
#include "port/game/render/matrix/pose_matrices.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using Record = std::array<f32, 12>;  // translation, rotation, scale
using Matrix = std::array<f32, 16>;

class PoseMatricesTest : public orv::testing::GuestTest {
 protected:
  u32 PutRecord(const Record& r) {
    const u32 at = image_.Reserve(kNodeTransformRecordSize, 16);
    for (u32 k = 0; k < 12; ++k) Store<f32>(at + 4 * k, r[k]);
    return at;
  }
  static Matrix Read(u32 m) {
    Matrix out;
    for (u32 k = 0; k < 16; ++k) out[k] = Load<f32>(m + 4 * k);
    return out;
  }
  orv::testing::ImageBuilder image_;
};

// The distance between two floats in units in the last place of `scale`:
// the rotation terms are sums of unit-sized terms, so their rounding is
// that of the row's scale, also where they nearly cancel.
double UlpsOfScale(f32 got, double want, double scale) {
  const double ulp = std::ldexp(1.0, std::ilogb(std::max(scale, 1e-30)) - 23);
  return std::abs(static_cast<double>(got) - want) / ulp;
}

TEST_F(PoseMatricesTest, TheHandWorkedRecordsGiveTheirMatrices) {
  const f32 h = 0.70710678f;
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    const char* what;
    Record record;
    Matrix want;
    f32 tolerance;
  };
  const Case cases[] = {
      {"identity rotation with a translation",
       {1, 2, 3, 0, 0, 0, 0, 1, 1, 1, 1, 0},
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1},
       0.0f},
      {"a quarter turn about z",
       {0, 0, 0, 0, 0, 0, h, h, 1, 1, 1, 0},
       {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
       1e-6f},
      {"scale (2, 3, 4)", {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0}, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}, 0.0f},
      {"a non-unit quaternion is not normalised",
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0},
       {-1, 2, 0, 0, -2, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
       0.0f},
      {"the fourth elements of translation and scale do nothing",
       {4, 5, 6, nan, 0, 0, 0, 1, 1, 2, 3, 1e30f},
       {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1},
       0.0f},
  };
  for (const Case& c : cases) {
    const u32 record = PutRecord(c.record);
    const u32 out = image_.Reserve(64, 16);
    BuildMatricesFromQuaternions(record, out, 1);
    const Matrix m = Read(out);
    for (u32 k = 0; k < 16; ++k) {
      EXPECT_NEAR(m[k], c.want[k], c.tolerance) << c.what << ": row " << k / 4 << " column " << k % 4;
    }
    // The single-node form converts alike.
    const u32 single = image_.Reserve(64, 16);
    PoseToMatrix(record, record + 16, record + 32, single);
    for (u32 k = 0; k < 16; ++k) {
      EXPECT_EQ(Load<u32>(single + 4 * k), Load<u32>(out + 4 * k)) << c.what << ": the single form, word " << k;
    }
  }
}

TEST_F(PoseMatricesTest, TheScaleMultipliesTheWholeRowIncludingItsFourthElement) {
  const u32 record = PutRecord({0, 0, 0, 0, 0, 0, 0, 1, -2, 3, std::numeric_limits<f32>::infinity(), 0});
  const u32 out = image_.Reserve(64, 16);
  BuildMatricesFromQuaternions(record, out, 1);
  EXPECT_EQ(Load<u32>(out + 12), 0x80000000u) << "a negative scale gives a negative zero";
  EXPECT_EQ(Load<u32>(out + 28), 0x00000000u);
  EXPECT_TRUE(std::isnan(Load<f32>(out + 44))) << "an infinite scale times zero";
  EXPECT_EQ(Load<f32>(out + 60), 1.0f);
}

TEST_F(PoseMatricesTest, RandomRecordsAgreeWithTranslateRotateScaleInDoublePrecision) {
  constexpr u32 kCount = 64;
  const std::mt19937::result_type seed = 3;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<f32> value(-1.0f, 1.0f);
  const u32 entries = image_.Reserve(kNodeTransformRecordSize * kCount, 16);
  const u32 matrices = image_.Reserve(64 * kCount + 4, 16);
  Store<u32>(matrices + 64 * kCount, 0xC0DEC0DE);
  std::array<Record, kCount> records;
  for (u32 i = 0; i < kCount; ++i) {
    Record& r = records[i];
    for (f32& x : r) x = value(rng);
    // Every other record keeps its quaternion unnormalised.
    if (i % 2 == 0) {
      double n = 0;
      for (u32 k = 4; k < 8; ++k) n += double{r[k]} * r[k];
      for (u32 k = 4; k < 8; ++k) r[k] = static_cast<f32>(r[k] / std::sqrt(n));
    }
    for (u32 k = 8; k < 11; ++k) r[k] = r[k] < 0 ? r[k] - 0.5f : r[k] + 0.5f;
    for (u32 k = 0; k < 12; ++k) Store<f32>(entries + kNodeTransformRecordSize * i + 4 * k, r[k]);
  }
  BuildMatricesFromQuaternions(entries, matrices, kCount);
  for (u32 i = 0; i < kCount; ++i) {
    const Record& r = records[i];
    // glm's double quaternion takes w first.
    const glm::dquat q(r[7], r[4], r[5], r[6]);
    const glm::dmat4 g = glm::translate(glm::dmat4(1.0), glm::dvec3(r[0], r[1], r[2])) * glm::mat4_cast(q) *
                         glm::scale(glm::dmat4(1.0), glm::dvec3(r[8], r[9], r[10]));
    const double q2 = double{r[4]} * r[4] + double{r[5]} * r[5] + double{r[6]} * r[6] + double{r[7]} * r[7];
    for (u32 row = 0; row < 4; ++row) {
      // A row's terms are its scale times sums of terms up to 2|q|^2.
      const double reach = row < 3 ? std::abs(double{r[8 + row]}) * std::max(1.0, 2.0 * q2) : 1.0;
      for (u32 col = 0; col < 4; ++col) {
        const f32 got = Load<f32>(matrices + 64 * i + 16 * row + 4 * col);
        EXPECT_LE(UlpsOfScale(got, g[row][col], reach), 4.0)
            << "seed " << seed << " record " << i << " [" << row << "][" << col << "] " << got << " vs " << g[row][col];
      }
    }
  }
  EXPECT_EQ(Load<u32>(matrices + 64 * kCount), 0xC0DEC0DEu) << "count matrices, no more";
}

TEST_F(PoseMatricesTest, NoRecordsReadOrWriteNothing) {
  // Both addresses lie in a no-access range: a read or a write faults.
  BuildMatricesFromQuaternions(orv::testing::kGuardedInputStart, orv::testing::kGuardedInputStart + 0x1000, 0);
  SUCCEED();
}

}  // namespace
