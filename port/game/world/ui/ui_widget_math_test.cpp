// The widget matrix routines: the accumulation orders show in sums that
// cancel (1e8 + 1 is 1e8 in single precision), so a result of the right
// formula in another order fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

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

// The product is built for processors with fused multiply-add instructions
// and for those without; whichever runs must round as the library's fmaf.
TEST_F(WidgetMathTest, MultiplyCopyFusesEachStepAsTheLibrarysFmaf) {
  const u32 a = Unaligned(64);
  const u32 b = Unaligned(64);
  const u32 d = Unaligned(64);
  // (1 + 2^-12)^2 - (1 + 2^-11) is 2^-24 fused and 0 with a rounded product.
  const f32 near_one = 1.0f + std::ldexp(1.0f, -12);
  Matrix left = kIdentity;
  left[3] = near_one;
  Matrix right = kIdentity;
  right[0] = -(1.0f + std::ldexp(1.0f, -11));
  right[12] = near_one;
  Put(a, left);
  Put(b, right);
  Matrix4x4MultiplyCopy(d, a, b);
  EXPECT_EQ(Get(d)[0], std::ldexp(1.0f, -24));

  // Random matrices of mixed magnitudes against the steps written out.
  std::mt19937 rng(11);
  std::uniform_real_distribution<f32> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int round = 0; round < 200; ++round) {
    Matrix x{}, y{};
    for (u32 i = 0; i < 16; ++i) {
      x[i] = std::ldexp(mantissa(rng), exponent(rng));
      y[i] = std::ldexp(mantissa(rng), exponent(rng));
    }
    Put(a, x);
    Put(b, y);
    Matrix4x4MultiplyCopy(d, a, b);
    const Matrix got = Get(d);
    for (u32 i = 0; i < 4; ++i) {
      const f32* r = &x[4 * i];
      const auto at = [&y](u32 k, u32 j) { return y[4 * k + j]; };
      f32 want[4];
      want[0] = std::fmaf(r[2], at(2, 0), std::fmaf(r[1], at(1, 0), std::fmaf(r[3], at(3, 0), r[0] * at(0, 0))));
      for (u32 j = 1; j < 4; ++j) {
        want[j] = std::fmaf(r[2], at(2, j), std::fmaf(r[0], at(0, j), std::fmaf(r[3], at(3, j), r[1] * at(1, j))));
      }
      for (u32 j = 0; j < 4; ++j) {
        ASSERT_EQ(std::bit_cast<u32>(got[4 * i + j]), std::bit_cast<u32>(want[j]))
            << "round " << round << " element " << i << "," << j;
      }
    }
  }
}

// Runs that cross into the shifted top range are read and written vector
// by vector, word by word where a vector straddles the start; runs wholly
// on one side are walked by host pointers. All give the same vectors.
TEST_F(WidgetMathTest, StridedRunsAcrossTheTopRangeGiveTheSameVectors) {
  const u32 m = Unaligned(64);
  Matrix matrix{};
  for (u32 i = 0; i < 16; ++i) matrix[i] = static_cast<f32>(i) - 7.5f;
  Put(m, matrix);
  const std::array<std::array<f32, 4>, 3> in = {{{1, 2, 3, 4}, {-0.5f, 8, 0, 1}, {3, -3, 1e10f, 2}}};
  const u32 near = Unaligned(3 * 20);
  const u32 near_out = Unaligned(3 * 24);
  for (u32 n = 0; n < 3; ++n) PutVector(near + 20 * n, in[n]);
  TransformVec4Strided(near_out, 24, near, 20, m, 3);
  const struct {
    const char* name;
    u32 source;
    u32 destination;
  } runs[] = {
      {"a source straddling the top range", 0xE0000000u - 24, 0xE0001000u},
      {"a destination straddling the top range", 0xE0002000u, 0xE0000000u - 28},
      {"both in the top range", 0xE0003000u, 0xE0004000u},
  };
  for (const auto& run : runs) {
    for (u32 n = 0; n < 3; ++n) PutVector(run.source + 20 * n, in[n]);
    TransformVec4Strided(run.destination, 24, run.source, 20, m, 3);
    for (u32 n = 0; n < 3; ++n) {
      EXPECT_EQ(GetVector(run.destination + 24 * n), GetVector(near_out + 24 * n)) << run.name << ", vector " << n;
    }
  }
}

