/*
 * Pins down what each script operator yields by pushing operands on a VM's value stack, applying
 * an operator by its index and comparing the one value left on top. Tables of cases go through
 * RunAll to Run, which also proves that values below the operands survive and that the number of
 * used string blocks returns to where it began. Further tests call a handler or the table lookups
 * directly, install a recording descriptor type, and check which calls are refused. The expected
 * numbers are the language's own rules, and several differ from what plain C++ arithmetic gives or
 * defines.
 */
#include "port/game/script/vm/script_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/vm_test_support.h"

namespace {

using orv::testing::ScopedLogCapture;
using S = ScriptStack;
namespace O = ScriptOperator;

// Payloads are raw words, so floats are compared by bits: 1.0f is 0x3F800000, and -0.0f would not
// pass for 0.0f although the two compare equal as floats.
u32 Bits(f32 f) { return std::bit_cast<u32>(f); }
constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kInf = std::numeric_limits<f32>::infinity();
// Unsigned, so that 0x80000000 needs no signed literal; I() and EI() take an s32 and turn it into
// the lowest integer.
constexpr u32 kIntMin = 0x80000000u;

// An operand: a value, or a text that the test turns into a counted string.
struct Operand {
  u32 payload = 0;
  s32 type = ScriptType::Nil;
  // When set, Push makes a counted string from it and ignores payload and type. A static string
  // leaves it null and carries its address in payload.
  const char* counted = nullptr;
};
Operand Nil() { return {}; }
Operand F(f32 v) { return {Bits(v), ScriptType::Float}; }
Operand I(s32 v) { return {static_cast<u32>(v), ScriptType::Int}; }
Operand U(u32 v) { return {v, ScriptType::UInt}; }
Operand H(u32 v) { return {v, ScriptType::Handle}; }
// Keeps just the pointer. The block is made when Push runs, after Run has taken its block count,
// so a block the operator fails to release shows up as a difference.
Operand Str(const char* text) { return {0, ScriptType::String, text}; }

// The expected result: a value, NaN, or a counted text.
struct Expect {
  s32 type;
  u32 payload = 0;
  const char* text = nullptr;
  // A NaN has many bit patterns, so Run tests such a result with isnan and leaves the payload out
  // of the comparison.
  bool nan = false;
};
Expect ENil() { return {ScriptType::Nil}; }
Expect EF(f32 v) {
  return std::isnan(v) ? Expect{ScriptType::Float, 0, nullptr, true} : Expect{ScriptType::Float, Bits(v)};
}
Expect EI(s32 v) { return {ScriptType::Int, static_cast<u32>(v)}; }
Expect EU(u32 v) { return {ScriptType::UInt, v}; }
Expect EStr(const char* text) { return {ScriptType::String, 0, text}; }

// One row of a test table. The operator index alone decides whether `right` is pushed, so a unary
// row can leave it as {}.
struct Case {
  const char* name;
  s32 op;
  Operand left;
  Operand right;  // unused for unary operators
  Expect result;
};

// Fixture that turns a Case into stack traffic. Run carries the checks common to all cases, so a
// new operator rule usually needs just another row.
class ScriptOperatorTest : public VmTest {
 public:
  void Push(const Operand& o) {
    if (o.counted != nullptr) {
      S::PushString(Vm(), Block(o.counted));
    } else {
      S::PushRaw(Vm(), o.payload, static_cast<u8>(o.type));
    }
  }

