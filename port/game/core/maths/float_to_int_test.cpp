#include "port/game/core/maths/float_to_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The script machine's conversions come with the same function: a second
// definition in either header would not compile here.
#include "port/game/script/vm/script_numeric.h"

namespace {

constexpr s32 kMin = std::numeric_limits<s32>::min();
constexpr s32 kMax = std::numeric_limits<s32>::max();

struct Case {
  const char* name;
  f64 value;
  s32 expected;
};

TEST(TruncateToS32Test, SaturatesAtTheLimitsAndGivesTheLowestForNaN) {
  const f64 inf = std::numeric_limits<f64>::infinity();
  const Case cases[] = {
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
  for (const Case& c : cases) {
    EXPECT_EQ(TruncateToS32(c.value), c.expected) << c.name;
  }
}

TEST(TruncateToS32Test, SinglePrecisionArgumentsConvertAsTheyAre) {
  // 2^31 is the float nearest 2147483647: it saturates.
  EXPECT_EQ(TruncateToS32(2147483647.0f), kMax);
  EXPECT_EQ(TruncateToS32(-2147483648.0f), kMin);
  EXPECT_EQ(TruncateToS32(8388607.5f), 8388607);
  EXPECT_EQ(TruncateToS32(std::nanf("")), kMin);
}

}  // namespace