// The four-lane strided transform against one lane at a time, on values
// that reach denormals, signed zeros, infinities and NaNs, and on values
// where no flush can change a bit; each case runs flushing after every step
// and with the flushes skipped where they cannot matter.
TEST_F(WidgetMathTest, StridedTransformAgreesWithOneLaneAtATime) {
  const auto flush = [](f32 v) {
    const u32 bits = std::bit_cast<u32>(v);
    return std::bit_cast<f32>((bits & 0x7F800000u) != 0 ? bits : bits & 0x80000000u);
  };
  const f32 specials[] = {0.0f,
                          -0.0f,
                          std::numeric_limits<f32>::infinity(),
                          std::numeric_limits<f32>::quiet_NaN(),
                          std::numeric_limits<f32>::max(),
                          std::numeric_limits<f32>::denorm_min() * 77,
                          -std::numeric_limits<f32>::min(),
                          std::ldexp(1.0f, -50),
                          std::ldexp(-1.0f, -50),
                          std::nextafter(std::ldexp(1.0f, -50), 0.0f)};
  const struct {
    const char* name;
    int lowest_exponent;
    int specials;  // how many of the specials, from the first
  } ranges[] = {
      {"magnitudes down to denormals", -75, 10},
      {"magnitudes no flush can reach", -49, 5},
      {"magnitudes near 2^-50", -52, 9},
  };
  const u32 m = Unaligned(64);
  const u32 source = Unaligned(4 * 20);
  const u32 destination = Unaligned(4 * 24);
  for (const auto& range : ranges) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(range.lowest_exponent, 40);
    std::uniform_int_distribution<int> pick(0, 9);
    const auto value = [&] {
      const int p = pick(rng);
      return p < range.specials && pick(rng) == 0 ? specials[p] : std::ldexp(mantissa(rng), exponent(rng));
    };
    for (int round = 0; round < 200; ++round) {
      Matrix matrix{};
      for (f32& e : matrix) e = value();
      Put(m, matrix);
      std::array<std::array<f32, 4>, 4> in{};
      for (u32 n = 0; n < 4; ++n) {
        for (f32& e : in[n]) e = value();
        PutVector(source + 20 * n, in[n]);
      }
      for (bool every_step : {true, false}) {
        ui_widget_math_testing::SetFlushEveryStep(every_step);
        TransformVec4Strided(destination, 24, source, 20, m, 4);
        ui_widget_math_testing::SetFlushEveryStep(false);
        for (u32 n = 0; n < 4; ++n) {
          const std::array<f32, 4> got = GetVector(destination + 24 * n);
          for (u32 j = 0; j < 4; ++j) {
            const auto e = [&](u32 row) { return flush(matrix[4 * row + j]); };
            const auto x = [&](u32 k) { return flush(in[n][k]); };
            f32 t = flush(x(3) * e(3));
            t = flush(flush(x(2) * e(2)) + t);
            t = flush(flush(x(1) * e(1)) + t);
            t = flush(flush(x(0) * e(0)) + t);
            const std::string where =
                fmt::format("{}, {}, round {} vector {} lane {}", range.name,
                            every_step ? "flushing every step" : "flushing where it matters", round, n, j);
            // Which of two NaNs an add passes on is the host's choice.
            if (std::isnan(t)) {
              ASSERT_TRUE(std::isnan(got[j])) << where;
            } else {
              ASSERT_EQ(std::bit_cast<u32>(got[j]), std::bit_cast<u32>(t)) << where;
            }
          }
        }
      }
    }
  }
}

// Runs that share bytes, in place or shifted by a vector, with tiny values
// now and then: the answer is always that of one vector at a time, each read
// before the one before it was written (flushing every step gives that
// reference through the general path).
TEST_F(WidgetMathTest, OverlappingStridedRunsGoOneVectorAfterTheOther) {
  const struct {
    const char* name;
    s32 shift;  // destination less source
    u32 stride;
  } layouts[] = {
      {"in place, packed", 0, 16}, {"in place, spaced", 0, 20},  {"in place, stride 12", 0, 12},
      {"one vector on", 16, 16},   {"one vector back", -16, 16}, {"half a vector on", 8, 16},
  };
  const u32 m = Unaligned(64);
  const u32 area = Unaligned(4 * 64);
  const u32 source = area + 32;
  std::mt19937 rng(11);
  std::uniform_real_distribution<f32> value(-8.0f, 8.0f);
  std::uniform_int_distribution<int> rare(0, 40);
  Matrix matrix{};
  for (f32& e : matrix) e = value(rng);
  Put(m, matrix);
  for (const auto& layout : layouts) {
    for (u32 count = 1; count <= 9; ++count) {
      std::array<f32, 64> start{};
      for (f32& e : start) {
        e = rare(rng) == 0 ? std::numeric_limits<f32>::denorm_min() * 3 : value(rng);
      }
      std::array<std::array<u32, 64>, 2> got{};
      for (bool every_step : {true, false}) {
        for (u32 i = 0; i < 64; ++i) Store<f32>(area + 4 * i, start[i]);
        ui_widget_math_testing::SetFlushEveryStep(every_step);
        TransformVec4Strided(source + layout.shift, layout.stride, source, layout.stride, m, count);
        ui_widget_math_testing::SetFlushEveryStep(false);
        for (u32 i = 0; i < 64; ++i) got[every_step ? 0 : 1][i] = Load<u32>(area + 4 * i);
      }
      for (u32 i = 0; i < 64; ++i) {
        ASSERT_EQ(got[1][i], got[0][i]) << layout.name << ", " << count << " vectors, word " << i;
      }
    }
  }
}