  // The order matters: the block count is read before any operand exists and compared again after
  // everything is dropped. A failed ASSERT returns from Run alone, so RunAll still goes on to the
  // next case, and the trace names the row that failed.
  void Run(const Case& c) {
    SCOPED_TRACE(c.name);
    PrepareStack();
    u32 before = UsedBlocks();
    S::PushInt(Vm(), 12345);  // below the operands: must survive
    Push(c.left);
    bool binary = c.op >= O::FirstBinary;
    if (binary) {
      // Pushed last so that it lies on top, because the handlers pop the right operand first.
      // Swapping the pushes would turn 10 - 3 into 3 - 10.
      Push(c.right);
      ASSERT_TRUE(ScriptOp::ApplyBinary(Vm(), c.op));
    } else {
      ASSERT_TRUE(ScriptOp::ApplyUnary(Vm(), c.op));
    }
    // Fatal, because the lines below read the top value and discard two. The count is the marker
    // 12345 plus one result; an operand left behind would make it 3.
    ASSERT_EQ(Count(), 2u) << "exactly one result";
    EXPECT_EQ(TopType(), c.result.type);
    if (c.result.nan) {
      EXPECT_TRUE(std::isnan(TopFloat()));
    } else if (c.result.text != nullptr) {
      EXPECT_EQ(TopText(), c.result.text);
      // The count is looked up from two bytes before the characters that the payload points at.
      // One means that the stack entry is the sole holder; a reference the join forgot to drop
      // would show as 2.
      EXPECT_EQ(ScriptString::Count(TopPayload() - 2), 1) << "held by the stack only";
    } else {
      EXPECT_EQ(TopPayload(), c.result.payload);
    }
    S::Discard(Vm(), 1);
    EXPECT_EQ(TopPayload(), 12345u);
    S::Discard(Vm(), 1);
    // Must come after both discards, since a text result keeps its block in use until it leaves
    // the stack.
    EXPECT_EQ(UsedBlocks(), before) << "no block left behind";
  }

  void RunAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      Run(c);
    }
  }
};

// Division by zero gives 0 and the remainder gives the left operand, so quotient * divisor +
// remainder still equals the left: 0 * 0 + 7 = 7. INT_MIN with -1 follows the same pattern, where
// the C++ operators would be undefined. An id on either side makes the division unsigned: -1
// becomes 0xFFFFFFFF, and half of that is 0x7FFFFFFF.
TEST_F(ScriptOperatorTest, DivisionAndRemainder) {
  RunAll({
      {"7 / 0", O::Divide, I(7), I(0), EI(0)},
      {"7 % 0", O::Remainder, I(7), I(0), EI(7)},
      {"INT_MIN / -1", O::Divide, I(kIntMin), I(-1), EI(0)},
      {"INT_MIN % -1", O::Remainder, I(kIntMin), I(-1), EI(kIntMin)},
      {"-7 / 2 truncates", O::Divide, I(-7), I(2), EI(-3)},
      {"-7 % 2", O::Remainder, I(-7), I(2), EI(-1)},
      {"id 10 / id 0", O::Divide, U(10), U(0), EU(0)},
      {"id 10 % id 0", O::Remainder, U(10), U(0), EU(10)},
      {"id 0xFFFFFFFF / int 2", O::Divide, U(0xFFFFFFFF), I(2), EU(0x7FFFFFFF)},
      {"int -1 / id 2 is unsigned", O::Divide, I(-1), U(2), EU(0x7FFFFFFF)},
      {"1.0 / 0.0", O::Divide, F(1.0f), F(0.0f), EF(kInf)},
      {"0.0 / 0.0", O::Divide, F(0.0f), F(0.0f), EF(kNaN)},
      {"int 1 / float 4.0", O::Divide, I(1), F(4.0f), EF(0.25f)},
      {"float % is not defined", O::Remainder, F(5.5f), I(2), ENil()},
  });
}

