/*
 * Checks three truncating conversions from floating point: to 32 bits, to 64 bits, and to the low
 * word of the 64-bit result. The tests run through tables of named inputs, placed mainly around
 * the points where truncation gives way to saturation, and need no guest memory.
 */
#include "port/game/core/maths/float_to_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The processor's 64-bit forms and the script machine's conversions come
// with the same functions: a second definition in any of these headers
// would not compile here.
#include "port/game/core/maths/numeric_conversions.h"
#include "port/game/core/maths/ppc_arith.h"

namespace {

constexpr s32 kMin = std::numeric_limits<s32>::min();
constexpr s32 kMax = std::numeric_limits<s32>::max();

// T is the result type, so one row shape serves s32, s64 and u32 results. The input is an f64,
// which is why single-precision arguments are tested apart from the tables.
template <typename T>
struct Case {
  const char* name;
  f64 value;
  T expected;
};

TEST(TruncateToS32Test, SaturatesAtTheLimitsAndGivesTheLowestForNaN) {
  const f64 inf = std::numeric_limits<f64>::infinity();
  // Near 2^31 a double still has 22 bits for the fraction, so inputs such as 2147483646.75 are
  // exact and can lie between two integers. NaN needs rows of its own because it compares false
  // with both limits, so only an explicit check keeps it from the cast.
  const Case<s32> cases[] = {
      {"quiet NaN", std::numeric_limits<f64>::quiet_NaN(), kMin},
      {"negative NaN", -std::numeric_limits<f64>::quiet_NaN(), kMin},
      {"plus infinity", inf, kMax},
      {"minus infinity", -inf, kMin},
      {"the largest integer", 2147483647.0, kMax},
      {"just below the largest", 2147483646.75, 2147483646},
      {"between the largest and 2^31", 2147483647.5, kMax},
      {"2^31", 2147483648.0, kMax},
      {"just past 2^31", 2147483649.0, kMax},
      {"the smallest integer", -2147483648.0, kMin},
      {"just above the smallest", -2147483647.5, -2147483647},
      {"between the smallest and the next below", -2147483648.5, kMin},
      {"just past the smallest", -2147483649.0, kMin},
      {"a positive fraction truncates toward zero", 2.9, 2},
      {"a negative fraction truncates toward zero", -2.9, -2},
      {"minus zero", -0.0, 0},
      {"the largest double", std::numeric_limits<f64>::max(), kMax},
      {"the lowest double", std::numeric_limits<f64>::lowest(), kMin},
  };
  for (const Case<s32>& c : cases) {
    EXPECT_EQ(TruncateToS32(c.value), c.expected) << c.name;
  }
}

TEST(TruncateToS32Test, SinglePrecisionArgumentsConvertAsTheyAre) {
  // 2^31 is the float nearest 2147483647: it saturates.
  EXPECT_EQ(TruncateToS32(2147483647.0f), kMax);
  EXPECT_EQ(TruncateToS32(-2147483648.0f), kMin);
  // 2^23 - 0.5 is the largest float with a fraction. Rounding to nearest would give 8388608.
  EXPECT_EQ(TruncateToS32(8388607.5f), 8388607);
  EXPECT_EQ(TruncateToS32(std::nanf("")), kMin);
}

TEST(TruncateToS64Test, SaturatesAtTheLimitsAndGivesTheLowestForNaN) {
  constexpr s64 kMin64 = std::numeric_limits<s64>::min();
  constexpr s64 kMax64 = std::numeric_limits<s64>::max();
  const f64 inf = std::numeric_limits<f64>::infinity();
  // 2^63 - 1 has no double of its own: the doubles around it are 2^63 and 2^63 - 1024, so these
  // two rows meet at the limit. 4294967301.5 would saturate in the 32-bit form and must not do so
  // here.
  const Case<s64> cases[] = {
      {"quiet NaN", std::numeric_limits<f64>::quiet_NaN(), kMin64},
      {"plus infinity", inf, kMax64},
      {"minus infinity", -inf, kMin64},
      {"2^63", 9223372036854775808.0, kMax64},
      {"the largest double below 2^63", 9223372036854774784.0, 9223372036854774784},
      {"-2^63", -9223372036854775808.0, kMin64},
      {"past -2^63", -9223372036854777856.0, kMin64},
      {"past 2^32", 4294967301.5, 4294967301},
      {"a negative fraction truncates toward zero", -2.9, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncateToS64(c.value), c.expected) << c.name;
  }
}

TEST(TruncateToS64Test, TheLowWordIsTheLowHalfOfTheSaturatedResult) {
  // Saturation happens in 64 bits before the upper half is dropped: the lowest value ends in 32
  // zero bits, the largest in 32 ones. 4294967301 is 2^32 + 5 and leaves 5.
  const Case<u32> cases[] = {
      {"NaN: the lowest value's low half", std::numeric_limits<f64>::quiet_NaN(), 0u},
      {"2^63 and above: the largest value's", 1.0e19, 0xFFFFFFFFu},
      {"-2^63 and below: the lowest value's", -1.0e19, 0u},
      {"minus one", -1.0, 0xFFFFFFFFu},
      {"past 2^32: wraps", 4294967301.5, 5u},
      {"a fraction", 3.75, 3u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncateLowWord(c.value), c.expected) << c.name;
  }
  // The argument is widened to a double and is still a NaN, so it gives the lowest value, whose
  // low half is 0.
  EXPECT_EQ(TruncateLowWord(std::nanf("")), 0u) << "a single-precision NaN";
}

}  // namespace
