// The widget matrix routines: the accumulation orders show in sums that
// cancel (1e8 + 1 is 1e8 in single precision), so a result of the right
// formula in another order fails.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>

#include "port/game/world/ui/ui_widget_math.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using Matrix = std::array<f32, 16>;

constexpr f32 kBig = 1e8f;

class WidgetMathTest : public orv::testing::GuestTest {
 protected:
  // A matrix at `address`, which only needs to be a multiple of 4.
  static void Put(u32 address, const Matrix& m) {
    for (u32 i = 0; i < 16; ++i) Store<f32>(address + 4 * i, m[i]);
  }
  static Matrix Get(u32 address) {
    Matrix m{};
    for (u32 i = 0; i < 16; ++i) m[i] = Load<f32>(address + 4 * i);
    return m;
  }
  static void PutVector(u32 address, std::array<f32, 4> v) {
    for (u32 i = 0; i < 4; ++i) Store<f32>(address + 4 * i, v[i]);
  }
  static std::array<f32, 4> GetVector(u32 address) {
    return {Load<f32>(address), Load<f32>(address + 4), Load<f32>(address + 8), Load<f32>(address + 12)};
  }
  // A scratch run whose first matrix starts 4 bytes past a 16-byte boundary.
  u32 Unaligned(u32 size) { return image_.Reserve(size + 4) + 4; }

  ImageBuilder image_;
};

constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr Matrix kOnes = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// Row 0 cancels in the routine's order (a0, a3, a1, a2 for column 0; a1,
// a3, a0, a2 for the others) to 1 where row order would give 2.
constexpr Matrix kCancelling = {kBig, -kBig, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
constexpr Matrix kCancellingTimesOnes = {1, 1, 1, 1, 14, 14, 14, 14, 30, 30, 30, 30, 46, 46, 46, 46};

TEST_F(WidgetMathTest, MultiplyCopyAccumulatesInItsOrderWhateverTheDestination) {
  struct Case {
    const char* name;
    int destination;  // 0 a separate matrix, 1 over a, 2 over b
  };
  for (const Case c : {Case{"separate", 0}, Case{"over a", 1}, Case{"over b", 2}}) {
    const u32 a = Unaligned(64);
    const u32 b = Unaligned(64);
    const u32 separate = Unaligned(64);
    Put(a, kCancelling);
    Put(b, kOnes);
    const u32 d = c.destination == 0 ? separate : c.destination == 1 ? a : b;
    EXPECT_EQ(Matrix4x4MultiplyCopy(d, a, b), d) << c.name;
    EXPECT_EQ(Get(d), kCancellingTimesOnes) << c.name;
  }
}

TEST_F(WidgetMathTest, MultiplyCopyByTheIdentityLeavesAMatrixExactly) {
  const u32 a = Unaligned(64);
  const u32 i = Unaligned(64);
  const Matrix odd = {0.1f, -3.5f, 1e-30f, 7e30f, 1.0f / 3, 2, 3, 4, 5, 6, 7, 8, -0.0f, 9, 10, 11};
  Put(a, odd);
  Put(i, kIdentity);
  Matrix4x4MultiplyCopy(a, a, i);
  EXPECT_EQ(Get(a), odd) << "a x I";
  Put(a, odd);
  Matrix4x4MultiplyCopy(i, i, a);
  EXPECT_EQ(Get(i), odd) << "I x a, written over I";
}

TEST_F(WidgetMathTest, TransformVec4AccumulatesInItsOrderAndMayWriteOverItsSource) {
  const u32 m = Unaligned(64);
  const u32 v = Unaligned(16);
  const u32 separate = Unaligned(16);
  Put(m, kOnes);
  // d0 runs x2, x1, x3, x0: -1e8 + 1e8 + 1 + 1 = 2 (row order: 1).
  PutVector(v, {1, kBig, -kBig, 1});
  EXPECT_EQ(TransformVec4(separate, m, v), separate);
  EXPECT_EQ(GetVector(separate)[0], 2.0f);
  EXPECT_EQ(TransformVec4(v, m, v), v);
  EXPECT_EQ(GetVector(v), GetVector(separate)) << "written over its source";

  // A point (x, y, 0, 1) lands at x row 0 + y row 1 + row 3.
  const Matrix placed = {2, 0.5f, 0, 0, -1, 3, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1};
  Put(m, placed);
  PutVector(v, {4, 5, 0, 1});
  TransformVec4(v, m, v);
  EXPECT_EQ(GetVector(v), (std::array<f32, 4>{2 * 4 - 5 + 10, 0.5f * 4 + 3 * 5 + 20, 0, 1}));
}

TEST_F(WidgetMathTest, NonFiniteElementsPropagate) {
  const u32 m = Unaligned(64);
  const u32 v = Unaligned(16);
  Matrix inf = kIdentity;
  inf[0] = std::numeric_limits<f32>::infinity();
  Put(m, inf);
  PutVector(v, {0, 1, 0, 1});
  TransformVec4(v, m, v);
  EXPECT_TRUE(std::isnan(GetVector(v)[0])) << "0 x infinity";
}

TEST_F(WidgetMathTest, StridedTransformRunsFromRowThreeUpWithoutFusing) {
  const u32 m = Unaligned(64);
  Put(m, kOnes);
  // Three vectors 20 bytes apart written 24 bytes apart, all at odd words.
  const u32 source = Unaligned(60);
  const u32 destination = Unaligned(72);
  PutVector(source, {1, 1, kBig, -kBig});  // w, z, y, x: -1e8 + 1e8 + 1 + 1
  PutVector(source + 20, {1, 2, 3, 4});
  PutVector(source + 40, {0, 0, 0, 0});
  TransformVec4Strided(destination, 24, source, 20, m, 3);
  EXPECT_EQ(GetVector(destination), (std::array<f32, 4>{2, 2, 2, 2}));
  EXPECT_EQ(GetVector(destination + 24), (std::array<f32, 4>{10, 10, 10, 10}));
  EXPECT_EQ(GetVector(destination + 48), (std::array<f32, 4>{0, 0, 0, 0}));

  // In place, over the run it reads.
  Put(m, kIdentity);
  Store<f32>(m + 48, 5.0f);  // x gains 5 w
  TransformVec4Strided(source, 20, source, 20, m, 2);
  EXPECT_EQ(GetVector(source + 20), (std::array<f32, 4>{21, 2, 3, 4}));

  // A count of 0 writes nothing.
  Store<u32>(destination, 0xDEADBEEF);
  TransformVec4Strided(destination, 16, source, 16, m, 0);
  EXPECT_EQ(Load<u32>(destination), 0xDEADBEEFu);
}

TEST_F(WidgetMathTest, StridedTransformTreatsDenormalsAsZero) {
  const f32 denormal = std::numeric_limits<f32>::denorm_min() * 1000;
  ASSERT_EQ(std::fpclassify(denormal), FP_SUBNORMAL);
  const u32 m = Unaligned(64);
  const u32 v = Unaligned(16);
  struct Case {
    const char* name;
    Matrix matrix;
    std::array<f32, 4> in;
    std::array<f32, 4> out;
  };
  Matrix tiny = kIdentity;
  tiny[0] = 1e-20f;
  Matrix denormal_element = kIdentity;
  denormal_element[5] = denormal;
  const Case cases[] = {
      // A denormal input component counts as zero.
      {"denormal input", kIdentity, {denormal, 2, 3, 4}, {0, 2, 3, 4}},
      // 1e-20 x 1e-20 is a denormal product, written as zero.
      {"denormal result", tiny, {1e-20f, 2, 3, 4}, {0, 2, 3, 4}},
      // So is a denormal matrix element: y x 0 leaves only the other rows.
      {"denormal element", denormal_element, {1, 1e30f, 3, 4}, {1, 0, 3, 4}},
  };
  for (const Case& c : cases) {
    Put(m, c.matrix);
    PutVector(v, c.in);
    TransformVec4Strided(v, 16, v, 16, m, 1);
    const std::array<f32, 4> out = GetVector(v);
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(std::bit_cast<u32>(out[i]) & 0x7FFFFFFFu, std::bit_cast<u32>(c.out[i])) << c.name << " lane " << i;
    }
  }
}

}  // namespace