// Integers keep the low 32 bits, so 65536 * 65536 = 2^32 becomes 0. An id with an int gives an id,
// and a float turns the int beside it into a float. Nil counts as zero and takes the other side's
// type, while two nils stay nil.
TEST_F(ScriptOperatorTest, ArithmeticWrapsAndPromotes) {
  RunAll({
      {"INT_MAX + 1 wraps", O::Add, I(0x7FFFFFFF), I(1), EI(kIntMin)},
      {"INT_MIN - 1 wraps", O::Subtract, I(kIntMin), I(1), EI(0x7FFFFFFF)},
      {"65536 * 65536", O::Multiply, I(65536), I(65536), EI(0)},
      {"int 3 * id 4", O::Multiply, I(3), U(4), EU(12)},
      {"id 10 - int 3", O::Subtract, U(10), I(3), EU(7)},
      {"id 1 - id 2 wraps", O::Subtract, U(1), U(2), EU(0xFFFFFFFF)},
      {"int 2 + float 0.5", O::Add, I(2), F(0.5f), EF(2.5f)},
      {"float 1e30 * 1e30", O::Multiply, F(1e30f), F(1e30f), EF(kInf)},
      {"nil + 5", O::Add, Nil(), I(5), EI(5)},
      {"nil + id", O::Add, Nil(), U(5), EU(5)},
      {"nil + nil", O::Add, Nil(), Nil(), ENil()},
      {"handle + float", O::Add, H(1), F(1.0f), ENil()},
      {"text * 2", O::Multiply, Str("12"), I(2), ENil()},
  });
}

// The count's low six bits are used: 32 to 63 shift every bit out, and 64 becomes 0 and changes
// nothing. The left operand alone sets the result type and whether a right shift copies the sign,
// so int -8 >> id 1 is -4.
TEST_F(ScriptOperatorTest, Shifts) {
  // For the negative counts, -33 & 63 is 31, so 1 >> -33 is 1 << 31, the lowest integer. Merely
  // negating the count would shift by 33 and give 0, so that row tells the two rules apart.
  RunAll({
      {"1 << 32", O::ShiftLeft, I(1), I(32), EI(0)},
      {"1 << 64", O::ShiftLeft, I(1), I(64), EI(1)},
      {"1 << 31", O::ShiftLeft, I(1), I(31), EI(kIntMin)},
      {"-8 >> 40", O::ShiftRight, I(-8), I(40), EI(-1)},
      {"8 >> 40", O::ShiftRight, I(8), I(40), EI(0)},
      {"-8 >> 1 is arithmetic", O::ShiftRight, I(-8), I(1), EI(-4)},
      {"id 0x80000000 >> 31", O::ShiftRight, U(0x80000000), U(31), EU(1)},
      {"id 0x80000000 >> int 1 is logical", O::ShiftRight, U(0x80000000), I(1), EU(0x40000000)},
      {"int -8 >> id 1 is arithmetic", O::ShiftRight, I(-8), U(1), EI(-4)},
      {"int 1 << id 4 stays an int", O::ShiftLeft, I(1), U(4), EI(16)},
      {"id 1 << id 33", O::ShiftLeft, U(1), U(33), EU(0)},
      // A negative integer count shifts the other way by its low six bits.
      {"1 << -1", O::ShiftLeft, I(1), I(-1), EI(0)},
      {"-8 << -1", O::ShiftLeft, I(-8), I(-1), EI(-1)},
      {"0x40000000 << -33", O::ShiftLeft, I(0x40000000), I(-33), EI(0)},
      {"-0x40000000 << -34", O::ShiftLeft, I(-0x40000000), I(-34), EI(-1)},
      {"1 >> -33", O::ShiftRight, I(1), I(-33), EI(kIntMin)},
      {"id 0x80000000 << int -31", O::ShiftLeft, U(0x80000000), I(-31), EU(0)},
      {"id 2 >> int -63", O::ShiftRight, U(2), I(-63), EU(4)},
      {"float shifts are not defined", O::ShiftLeft, F(1.0f), I(1), ENil()},
  });
}