// Packed runs in place (an element's corners) take their own path, two
// vectors to a register: over values with specials and tiny lanes, any
// count, and a matrix lying inside the run it transforms (read once, before
// any vector is written), it gives the general path's bits.
TEST_F(WidgetMathTest, PackedRunsInPlaceGiveTheGeneralPathsBits) {
  const f32 specials[] = {-0.0f,
                          std::numeric_limits<f32>::infinity(),
                          std::numeric_limits<f32>::quiet_NaN(),
                          std::numeric_limits<f32>::denorm_min() * 5,
                          std::ldexp(1.0f, -60),
                          std::numeric_limits<f32>::max()};
  const struct {
    const char* name;
    bool matrix_in_run;  // the matrix is vectors 4 to 7 of the run
    int special_one_in;  // a special value about once in this many
  } cases[] = {
      {"separate matrix, plain values", false, 0},
      {"separate matrix, specials", false, 12},
      {"matrix inside the run, plain values", true, 0},
      {"matrix inside the run, specials", true, 40},
  };
  const u32 area = image_.Reserve(16 * 16 + 16);
  const u32 separate = Unaligned(64);
  std::mt19937 rng(23);
  std::uniform_real_distribution<f32> value(-4.0f, 4.0f);
  for (const auto& c : cases) {
    std::uniform_int_distribution<int> pick(0, c.special_one_in == 0 ? 0 : c.special_one_in - 1);
    std::uniform_int_distribution<int> which(0, 5);
    for (u32 count = 0; count <= 13; ++count) {
      if (c.matrix_in_run && count < 8) continue;
      for (int round = 0; round < 20; ++round) {
        std::array<f32, 64> start{};
        for (f32& e : start) e = c.special_one_in != 0 && pick(rng) == 0 ? specials[which(rng)] : value(rng);
        Matrix matrix{};
        for (f32& e : matrix) e = value(rng);
        const u32 m = c.matrix_in_run ? area + 64 : separate;
        std::array<std::array<u32, 64>, 2> got{};
        for (bool every_step : {true, false}) {
          for (u32 i = 0; i < 64; ++i) Store<f32>(area + 4 * i, start[i]);
          Put(m, matrix);
          ui_widget_math_testing::SetFlushEveryStep(every_step);
          TransformVec4Strided(area, 16, area, 16, m, count);
          ui_widget_math_testing::SetFlushEveryStep(false);
          for (u32 i = 0; i < 64; ++i) got[every_step ? 0 : 1][i] = Load<u32>(area + 4 * i);
        }
        for (u32 i = 0; i < 64; ++i) {
          const f32 want = std::bit_cast<f32>(got[0][i]);
          const std::string where = fmt::format("{}, {} vectors, round {}, word {}", c.name, count, round, i);
          // Which of two NaNs an add passes on is the host's choice.
          if (std::isnan(want)) {
            ASSERT_TRUE(std::isnan(std::bit_cast<f32>(got[1][i]))) << where;
          } else {
            ASSERT_EQ(got[1][i], got[0][i]) << where;
          }
        }
      }
    }
  }
}

