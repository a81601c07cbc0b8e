/*
 * Checks the three ways two values are combined: ordering, exact equality and in-place arithmetic.
 * Ordering treats counted and static texts as one kind and compares their bytes, while exact
 * equality wants identical type codes and looks at the text only for counted strings. Arithmetic
 * changes the left value only when both sides have the same numeric type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/vm_test_support.h"

namespace {

using ScriptValueOrderTest = VmTest;

// Payloads are plain 32-bit words, so a float goes in as its bit pattern.
u32 Bits(f32 f) { return std::bit_cast<u32>(f); }
constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

TEST_F(ScriptValueOrderTest, OrderingTableAcrossTypes) {
  u32 ab = Text("ab");
  u32 abc = Text("abc");
  // The escape ends at C3 because x is no hex digit. As a signed char that byte would be -61 and
  // sort before the letters; the table expects it after them.
  u32 high = Text("\xC3x");  // bytes compare unsigned
  // Counted text starts behind the 2-byte count.
  u32 ab_counted = Block("ab") + 2;
  struct Case {
    const char* name;
    ScriptValue a, b;
    u32 less, greater;
  } cases[] = {
      {"int -1 < int 0", {0xFFFFFFFF, ScriptType::Int}, {0, ScriptType::Int}, 1, 0},
      {"id 0xFFFFFFFF > id 0", {0xFFFFFFFF, ScriptType::UInt}, {0, ScriptType::UInt}, 0, 1},
      {"handles unsigned", {0x80000000, ScriptType::Handle}, {1, ScriptType::Handle}, 0, 1},
      {"equal ints", {5, ScriptType::Int}, {5, ScriptType::Int}, 0, 0},
      {"1.0 < 2.0", {Bits(1.0f), ScriptType::Float}, {Bits(2.0f), ScriptType::Float}, 1, 0},
      {"-0.0 and 0.0 are the same", {Bits(-0.0f), ScriptType::Float}, {Bits(0.0f), ScriptType::Float}, 0, 0},
      {"1.0 and NaN", {Bits(1.0f), ScriptType::Float}, {Bits(kNaN), ScriptType::Float}, 0, 0},
      {"ab < abc", {ab, ScriptType::StaticString}, {abc, ScriptType::StaticString}, 1, 0},
      {"equal texts", {abc, ScriptType::StaticString}, {Text("abc"), ScriptType::StaticString}, 0, 0},
      {"ab < high byte", {ab, ScriptType::StaticString}, {high, ScriptType::StaticString}, 1, 0},
      {"counted and static text are one kind", {ab_counted, ScriptType::String}, {ab, ScriptType::StaticString}, 0, 0},
      {"counted ab < static abc", {ab_counted, ScriptType::String}, {abc, ScriptType::StaticString}, 1, 0},
      {"nil and nil", {0, ScriptType::Nil}, {0, ScriptType::Nil}, 0, 0},
      {"object addresses by payload", {0x10, ScriptType::ObjectAddress}, {0x20, ScriptType::ObjectAddress}, 1, 0},
      {"descriptor types by payload", {0x90, 12}, {0x30, 12}, 0, 1},
      // Different kinds order by type code, so keys of two kinds never meet.
      {"int -1 before id 0", {0xFFFFFFFF, ScriptType::Int}, {0, ScriptType::UInt}, 1, 0},
      {"text after float", {ab, ScriptType::StaticString}, {Bits(9.0f), ScriptType::Float}, 0, 1},
      {"nil before everything", {0, ScriptType::Nil}, {0, ScriptType::Int}, 1, 0},
  };
  // Less and Greater both answer 0 for equal values and also for a NaN, so two zeros alone do not
  // prove equality. Swapping the operands must turn Greater into Less, which the third check
  // verifies for each row.
  for (const Case& c : cases) {
    EXPECT_EQ(ScriptValue::Less(&c.a, &c.b), c.less) << c.name;
    EXPECT_EQ(ScriptValue::Greater(&c.a, &c.b), c.greater) << c.name;
    // The mirror image.
    EXPECT_EQ(ScriptValue::Less(&c.b, &c.a), c.greater) << c.name << " (mirrored)";
  }
}

// Outside counted strings the raw words decide. Equal static texts at two addresses therefore
// differ, 0.0 and -0.0 differ by their sign bit (0 against 0x80000000), and a NaN equals itself
// because its bits match.
TEST_F(ScriptValueOrderTest, ExactEqualityComparesCountedTextsAndOtherwisePayloads) {
  u32 same_a = Block("same") + 2;
  u32 same_b = Block("same") + 2;
  u32 static_a = Text("same");
  u32 static_b = Text("same");
  struct Case {
    const char* name;
    ScriptValue a, b;
    u32 equal;
  } cases[] = {
      {"counted texts in two blocks", {same_a, ScriptType::String}, {same_b, ScriptType::String}, 1},
      {"counted prefix", {same_a, ScriptType::String}, {Block("sam") + 2, ScriptType::String}, 0},
      {"static texts at two addresses", {static_a, ScriptType::StaticString}, {static_b, ScriptType::StaticString}, 0},
      {"the same static text", {static_a, ScriptType::StaticString}, {static_a, ScriptType::StaticString}, 1},
      {"0.0 and -0.0", {Bits(0.0f), ScriptType::Float}, {Bits(-0.0f), ScriptType::Float}, 0},
      {"NaN and itself", {Bits(kNaN), ScriptType::Float}, {Bits(kNaN), ScriptType::Float}, 1},
      {"int and id of one word", {7, ScriptType::Int}, {7, ScriptType::UInt}, 0},
      {"counted and static text", {same_a, ScriptType::String}, {static_a, ScriptType::StaticString}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScriptValue::EqualsExact(&c.a, &c.b), c.equal) << c.name;
  }
}

TEST_F(ScriptValueOrderTest, InPlaceArithmeticOnlyForTwoNumbersOfOneKind) {
  struct Case {
    const char* name;
    ScriptValue a, b;
    u32 done;
    // In rows where done is 0, both fields repeat the left payload, since a refused operation must
    // leave it unchanged. Integer results are taken modulo 2^32: 0xFFFFFFFF + 2 gives 1, and
    // 0xFFFFFFFF - 2 gives 0xFFFFFFFD.
    u32 sum, difference;
  } cases[] = {
      {"floats", {Bits(1.5f), ScriptType::Float}, {Bits(0.25f), ScriptType::Float}, 1, Bits(1.75f), Bits(1.25f)},
      {"ints wrap", {0x7FFFFFFF, ScriptType::Int}, {1, ScriptType::Int}, 1, 0x80000000, 0x7FFFFFFE},
      {"ids wrap", {0xFFFFFFFF, ScriptType::UInt}, {2, ScriptType::UInt}, 1, 1, 0xFFFFFFFD},
      {"int and float", {1, ScriptType::Int}, {Bits(1.0f), ScriptType::Float}, 0, 1, 1},
      {"handles", {1, ScriptType::Handle}, {1, ScriptType::Handle}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // The operation writes into its left operand, so it works on a copy and the table row stays
    // intact.
    ScriptValue a = c.a;
    EXPECT_EQ(ScriptValue::AddInPlace(&a, &c.b), c.done) << c.name;
    EXPECT_EQ(a.payload, c.sum) << c.name;
    EXPECT_EQ(a.type, c.a.type) << c.name;
    // Starts again from the row's value; otherwise the subtraction would work on the sum.
    a = c.a;
    EXPECT_EQ(ScriptValue::SubtractInPlace(&a, &c.b), c.done) << c.name;
    EXPECT_EQ(a.payload, c.difference) << c.name;
  }
}

}  // namespace