// With NaN, <= and >= answer 1, as the negation of > and < would, so they can't be replaced by the
// C++ operators on floats. An int beside an id is compared as unsigned: -5 becomes 0xFFFFFFFB,
// hence id 0 <= int -5 holds.
TEST_F(ScriptOperatorTest, ComparisonsWithNaNAndMixedSigns) {
  RunAll({
      {"NaN < 1.0", O::Less, F(kNaN), F(1.0f), EI(0)},
      {"NaN <= 1.0", O::LessEqual, F(kNaN), F(1.0f), EI(1)},
      {"NaN > 1.0", O::Greater, F(kNaN), F(1.0f), EI(0)},
      {"NaN >= 1.0", O::GreaterEqual, F(kNaN), F(1.0f), EI(1)},
      {"NaN == NaN", O::Equal, F(kNaN), F(kNaN), EI(0)},
      {"NaN != NaN", O::NotEqual, F(kNaN), F(kNaN), EI(1)},
      {"-0.0 == 0.0", O::Equal, F(-0.0f), F(0.0f), EI(1)},
      {"int 2 < float 2.5", O::Less, I(2), F(2.5f), EI(1)},
      {"int -1 < int 0", O::Less, I(-1), I(0), EI(1)},
      {"id 0xFFFFFFFF > id 1", O::Greater, U(0xFFFFFFFF), U(1), EI(1)},
      {"id 0 > int -5", O::Greater, U(0), I(-5), EI(0)},
      {"id 0 <= int -5", O::LessEqual, U(0), I(-5), EI(1)},
      {"int -5 < id 0", O::Less, I(-5), U(0), EI(0)},
      {"int -5 >= id 0", O::GreaterEqual, I(-5), U(0), EI(1)},
      {"int 7 > id 3", O::Greater, I(7), U(3), EI(1)},
      {"id 3 >= int 3", O::GreaterEqual, U(3), I(3), EI(1)},
      {"texts are not ordered", O::Less, Str("a"), Str("b"), ENil()},
  });
}

TEST_F(ScriptOperatorTest, EqualityAcrossKinds) {
  // The static copy lies at another address than the counted one, so the first row passes only if
  // characters are compared, not payloads. For handles the kind counts too: handle 5 and int 5
  // differ despite equal payloads, while nil equals both a null handle and integer 0.
  u32 a = Text("a");
  RunAll({
      {"counted a == static a", O::Equal, Str("a"), {a, ScriptType::StaticString}, EI(1)},
      {"a != b", O::NotEqual, Str("a"), Str("b"), EI(1)},
      {"a == A is case-sensitive", O::Equal, Str("a"), Str("A"), EI(0)},
      {"nil == nil", O::Equal, Nil(), Nil(), EI(1)},
      {"nil != nil", O::NotEqual, Nil(), Nil(), EI(0)},
      {"nil == 0", O::Equal, Nil(), I(0), EI(1)},
      {"nil == text", O::Equal, Nil(), Str(""), EI(0)},
      {"text != nil", O::NotEqual, Str(""), Nil(), EI(1)},
      {"text == int", O::Equal, Str("1"), I(1), EI(0)},
      {"handle == same handle", O::Equal, H(0x55), H(0x55), EI(1)},
      {"handle != other handle", O::NotEqual, H(0x55), H(0x56), EI(1)},
      {"null handle == nil", O::Equal, H(0), Nil(), EI(1)},
      {"handle == int", O::Equal, H(5), I(5), EI(0)},
      {"handle != float", O::NotEqual, H(5), F(5.0f), EI(1)},
      {"int -1 == id 0xFFFFFFFF", O::Equal, I(-1), U(0xFFFFFFFF), EI(1)},
      {"object address == handle", O::Equal, {9, ScriptType::ObjectAddress}, H(9), EI(1)},
  });
}

// Floats are truncated before the bits or the truth are taken: 2.9 & 3 is 2 & 3 = 2, where
// rounding would give 3, and 0.5 && 1 is 0 because 0.5 becomes 0. The result is an int even when
// the left side is an id.
TEST_F(ScriptOperatorTest, BitwiseAndLogical) {
  RunAll({
      {"id 0xF0 | int 0x0F", O::BitOr, U(0xF0), I(0x0F), EI(0xFF)},
      {"0xFF ^ 0x0F", O::BitXor, I(0xFF), I(0x0F), EI(0xF0)},
      {"float 3.7 & 1", O::BitAnd, F(3.7f), I(1), EI(1)},
      {"float 2.9 & 3", O::BitAnd, F(2.9f), I(3), EI(2)},
      {"0.5 && 1", O::LogicalAnd, F(0.5f), I(1), EI(0)},
      {"2 && 3", O::LogicalAnd, I(2), I(3), EI(1)},
      {"0 || 0", O::LogicalOr, I(0), I(0), EI(0)},
      {"handle || nil", O::LogicalOr, H(4), Nil(), EI(1)},
      {"text && 1", O::LogicalAnd, Str("1"), I(1), ENil()},
  });
}