// An element's four corners in place take a path of their own, which
// reads the matrix and all four corners before writing any: with a denormal
// at each of the 32 places in turn (its check covers each row and each
// corner once), a matrix over the corners themselves, at any multiple of 4
// and up against the high range, it gives the general path's bits and
// writes the corners' 64 bytes and nothing else.
TEST_F(WidgetMathTest, AnElementsCornersGiveTheGeneralPathsBitsAndTouchNothingElse) {
  const u32 scratch = image_.Reserve(512) + 128;
  const struct {
    const char* name;
    u32 corners;  // guest address of the four corners
    s32 matrix;   // matrix address less the corners'
  } layouts[] = {
      {"matrix apart", scratch + 64, 128},
      {"4 bytes on, matrix apart", scratch + 68, -64},
      {"matrix over the corners", scratch + 64, 0},
      {"matrix half over the corners", scratch + 64, 32},
      {"matrix ending in the first corner", scratch + 100, -52},
      {"ending at the high range", 0xE0000000u - 64, -128},
      {"crossing into the high range", 0xE0000000u - 60, -128},
  };
  // Denormals, which a skipped flush passes on.
  const f32 tiny_values[] = {std::numeric_limits<f32>::denorm_min() * 5, -std::numeric_limits<f32>::denorm_min() * 77,
                             std::numeric_limits<f32>::min() / 2};
  std::mt19937 rng(31);
  std::uniform_real_distribution<f32> value(-4.0f, 4.0f);
  for (const auto& layout : layouts) {
    const u32 corners = layout.corners;
    const u32 matrix = corners + static_cast<u32>(layout.matrix);
    const u32 low = std::min(corners, matrix) - 16;
    const u32 high = std::max(corners, matrix) + 64 + 16;
    // -1: no tiny value; 0-15 a matrix word; 16-31 a corner word.
    for (int place = -1; place < 32; ++place) {
      std::vector<f32> start((high - low) / 4);
      for (f32& e : start) e = value(rng);
      // Zeros of both signs among the corners.
      start[(corners - low) / 4 + 2] = 0.0f;
      start[(corners - low) / 4 + 7] = -0.0f;
      const bool apart = matrix + 64 <= corners || corners + 64 <= matrix;
      if (apart) {
        // The identity and corner v the unit vector of lane v: a tiny value
        // anywhere makes a product with nothing else in its sum, so skipping
        // its flush would show.
        for (u32 i = 0; i < 16; ++i) {
          start[(matrix - low) / 4 + i] = i % 5 == 0 ? 1.0f : 0.0f;
          start[(corners - low) / 4 + i] = i % 5 == 0 ? (i % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
        }
      } else if (place >= 0) {
        continue;  // the bytes overlap: read before written, with plain values
      }
      const f32 tiny = tiny_values[static_cast<u32>(place + 1) % 3];
      if (place >= 0) {
        const u32 at = place < 16 ? matrix + 4 * place : corners + 4 * (place - 16);
        start[(at - low) / 4] = tiny;
      }
      std::array<std::vector<u32>, 2> got;
      for (bool every_step : {true, false}) {
        for (u32 i = 0; i < start.size(); ++i) Store<f32>(low + 4 * i, start[i]);
        ui_widget_math_testing::SetFlushEveryStep(every_step);
        TransformVec4Strided(corners, 16, corners, 16, matrix, 4);
        ui_widget_math_testing::SetFlushEveryStep(false);
        for (u32 i = 0; i < start.size(); ++i) got[every_step ? 0 : 1].push_back(Load<u32>(low + 4 * i));
      }
      for (u32 i = 0; i < start.size(); ++i) {
        const u32 address = low + 4 * i;
        const std::string where = fmt::format("{}, tiny value at {}, word at {:#x}", layout.name, place, address);
        if (address < corners || address >= corners + 64) {
          ASSERT_EQ(got[1][i], std::bit_cast<u32>(start[i])) << where << " is outside the corners";
        } else if (std::isnan(std::bit_cast<f32>(got[0][i]))) {
          ASSERT_TRUE(std::isnan(std::bit_cast<f32>(got[1][i]))) << where;
        } else {
          ASSERT_EQ(got[1][i], got[0][i]) << where;
        }
      }
    }
  }
}

TEST_F(WidgetMathTest, ATinyValueInAnyMatrixRowIsFlushedInEveryProduct) {
  // The identity with one denormal beside the diagonal: the unit vector of
  // that row makes its product the only non-zero term, which must flush.
  const f32 tiny = std::numeric_limits<f32>::denorm_min() * 77;
  const u32 m = Unaligned(64);
  const u32 source = Unaligned(16);
  const u32 destination = Unaligned(16);
  for (u32 row = 0; row < 4; ++row) {
    Matrix matrix{};
    for (u32 i = 0; i < 4; ++i) matrix[5 * i] = 1.0f;
    const u32 column = (row + 1) % 4;
    matrix[4 * row + column] = tiny;
    Put(m, matrix);
    std::array<f32, 4> unit{};
    unit[row] = 1.0f;
    PutVector(source, unit);
    TransformVec4Strided(destination, 16, source, 16, m, 1);
    std::array<f32, 4> expected{};
    expected[row] = 1.0f;
    const std::array<f32, 4> got = GetVector(destination);
    for (u32 j = 0; j < 4; ++j) {
      EXPECT_EQ(std::bit_cast<u32>(got[j]), std::bit_cast<u32>(expected[j])) << "row " << row << " lane " << j;
    }
  }
}

}  // namespace
