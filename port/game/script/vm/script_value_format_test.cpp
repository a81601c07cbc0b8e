/*
 * Pins down the exact text of floats and integers, including the digit counts at the edges of the
 * fixed and scientific ranges. Random floats are then printed and read back through TextToFloat,
 * and the display tests follow several values through the one shared buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "port/game/core/maths/numeric_conversions.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/vm_test_support.h"

namespace {

using ScriptValueFormatTest = VmTest;

// The string is built up to the terminator, independently of the returned count, so comparing the
// two catches a count that disagrees with the text.
std::string Format(f64 value, s32* count = nullptr) {
  char buffer[ScriptFormat::kNumberTextSize];
  s32 n = ScriptValue::FormatFloat(buffer, value);
  if (count != nullptr) {
    *count = n;
  }
  return std::string(buffer);
}

TEST_F(ScriptValueFormatTest, FormatFloatWritesTheMachinesFloatText) {
  struct Case {
    f32 value;
    const char* text;
  } cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "0.0"},     // the sign of zero is dropped
      {1.5f, "1.50000"},  // one digit before the point, five after
      {-3.25f, "-3.25000"},
      {2.3f, "2.30000"},  // the rounding addend hides single-precision noise
      {3.14159265f, "3.14159"},
      {10.0f, "10.0000"},
      {100.0f, "100.000"},
      {12345.5f, "12345.5"},
      {100000.0f, "100000.0"},  // e = 5: seven digits, six before the point
      {999999.0f, "999999.1"},
      {1000000.0f, "1.00000e6"},
      {1e10f, "1.00000e10"},
      {-2.5e12f, "-2.50000e12"},
      {0.5f, "0.500000"},  // e = -1: a 0 before the point, six after
      {0.25f, "0.250000"},
      {0.1f, "0.1000005"},  // log10 comes out exactly -1: one digit more
      {0.01f, "0.01000050"},
      {0.0025f, "0.00250049"},
      {0.0001f, "1.00000e-4"},  // below e = -3: scientific
      {0.00012345f, "1.23450e-4"},
      {1e-30f, "1.00000e-30"},
      {9.9999999f, "10.0000"},  // a leading digit that rounds to ten moves up a decade
  };
  // Each f32 widens to f64 without loss, so the formatter sees the single-precision value, noise
  // included. The returned count leaves out the terminator.
  for (const Case& c : cases) {
    s32 n = 0;
    EXPECT_EQ(Format(c.value, &n), c.text) << c.value;
    EXPECT_EQ(n, static_cast<s32>(std::string(c.text).size())) << c.value;
  }
}

TEST_F(ScriptValueFormatTest, NotANumberAndInfinitiesHaveTextsAtofReads) {
  EXPECT_EQ(Format(std::numeric_limits<f64>::quiet_NaN()), "nan");
  EXPECT_EQ(Format(std::numeric_limits<f64>::infinity()), "inf");
  s32 n = 0;
  EXPECT_EQ(Format(-std::numeric_limits<f64>::infinity(), &n), "-inf");
  EXPECT_EQ(n, 4);
  EXPECT_TRUE(std::isnan(TextToFloat("nan")));
  EXPECT_EQ(TextToFloat("-inf"), -std::numeric_limits<f64>::infinity());
}

TEST_F(ScriptValueFormatTest, EveryTextReadsBackToTheFloatWithinSixDigits) {
  // The fixed seed gives the same engine sequence in each run, and the failure message repeats it.
  std::mt19937 rng(2024);
  // Drawing the exponent rather than the value spreads the samples evenly over the decades. The
  // upper end of 1e38 stays below the largest f32, about 3.4e38, so no sample becomes infinite.
  std::uniform_real_distribution<f64> exponent(-38.0, 38.0);
  for (int i = 0; i < 20000; ++i) {
    f32 value = static_cast<f32>(std::pow(10.0, exponent(rng)));
    if (rng() % 2 != 0) {
      value = -value;
    }
    std::string text = Format(value);
    // Strictly less, because the terminator needs a byte of the buffer too.
    ASSERT_LT(text.size(), ScriptFormat::kNumberTextSize) << value;
    f64 back = TextToFloat(text);
    // The tolerance grows with the value: a printed 1000 may read back up to 0.6 away.
    EXPECT_NEAR(back, value, std::fabs(value) * 6e-4) << value << " printed " << text << " (seed 2024)";
  }
}

TEST_F(ScriptValueFormatTest, DisplayTextPrintsNumbersIntoTheSharedBuffer) {
  ScriptValue f{std::bit_cast<u32>(1.5f), ScriptType::Float};
  ScriptValue i{static_cast<u32>(-42), ScriptType::Int};
  ScriptValue u{0xFFFFFFFF, ScriptType::UInt};
  ScriptValue h{0x1234, ScriptType::Handle};
  u32 text = Text("words");
  ScriptValue s{text, ScriptType::StaticString};
  ScriptValue nil{};

  u32 buffer = ScriptValue::ToDisplayText(&f);
  EXPECT_EQ(TextOf(buffer), "1.500000");
  // The same address comes back and the text behind it changes from 1.500000 to -42, so each text
  // has to be checked before the next number is printed.
  EXPECT_EQ(ScriptValue::ToDisplayText(&i), buffer);
  EXPECT_EQ(TextOf(buffer), "-42");
  ScriptValue::ToDisplayText(&u);
  EXPECT_EQ(TextOf(buffer), "4294967295");
  ScriptValue::ToDisplayText(&h);
  EXPECT_EQ(TextOf(buffer), "4660");
  // A string answers its own text address and leaves the shared buffer alone.
  EXPECT_EQ(ScriptValue::ToDisplayText(&s), text);
  EXPECT_EQ(ScriptValue::ToDisplayText(&nil), 0u);

  ScriptValue largest{std::bit_cast<u32>(-std::numeric_limits<f32>::max()), ScriptType::Float};
  ScriptValue::ToDisplayText(&largest);
  EXPECT_EQ(TextOf(buffer).size(), 47u);  // sign, 39 digits, point, 6 decimals
}

TEST_F(ScriptValueFormatTest, IntegerTextsAreDecimalAndAtoiReadsThemBack) {
  char buffer[ScriptFormat::kNumberTextSize];
  // One word gives two texts: read as signed it has a minus and ten digits, 11 characters, and
  // read as unsigned just the ten digits.
  EXPECT_EQ(FormatIntegerText(buffer, 0x80000000u), 11);
  EXPECT_STREQ(buffer, "-2147483648");
  EXPECT_EQ(TextToInt(buffer), static_cast<s32>(0x80000000u));
  EXPECT_EQ(FormatIdentifierText(buffer, 0x80000000u), 10);
  EXPECT_STREQ(buffer, "2147483648");
  EXPECT_EQ(TextToInt(buffer), 0x7FFFFFFF);  // a signed reading saturates
}

}  // namespace