// The number's type decides its digits: the word 0xFFFFFFFF as an id prints as 4294967295, not -1,
// and floats print with five decimals. Nil adds no characters on either side.
TEST_F(ScriptOperatorTest, JoiningTexts) {
  RunAll({
      {"empty + empty", O::Add, Str(""), Str(""), EStr("")},
      {"ab + -3", O::Add, Str("ab"), I(-3), EStr("ab-3")},
      {"ab + id", O::Add, Str("ab"), U(0xFFFFFFFF), EStr("ab4294967295")},
      {"ab + 1.5", O::Add, Str("ab"), F(1.5f), EStr("ab1.50000")},
      {"1.5 + ab", O::Add, F(1.5f), Str("ab"), EStr("1.50000ab")},
      {"-3 + ab", O::Add, I(-3), Str("ab"), EStr("-3ab")},
      {"id 7 + ab", O::Add, U(7), Str("ab"), EStr("7ab")},
      {"nil + ab", O::Add, Nil(), Str("ab"), EStr("ab")},
      {"ab + nil", O::Add, Str("ab"), Nil(), EStr("ab")},
      {"counted + static", O::Add, Str("left"), {Text("right"), ScriptType::StaticString}, EStr("leftright")},
      {"text + handle is not defined", O::Add, Str("h"), H(1), ENil()},
  });
}

// Calling the handler skips the table lookup. Through ApplyBinary a text plus a handle gives nil,
// as the joining cases show, so this behaviour of JoinStrStr can be seen only by a direct call.
TEST_F(ScriptOperatorTest, JoinHandlersGiveAHandleItsDigitsWhenCalledDirectly) {
  S::PushString(Vm(), Block("h"));
  S::PushRaw(Vm(), 42, ScriptType::Handle);
  ScriptOp::JoinStrStr(Vm());
  EXPECT_EQ(TopText(), "h42");
}

// Negating an id keeps it an id, but complementing it gives an int. Text converts to int by its
// leading digits, yet to an id by hashing its name, so the same text gives unrelated numbers.
// Negating the lowest integer returns it unchanged, and NaN converts to that same integer.
TEST_F(ScriptOperatorTest, UnaryOperators) {
  RunAll({
      {"-2.5", O::Negate, F(2.5f), {}, EF(-2.5f)},
      {"-INT_MIN wraps", O::Negate, I(kIntMin), {}, EI(kIntMin)},
      {"-id 1", O::Negate, U(1), {}, EU(0xFFFFFFFF)},
      {"-id 0", O::Negate, U(0), {}, EU(0)},
      {"-nil", O::Negate, Nil(), {}, EI(0)},
      {"-text", O::Negate, Str("1"), {}, ENil()},
      {"~id 0", O::Complement, U(0), {}, EI(-1)},
      {"~0", O::Complement, I(0), {}, EI(-1)},
      {"~3.9", O::Complement, F(3.9f), {}, EI(~3)},
      {"float(3)", O::ToFloat, I(3), {}, EF(3.0f)},
      {"float(text)", O::ToFloat, Str("2.5"), {}, EF(2.5f)},
      {"int(42abc)", O::ToInt, Str("42abc"), {}, EI(42)},
      {"int(-3.9)", O::ToInt, F(-3.9f), {}, EI(-3)},
      {"int(NaN)", O::ToInt, F(kNaN), {}, EI(kIntMin)},
      {"id(-1.0)", O::ToId, F(-1.0f), {}, EU(0xFFFFFFFF)},
      {"id(text) is its name identifier", O::ToId, Str("player"), {}, EU(NameId("player"))},
      {"id(static text)", O::ToId, {Text("player"), ScriptType::StaticString}, {}, EU(NameId("player"))},
      {"str(5)", O::ToString, I(5), {}, EStr("5")},
      {"str(nil)", O::ToString, Nil(), {}, EStr("")},
      {"str(handle) stays an integer", O::ToString, H(77), {}, EI(77)},
      {"nil(5)", O::ToNil, I(5), {}, ENil()},
      {"!nil", O::LogicalNot, Nil(), {}, EI(1)},
      {"!text", O::LogicalNot, Str("x"), {}, EI(0)},
      {"!0.0", O::LogicalNot, F(0.0f), {}, EI(1)},
      {"+2.0", O::Plus, F(2.0f), {}, EF(2.0f)},
      {"+id", O::Plus, U(9), {}, EU(9)},
      {"+text", O::Plus, Str("x"), {}, ENil()},
  });
}

TEST_F(ScriptOperatorTest, EveryCellOfBothTablesLeavesExactlyOneValue) {
  // Every operator on every pair of built-in operand kinds: one result,
  // nothing below it touched, no block left behind.
  const Operand kinds[] = {Nil(),
                           F(1.5f),
                           I(-3),
                           U(7),
                           H(0x40),
                           Str("9"),
                           {Text("s"), ScriptType::StaticString},
                           {0x50, ScriptType::ObjectAddress}};
  // Prepared once for the whole loop, unlike in Run, so each pass has to empty the stack itself. A
  // value left over from one pass would break the count of the next.
  PrepareStack();
  for (s32 op = 0; op < O::Count; ++op) {
    for (const Operand& l : kinds) {
      for (const Operand& r : kinds) {
        u32 before = UsedBlocks();
        S::PushInt(Vm(), 1);
        Push(l);
        if (op >= O::FirstBinary) {
          Push(r);
          ASSERT_TRUE(ScriptOp::ApplyBinary(Vm(), op));
        } else {
          ASSERT_TRUE(ScriptOp::ApplyUnary(Vm(), op));
        }
        ASSERT_EQ(Count(), 2u) << "op " << op << " left " << l.type << " right " << r.type;
        S::Discard(Vm(), 2);
        ASSERT_EQ(UsedBlocks(), before) << "op " << op << " left " << l.type << " right " << r.type;
        // The right kind plays no part for a unary operator, so one pass per left kind is enough:
        // 8 passes instead of the 64 a binary operator gets.
        if (op < O::FirstBinary) {
          break;
        }
      }
    }
  }
}

// The recording type answers with a number that shows the route taken: 1000 plus the index from
// the left operand's descriptor, 2000 plus it from the right's, 3000 plus it for unary. The call
// lists confirm that no other route was used as well.
TEST_F(ScriptOperatorTest, DescriptorTypesHandleTheirOwnOperators) {
  RecordingType& t = RecordingType::Install(image_);
  Operand object{0x60, t.code};
  Run({"object + 1 goes to the left's descriptor", O::Add, object, I(1), EI(1000 + O::Add)});
  Run({"1 * object goes to the right's descriptor", O::Multiply, I(1), object, EI(2000 + O::Multiply)});
  Run({"-object", O::Negate, object, {}, EI(3000 + O::Negate)});
  EXPECT_EQ(t.binaryCalls, std::vector<s32>{O::Add});
  EXPECT_EQ(t.reverseCalls, std::vector<s32>{O::Multiply});
  EXPECT_EQ(t.unaryCalls, std::vector<s32>{O::Negate});
  // Operands taken off the stack are released after the call.
  EXPECT_EQ(t.releases.size(), 3u);

  // The descriptor is still asked but reports failure. The operands must come off all the same and
  // nil take their place, so the stack depth doesn't depend on the outcome.
  t.operatorsSucceed = false;
  Run({"a refused operator leaves nil", O::Subtract, object, object, ENil()});
  Run({"a refused unary operator leaves nil", O::Complement, object, {}, ENil()});

  // Conversions and the drop to nil do not ask the descriptor's operators.
  t.convertPayload = Bits(4.5f);
  Run({"float(object)", O::ToFloat, object, {}, EF(4.5f)});
  Run({"nil(object)", O::ToNil, object, {}, ENil()});
  // The two calls are the earlier Negate and the refused Complement; ToFloat and ToNil added none.
  EXPECT_EQ(t.unaryCalls.size(), 2u);
}

TEST_F(ScriptOperatorTest, CodesWithoutARowOrBeyondTheCountLeaveNil) {
  // Code 8 has no descriptor until the array type registers: no table row.
  Run({"array code without its descriptor", O::Negate, {0x70, ScriptType::Array}, {}, ENil()});
  Run({"array code + 1", O::Add, {0x70, ScriptType::Array}, I(1), ENil()});
  ScopedLogCapture log;
  // Code 100 is no valid type. Unlike an index of the wrong arity, it raises the assertion yet
  // still counts as applied: both operands are replaced by one nil and the call returns true.
  S::PushRaw(Vm(), 1, 100);
  S::PushInt(Vm(), 1);
  EXPECT_TRUE(ScriptOp::ApplyBinary(Vm(), O::Add));
  EXPECT_TRUE(log.Contains(kAssertionTrap));
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(TopType(), ScriptType::Nil);
}

TEST_F(ScriptOperatorTest, AnIndexOfTheWrongArityIsRefused) {
  ScopedLogCapture log;
  S::PushInt(Vm(), 1);
  S::PushInt(Vm(), 2);
  EXPECT_FALSE(ScriptOp::ApplyUnary(Vm(), O::Add));
  EXPECT_FALSE(ScriptOp::ApplyBinary(Vm(), O::Negate));
  // The last binary index is 26, so this is the first one past the table.
  EXPECT_FALSE(ScriptOp::ApplyBinary(Vm(), 27));
  EXPECT_EQ(Count(), 2u);
  // Checked before the short-stack call below, so the three messages belong to the three refused
  // indexes, one each.
  EXPECT_EQ(log.Messages().size(), 3u);
  S::Discard(Vm(), 1);
  EXPECT_FALSE(ScriptOp::ApplyBinary(Vm(), O::Add));  // one operand short
  EXPECT_EQ(Count(), 1u);
}

TEST_F(ScriptOperatorTest, RowsOfTheTables) {
  EXPECT_EQ(ScriptOp::Row(ScriptType::StaticString), ScriptOpRow::Text);
  EXPECT_EQ(ScriptOp::Row(ScriptType::ObjectAddress), ScriptOpRow::Handle);
  EXPECT_EQ(ScriptOp::Row(ScriptType::Array), -1);
  EXPECT_EQ(ScriptOp::UnaryHandler(O::ToId, ScriptOpRow::Text), &ScriptOp::StrToId);
  // The lookup takes the right row first, while handler names give the left operand first: Int,
  // Text finds the handler for text + int. Swapped arguments would still find a handler, but one
  // that reads the operands the wrong way round.
  EXPECT_EQ(ScriptOp::BinaryHandler(O::Add, ScriptOpRow::Int, ScriptOpRow::Text), &ScriptOp::JoinStrInt);
  EXPECT_EQ(ScriptOp::BinaryHandler(O::Add, ScriptOpRow::Text, ScriptOpRow::Int), &ScriptOp::JoinIntStr);
  EXPECT_EQ(ScriptOp::BinaryHandler(O::Divide, ScriptOpRow::Int, ScriptOpRow::Id), &ScriptOp::DivideIdInt);
  // Row 6 equals ScriptOpRow::Count, one past the last row, and must give null instead of a cell
  // from beyond the table.
  EXPECT_EQ(ScriptOp::BinaryHandler(O::Add, 6, 0), nullptr);
}

}  // namespace
