/*
 * Evaluates the script machine's operators on its value stack. ApplyUnary and ApplyBinary check
 * the operator index and the stack depth, then look at the operand types: a type with a descriptor
 * gets the operation through a virtual call, while the plain types go to a handler picked from two
 * constant tables by operator and operand row. A handler pops its operands itself, the right one
 * first, and pushes one result. Where neither way yields a handler or an accepted result, the
 * operands leave the stack and the machine reports a type error.
 */
#include "port/game/script/vm/script_operators.h"

#include <array>
#include <cstring>
#include <initializer_list>

#include "port/game/core/maths/numeric_conversions.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"

namespace {

using S = ScriptStack;

// --- arithmetic rules ---------------------------------------------------------

// Truncating division; a zero divisor and -2^31 / -1 give 0.
s32 DivideSigned(s32 l, s32 r) {
  // Both cases are undefined in C++ and can trap on the host, so they have to be caught before the
  // division.
  if (r == 0 || (l == static_cast<s32>(0x80000000u) && r == -1)) {
    return 0;
  }
  return l / r;
}
s32 RemainderSigned(s32 l, s32 r) {
  // Built on DivideSigned, so its special cases carry over: 7 by 0 gives 7 - 0 * 0 = 7, and -2^31
  // by -1 gives -2^31, not 0. Otherwise the sign follows the left operand: -7 by 3 is -7 - 3 * -2
  // = -1. The unsigned arithmetic keeps the product and the difference free of signed overflow.
  return static_cast<s32>(static_cast<u32>(l) - static_cast<u32>(r) * static_cast<u32>(DivideSigned(l, r)));
}
u32 DivideUnsigned(u32 l, u32 r) { return r == 0 ? 0 : l / r; }
// A zero divisor leaves the left operand as the remainder, as in the signed form.
u32 RemainderUnsigned(u32 l, u32 r) { return l - r * DivideUnsigned(l, r); }

// Shift amounts are the count's low six bits; 32 to 63 shift everything out
// (ShiftLeftWord is the processor's slw).
u32 ShiftRightLogical(u32 value, u32 count) {
  // A count of 33 keeps amount 33 and gives 0, while 64 masks to 0 and leaves the value as it is.
  // C++ does not define a 32-bit shift by 32 or more, hence the separate branch.
  u32 amount = count & 63;
  return amount >= 32 ? 0 : value >> amount;
}
s32 ShiftRightArithmetic(s32 value, u32 count) {
  u32 amount = count & 63;
  // Shifting everything out leaves copies of the sign bit: -1 for a negative value, 0 for the
  // rest.
  return amount >= 32 ? (value < 0 ? -1 : 0) : value >> amount;
}
// A negative integer count shifts the other way by the same low six bits.
s32 ShiftLeftSigned(s32 value, s32 count) {
  // The count is masked, not negated: -60 is 0xFFFFFFC4, whose low six bits are 4, so the value
  // moves right by 4. A count of -1 masks to 63 and shifts everything out, leaving 0 or -1 rather
  // than half the value.
  return count < 0 ? ShiftRightArithmetic(value, static_cast<u32>(count))
                   : static_cast<s32>(ShiftLeftWord(static_cast<u32>(value), static_cast<u32>(count)));
}
s32 ShiftRightSigned(s32 value, s32 count) {
  return count < 0 ? static_cast<s32>(ShiftLeftWord(static_cast<u32>(value), static_cast<u32>(count)))
                   : ShiftRightArithmetic(value, static_cast<u32>(count));
}
// An identifier has no sign, so the reversed shift fills with zeros instead of sign bits.
u32 ShiftLeftUnsigned(u32 value, s32 count) {
  return count < 0 ? ShiftRightLogical(value, static_cast<u32>(count)) : ShiftLeftWord(value, static_cast<u32>(count));
}
u32 ShiftRightUnsigned(u32 value, s32 count) {
  return count < 0 ? ShiftLeftWord(value, static_cast<u32>(count)) : ShiftRightLogical(value, static_cast<u32>(count));
}

// In comparisons with an identifier a negative integer counts as 0.
u32 NonNegative(s32 value) { return value < 0 ? 0u : static_cast<u32>(value); }

// The binary float handlers compute in f64 and narrow here once, so a pushed result has single
// precision.
f32 Single(f64 value) { return static_cast<f32>(value); }
s32 Truth(bool value) { return value ? 1 : 0; }

void PushId(ScriptVm* vm, u32 value) { S::PushType3(vm, value); }
// Truth values are ordinary integers on the stack, 1 or 0, so a script can go on calculating with
// them.
void PushBool(ScriptVm* vm, bool value) { S::PushInt(vm, Truth(value)); }

// --- texts --------------------------------------------------------------------

// A popped string operand and its text. A handle pops as an integer, which
// has no text: it stands as its decimal digits.
class TextOperand {
 public:
  // The constructor does the pop, so the order in which a handler declares its operands is the
  // order they leave the stack: right before left. A value that pops neither as text nor as
  // integer leaves text_ empty.
  explicit TextOperand(ScriptVm* vm) {
    S::PopString(&value_, vm);
    if (value_.IsText()) {
      text_ = GuestTextAt(value_.payload);
    } else if (value_.type == ScriptType::Int) {
      // Here the view points into this object's own buffer, not into guest memory.
      text_ = {number_, static_cast<size_t>(FormatIntegerText(number_, value_.payload))};
    }
  }
  // Gives up the reference the pop handed over. text() may point into that string, so its bytes
  // have to be used or copied before the operand goes out of scope.
  ~TextOperand() { value_.Release(); }
  // A copy would release the same value twice, and its view could still point into the number_ of
  // the object it was copied from.
  TextOperand(const TextOperand&) = delete;
  TextOperand& operator=(const TextOperand&) = delete;

  std::string_view text() const { return text_; }

 private:
  ScriptValue value_{};
  char number_[ScriptFormat::kNumberTextSize];
  std::string_view text_;
};

// A number operand's text, in a bounded buffer.
class NumberText {
 public:
  // The factories return by value, which works because the object stores only a length; text()
  // builds the view from the current object's buffer when asked.
  static NumberText Float(f32 v) {
    NumberText t;
    t.n_ = ScriptValue::FormatFloat(t.buffer_, v);
    return t;
  }
  static NumberText Int(s32 v) {
    NumberText t;
    t.n_ = FormatIntegerText(t.buffer_, static_cast<u32>(v));
    return t;
  }
  // The same bits print differently by kind: 0xFFFFFFF4 is "4294967284" as an identifier and "-12"
  // as an integer.
  static NumberText Id(u32 v) {
    NumberText t;
    t.n_ = FormatIdentifierText(t.buffer_, v);
    return t;
  }
  std::string_view text() const { return {buffer_, static_cast<size_t>(n_)}; }

 private:
  char buffer_[ScriptFormat::kNumberTextSize];
  s32 n_ = 0;
};

// The left text, then the right, in a new block that the stack then holds.
void PushJoined(ScriptVm* vm, std::string_view left, std::string_view right) {
  u32 n = static_cast<u32>(left.size() + right.size());
  // One byte more than the text, for the terminator: "level " and "3" make n = 7, a block for 8
  // bytes, with the zero at offset 7.
  u32 block = ScriptString::Allocate(n + 1);
  // Without a block nothing is written, but the push below still runs, with 0.
  if (block != 0) {
    u32 text = block + ScriptString::kTextOffset;
    // An empty view may have a null data pointer, so empty parts are skipped rather than written
    // with length 0.
    if (!left.empty()) {
      tol::memory::Write(text, left.data(), static_cast<u32>(left.size()));
    }
    if (!right.empty()) {
      tol::memory::Write(text + static_cast<u32>(left.size()), right.data(), static_cast<u32>(right.size()));
    }
    Store<u8>(text + n, 0);
  }
  // The callers' operands are still alive here, so the bytes copied above could not be freed
  // during the copy.
  S::PushString(vm, block);
}

}  // namespace

// --- unary handlers -------------------------------------------------------------

void ScriptOp::NegateFloat(ScriptVm* vm) { S::PushFloat(vm, -static_cast<f64>(S::PopFloat(vm))); }
// Negated as an unsigned word, so -2^31 wraps to itself instead of overflowing.
void ScriptOp::NegateInt(ScriptVm* vm) { S::PushInt(vm, static_cast<s32>(0u - static_cast<u32>(S::PopInt(vm)))); }
void ScriptOp::NegateId(ScriptVm* vm) { PushId(vm, 0u - S::PopUInt(vm)); }
void ScriptOp::ComplementInt(ScriptVm* vm) { S::PushInt(vm, ~S::PopInt(vm)); }
// The complement of an identifier is pushed as an integer: identifier 0 becomes -1, not
// 4294967295.
void ScriptOp::ComplementId(ScriptVm* vm) { S::PushInt(vm, static_cast<s32>(~S::PopUInt(vm))); }
// The fraction is dropped before the bits are flipped: 2.7 becomes 2, and ~2 is -3.
void ScriptOp::ComplementFloat(ScriptVm* vm) { S::PushInt(vm, ~TruncateToS32(S::PopFloat(vm))); }
// The typed pop does the converting, which is why one handler can serve several operand rows in
// the table.
void ScriptOp::ToFloat(ScriptVm* vm) { S::PushFloat(vm, S::PopFloat(vm)); }
void ScriptOp::ToInt(ScriptVm* vm) { S::PushInt(vm, S::PopInt(vm)); }
void ScriptOp::ToId(ScriptVm* vm) { PushId(vm, S::PopUInt(vm)); }

void ScriptOp::StrToId(ScriptVm* vm) {
  TextOperand s(vm);
  // The identifier is computed while s still holds the string; the reference goes when s leaves
  // scope.
  PushId(vm, NameId(s.text()));
}

void ScriptOp::ToStr(ScriptVm* vm) {
  ScriptValue s{};
  // The pop converts the operand to a string and leaves a reference in s. It is released only
  // after the push, since releasing it earlier could free the text being pushed.
  S::PopString(&s, vm);
  S::PushValue(vm, &s);
  s.Release();
}

void ScriptOp::LogicalNot(ScriptVm* vm) { PushBool(vm, S::PopBool(vm) == 0); }

// --- binary handlers ------------------------------------------------------------

// Operand pops by kind; the right operand is always popped first.
#define ORV_POP_F S::PopFloat
#define ORV_POP_I S::PopInt
#define ORV_POP_U S::PopUInt
// The two pops are separate statements because their order matters: as arguments of one call they
// could run in either order. In handler names the left kind comes first, so SubtractIdInt is
// identifier minus integer, although the integer is popped first.
#define ORV_BINARY(name, pop_right, pop_left, push, expr) \
  void ScriptOp::name(ScriptVm* vm) {                     \
    auto R = pop_right(vm);                               \
    auto L = pop_left(vm);                                \
    push(vm, expr);                                       \
  }

// Unlike the integer divisions, a zero float divisor is not caught: the result is an infinity or a
// NaN.
#define ORV_FLOAT(name, expr) ORV_BINARY(name, ORV_POP_F, ORV_POP_F, S::PushFloat, Single(expr))
#define ORV_FLOAT_TEST(name, expr) ORV_BINARY(name, ORV_POP_F, ORV_POP_F, PushBool, (expr))

// Mixed arithmetic runs on unsigned words modulo 2^32 and gives an identifier as soon as one side
// is one. A negative integer therefore acts as a large number: identifier 10 divided by -1 is 10 /
// 4294967295 = 0. Shifts take the result's kind from the left operand instead, and the bitwise
// handlers push an integer whatever their operands were.
ORV_FLOAT(MultiplyFloat, static_cast<f64>(L) * static_cast<f64>(R))
ORV_BINARY(MultiplyInt, ORV_POP_I, ORV_POP_I, S::PushInt, static_cast<s32>(static_cast<u32>(L) * static_cast<u32>(R)))
ORV_BINARY(MultiplyIdId, ORV_POP_U, ORV_POP_U, PushId, (L * R))
ORV_BINARY(MultiplyIdInt, ORV_POP_I, ORV_POP_U, PushId, (L * static_cast<u32>(R)))
ORV_BINARY(MultiplyIntId, ORV_POP_U, ORV_POP_I, PushId, static_cast<u32>(L) * R)

ORV_FLOAT(DivideFloat, static_cast<f64>(L) / static_cast<f64>(R))
ORV_BINARY(DivideInt, ORV_POP_I, ORV_POP_I, S::PushInt, DivideSigned(L, R))
ORV_BINARY(DivideIdId, ORV_POP_U, ORV_POP_U, PushId, DivideUnsigned(L, R))
ORV_BINARY(DivideIdInt, ORV_POP_I, ORV_POP_U, PushId, DivideUnsigned(L, static_cast<u32>(R)))
ORV_BINARY(DivideIntId, ORV_POP_U, ORV_POP_I, PushId, DivideUnsigned(static_cast<u32>(L), R))

ORV_BINARY(RemainderInt, ORV_POP_I, ORV_POP_I, S::PushInt, RemainderSigned(L, R))
ORV_BINARY(RemainderIdId, ORV_POP_U, ORV_POP_U, PushId, RemainderUnsigned(L, R))
ORV_BINARY(RemainderIdInt, ORV_POP_I, ORV_POP_U, PushId, RemainderUnsigned(L, static_cast<u32>(R)))
ORV_BINARY(RemainderIntId, ORV_POP_U, ORV_POP_I, PushId, RemainderUnsigned(static_cast<u32>(L), R))

ORV_FLOAT(AddFloat, static_cast<f64>(L) + static_cast<f64>(R))
ORV_BINARY(AddInt, ORV_POP_I, ORV_POP_I, S::PushInt, static_cast<s32>(static_cast<u32>(L) + static_cast<u32>(R)))
ORV_BINARY(AddIdId, ORV_POP_U, ORV_POP_U, PushId, L + R)
ORV_BINARY(AddIdInt, ORV_POP_I, ORV_POP_U, PushId, L + static_cast<u32>(R))
ORV_BINARY(AddIntId, ORV_POP_U, ORV_POP_I, PushId, static_cast<u32>(L) + R)

ORV_FLOAT(SubtractFloat, static_cast<f64>(L) - static_cast<f64>(R))
ORV_BINARY(SubtractInt, ORV_POP_I, ORV_POP_I, S::PushInt, static_cast<s32>(static_cast<u32>(L) - static_cast<u32>(R)))
ORV_BINARY(SubtractIdId, ORV_POP_U, ORV_POP_U, PushId, L - R)
ORV_BINARY(SubtractIdInt, ORV_POP_I, ORV_POP_U, PushId, L - static_cast<u32>(R))
ORV_BINARY(SubtractIntId, ORV_POP_U, ORV_POP_I, PushId, static_cast<u32>(L) - R)

ORV_BINARY(ShiftLeftInt, ORV_POP_I, ORV_POP_I, S::PushInt, ShiftLeftSigned(L, R))
ORV_BINARY(ShiftLeftIdId, ORV_POP_U, ORV_POP_U, PushId, ShiftLeftWord(L, R))
ORV_BINARY(ShiftLeftIdInt, ORV_POP_I, ORV_POP_U, PushId, ShiftLeftUnsigned(L, R))
ORV_BINARY(ShiftLeftIntId, ORV_POP_U, ORV_POP_I, S::PushInt, static_cast<s32>(ShiftLeftWord(static_cast<u32>(L), R)))
ORV_BINARY(ShiftRightInt, ORV_POP_I, ORV_POP_I, S::PushInt, ShiftRightSigned(L, R))
ORV_BINARY(ShiftRightIdId, ORV_POP_U, ORV_POP_U, PushId, ShiftRightLogical(L, R))
ORV_BINARY(ShiftRightIdInt, ORV_POP_I, ORV_POP_U, PushId, ShiftRightUnsigned(L, R))
ORV_BINARY(ShiftRightIntId, ORV_POP_U, ORV_POP_I, S::PushInt, ShiftRightArithmetic(L, R))

// Float comparisons with a NaN: less and greater are false, so their
// negations, less-or-equal and greater-or-equal, are true.
ORV_FLOAT_TEST(LessFloat, L < R)
ORV_FLOAT_TEST(LessEqualFloat, !(L > R))
ORV_FLOAT_TEST(GreaterFloat, L > R)
ORV_FLOAT_TEST(GreaterEqualFloat, !(L < R))
ORV_FLOAT_TEST(EqualFloat, L == R)
ORV_FLOAT_TEST(NotEqualFloat, !(L == R))

ORV_BINARY(LessInt, ORV_POP_I, ORV_POP_I, PushBool, L < R)
ORV_BINARY(LessId, ORV_POP_U, ORV_POP_U, PushBool, L < R)
ORV_BINARY(LessIdInt, ORV_POP_I, ORV_POP_U, PushBool, L < NonNegative(R))
ORV_BINARY(LessIntId, ORV_POP_U, ORV_POP_I, PushBool, NonNegative(L) < R)
ORV_BINARY(LessEqualInt, ORV_POP_I, ORV_POP_I, PushBool, L <= R)
ORV_BINARY(LessEqualId, ORV_POP_U, ORV_POP_U, PushBool, L <= R)
ORV_BINARY(LessEqualIdInt, ORV_POP_I, ORV_POP_U, PushBool, L <= NonNegative(R))
ORV_BINARY(LessEqualIntId, ORV_POP_U, ORV_POP_I, PushBool, NonNegative(L) <= R)
ORV_BINARY(GreaterInt, ORV_POP_I, ORV_POP_I, PushBool, L > R)
ORV_BINARY(GreaterId, ORV_POP_U, ORV_POP_U, PushBool, L > R)
ORV_BINARY(GreaterIdInt, ORV_POP_I, ORV_POP_U, PushBool, L > NonNegative(R))
ORV_BINARY(GreaterIntId, ORV_POP_U, ORV_POP_I, PushBool, NonNegative(L) > R)
ORV_BINARY(GreaterEqualInt, ORV_POP_I, ORV_POP_I, PushBool, L >= R)
ORV_BINARY(GreaterEqualId, ORV_POP_U, ORV_POP_U, PushBool, L >= R)
ORV_BINARY(GreaterEqualIdInt, ORV_POP_I, ORV_POP_U, PushBool, L >= NonNegative(R))
ORV_BINARY(GreaterEqualIntId, ORV_POP_U, ORV_POP_I, PushBool, NonNegative(L) >= R)
ORV_BINARY(EqualInt, ORV_POP_I, ORV_POP_I, PushBool, L == R)
ORV_BINARY(EqualId, ORV_POP_U, ORV_POP_U, PushBool, L == R)
ORV_BINARY(NotEqualInt, ORV_POP_I, ORV_POP_I, PushBool, L != R)
ORV_BINARY(NotEqualId, ORV_POP_U, ORV_POP_U, PushBool, L != R)

ORV_BINARY(AndInt, ORV_POP_I, ORV_POP_I, S::PushInt, (L & R))
ORV_BINARY(AndFloatInt, ORV_POP_I, ORV_POP_F, S::PushInt, TruncateToS32(L) & R)
ORV_BINARY(XorInt, ORV_POP_I, ORV_POP_I, S::PushInt, L ^ R)
ORV_BINARY(OrInt, ORV_POP_I, ORV_POP_I, S::PushInt, L | R)
// Both operands are on the stack already: no short cut.
ORV_BINARY(LogicalAnd, ORV_POP_I, ORV_POP_I, PushBool, L != 0 && R != 0)
ORV_BINARY(LogicalOr, ORV_POP_I, ORV_POP_I, PushBool, L != 0 || R != 0)

#undef ORV_FLOAT_TEST
#undef ORV_FLOAT
#undef ORV_BINARY
#undef ORV_POP_U
#undef ORV_POP_I
#undef ORV_POP_F

void ScriptOp::EqualStr(ScriptVm* vm) {
  // Declared right first to match the stack order. The comparison covers length and bytes, so case
  // matters.
  TextOperand r(vm);
  TextOperand l(vm);
  PushBool(vm, l.text() == r.text());
}

void ScriptOp::NotEqualStr(ScriptVm* vm) {
  TextOperand r(vm);
  TextOperand l(vm);
  PushBool(vm, l.text() != r.text());
}

void ScriptOp::JoinStrStr(ScriptVm* vm) {
  TextOperand r(vm);
  TextOperand l(vm);
  PushJoined(vm, l.text(), r.text());
}

// The table uses this where one side is nil; that side goes through TextOperand like a string.
void ScriptOp::JoinStrStrAlt(ScriptVm* vm) { JoinStrStr(vm); }

void ScriptOp::JoinStrFloat(ScriptVm* vm) {
  // The number is on top, so it is popped and formatted into its own buffer before the left string
  // is taken.
  NumberText r = NumberText::Float(S::PopFloat(vm));
  TextOperand l(vm);
  PushJoined(vm, l.text(), r.text());
}

void ScriptOp::JoinStrInt(ScriptVm* vm) {
  NumberText r = NumberText::Int(S::PopInt(vm));
  TextOperand l(vm);
  PushJoined(vm, l.text(), r.text());
}

void ScriptOp::JoinStrId(ScriptVm* vm) {
  NumberText r = NumberText::Id(S::PopUInt(vm));
  TextOperand l(vm);
  PushJoined(vm, l.text(), r.text());
}

void ScriptOp::JoinFloatStr(ScriptVm* vm) {
  // Here the string is on top and the number below it. PushJoined still takes the texts in script
  // order, left then right, not in pop order.
  TextOperand r(vm);
  NumberText l = NumberText::Float(S::PopFloat(vm));
  PushJoined(vm, l.text(), r.text());
}

void ScriptOp::JoinIntStr(ScriptVm* vm) {
  TextOperand r(vm);
  NumberText l = NumberText::Int(S::PopInt(vm));
  PushJoined(vm, l.text(), r.text());
}

void ScriptOp::JoinIdStr(ScriptVm* vm) {
  TextOperand r(vm);
  NumberText l = NumberText::Id(S::PopUInt(vm));
  PushJoined(vm, l.text(), r.text());
}

void ScriptOp::ResultNil(ScriptVm* vm) {
  // The answer depends on the operand kinds alone, so both values are dropped without being
  // converted.
  S::Discard(vm, 2);
  S::PushNil(vm);
}

void ScriptOp::ResultTrue(ScriptVm* vm) {
  S::Discard(vm, 2);
  S::PushInt(vm, 1);
}

void ScriptOp::ResultFalse(ScriptVm* vm) {
  S::Discard(vm, 2);
  S::PushInt(vm, 0);
}

// --- tables -------------------------------------------------------------------

namespace {

// Unary operators hold the indices from 0 up to FirstBinary, so the first binary index is also
// their number.
constexpr s32 kUnaryCount = ScriptOperator::FirstBinary;
constexpr s32 kBinaryCount = ScriptOperator::Count - ScriptOperator::FirstBinary;
constexpr s32 kRows = ScriptOpRow::Count;

using UnaryTable = std::array<ScriptOpHandler, kUnaryCount * kRows>;
using BinaryTable = std::array<ScriptOpHandler, kBinaryCount * kRows * kRows>;

namespace R = ScriptOpRow;
namespace O = ScriptOperator;

constexpr UnaryTable MakeUnaryTable() {
  // Starts with null in each cell; a null handler makes the dispatch report a type error.
  UnaryTable t{};
  auto set = [&t](s32 op, std::initializer_list<s32> rows, ScriptOpHandler h) {
    for (s32 row : rows) {
      // Operators are the outer dimension: operator 2 with row 3 lies at 2 * kRows + 3.
      // UnaryHandler has to use the same formula.
      t[static_cast<size_t>(op * kRows + row)] = h;
    }
  };
  // A row missing from an operator's lists keeps its null handler: negating a handle or a text is
  // a type error.
  const auto all = {R::Nil, R::Float, R::Int, R::Id, R::Handle, R::Text};
  set(O::Negate, {R::Nil, R::Int}, &ScriptOp::NegateInt);
  set(O::Negate, {R::Float}, &ScriptOp::NegateFloat);
  set(O::Negate, {R::Id}, &ScriptOp::NegateId);
  set(O::Complement, {R::Nil, R::Int}, &ScriptOp::ComplementInt);
  set(O::Complement, {R::Float}, &ScriptOp::ComplementFloat);
  set(O::Complement, {R::Id}, &ScriptOp::ComplementId);
  set(O::ToFloat, all, &ScriptOp::ToFloat);
  set(O::ToInt, all, &ScriptOp::ToInt);
  set(O::ToId, {R::Nil, R::Float, R::Int, R::Id, R::Handle}, &ScriptOp::ToId);
  // A text becomes the identifier of the name it spells.
  set(O::ToId, {R::Text}, &ScriptOp::StrToId);
  set(O::ToString, all, &ScriptOp::ToStr);
  set(O::LogicalNot, all, &ScriptOp::LogicalNot);
  set(O::Plus, {R::Nil, R::Int}, &ScriptOp::ToInt);
  set(O::Plus, {R::Float}, &ScriptOp::ToFloat);
  set(O::Plus, {R::Id}, &ScriptOp::ToId);
  return t;
}

// The handlers of one binary operator for the number rows (nil counts as a
// number of the other operand's kind; nil with nil has none).
struct NumberHandlers {
  // Null for operators without a float form, such as remainder and the shifts; a float operand is
  // then a type error.
  ScriptOpHandler floats;
  ScriptOpHandler ints;
  // Also serves an identifier paired with nil.
  ScriptOpHandler idId;
  ScriptOpHandler idInt;  // identifier left, integer right
  ScriptOpHandler intId;  // integer left, identifier right
};

constexpr BinaryTable MakeBinaryTable() {
  BinaryTable t{};
  auto set = [&t](s32 op, s32 left, s32 right, ScriptOpHandler h) {
    // The right row is the outer of the two row dimensions, though this helper takes the left row
    // first. Changing the layout here without BinaryHandler would swap the operands' kinds, and so
    // pick AddIntId for an identifier plus an integer.
    t[static_cast<size_t>((op - O::FirstBinary) * kRows * kRows + right * kRows + left)] = h;
  };
  auto numbers = [&set](s32 op, const NumberHandlers& h) {
    for (s32 l : {R::Nil, R::Float, R::Int, R::Id}) {
      for (s32 r : {R::Nil, R::Float, R::Int, R::Id}) {
        ScriptOpHandler handler = nullptr;
        // Cleared for all operators; equality and the logical operators fill this cell again
        // further down.
        if (l == R::Nil && r == R::Nil) {
          handler = nullptr;
        } else if (l == R::Float || r == R::Float) {
          // One float is enough to make the operation a float one, whatever the other number is.
          handler = h.floats;
        } else if (l == R::Id && r == R::Int) {
          handler = h.idInt;
        } else if (l == R::Int && r == R::Id) {
          handler = h.intId;
        } else if (l == R::Id || r == R::Id) {
          // Left for this branch are identifier with identifier and identifier with nil, on either
          // side.
          handler = h.idId;
        } else {
          handler = h.ints;
        }
        set(op, l, r, handler);
      }
    }
  };

  numbers(O::Multiply, {&ScriptOp::MultiplyFloat, &ScriptOp::MultiplyInt, &ScriptOp::MultiplyIdId,
                        &ScriptOp::MultiplyIdInt, &ScriptOp::MultiplyIntId});
  numbers(O::Divide, {&ScriptOp::DivideFloat, &ScriptOp::DivideInt, &ScriptOp::DivideIdId, &ScriptOp::DivideIdInt,
                      &ScriptOp::DivideIntId});
  numbers(O::Remainder, {nullptr, &ScriptOp::RemainderInt, &ScriptOp::RemainderIdId, &ScriptOp::RemainderIdInt,
                         &ScriptOp::RemainderIntId});
  numbers(O::Add,
          {&ScriptOp::AddFloat, &ScriptOp::AddInt, &ScriptOp::AddIdId, &ScriptOp::AddIdInt, &ScriptOp::AddIntId});
  numbers(O::Subtract, {&ScriptOp::SubtractFloat, &ScriptOp::SubtractInt, &ScriptOp::SubtractIdId,
                        &ScriptOp::SubtractIdInt, &ScriptOp::SubtractIntId});
  numbers(O::ShiftLeft, {nullptr, &ScriptOp::ShiftLeftInt, &ScriptOp::ShiftLeftIdId, &ScriptOp::ShiftLeftIdInt,
                         &ScriptOp::ShiftLeftIntId});
  numbers(O::ShiftRight, {nullptr, &ScriptOp::ShiftRightInt, &ScriptOp::ShiftRightIdId, &ScriptOp::ShiftRightIdInt,
                          &ScriptOp::ShiftRightIntId});
  numbers(O::Less,
          {&ScriptOp::LessFloat, &ScriptOp::LessInt, &ScriptOp::LessId, &ScriptOp::LessIdInt, &ScriptOp::LessIntId});
  // With a negative integer counted as 0, identifier 0 is both less-or-equal and greater-or-equal
  // to -5, but neither less nor greater.
  numbers(O::LessEqual, {&ScriptOp::LessEqualFloat, &ScriptOp::LessEqualInt, &ScriptOp::LessEqualId,
                         &ScriptOp::LessEqualIdInt, &ScriptOp::LessEqualIntId});
  numbers(O::Greater, {&ScriptOp::GreaterFloat, &ScriptOp::GreaterInt, &ScriptOp::GreaterId, &ScriptOp::GreaterIdInt,
                       &ScriptOp::GreaterIntId});
  numbers(O::GreaterEqual, {&ScriptOp::GreaterEqualFloat, &ScriptOp::GreaterEqualInt, &ScriptOp::GreaterEqualId,
                            &ScriptOp::GreaterEqualIdInt, &ScriptOp::GreaterEqualIntId});
  // An integer with an identifier uses the identifier handler too: both sides are popped as
  // unsigned words and compared.
  numbers(O::Equal,
          {&ScriptOp::EqualFloat, &ScriptOp::EqualInt, &ScriptOp::EqualId, &ScriptOp::EqualId, &ScriptOp::EqualId});
  numbers(O::NotEqual, {&ScriptOp::NotEqualFloat, &ScriptOp::NotEqualInt, &ScriptOp::NotEqualId, &ScriptOp::NotEqualId,
                        &ScriptOp::NotEqualId});
  // Identifiers are popped as integers here, so one handler serves all the pairs without a float.
  // The null float handler also clears the cells with a float on the left, so the loop that fills
  // in AndFloatInt has to come after this call. A float on the right stays a type error.
  numbers(O::BitAnd, {nullptr, &ScriptOp::AndInt, &ScriptOp::AndInt, &ScriptOp::AndInt, &ScriptOp::AndInt});
  numbers(O::BitXor, {nullptr, &ScriptOp::XorInt, &ScriptOp::XorInt, &ScriptOp::XorInt, &ScriptOp::XorInt});
  numbers(O::BitOr, {nullptr, &ScriptOp::OrInt, &ScriptOp::OrInt, &ScriptOp::OrInt, &ScriptOp::OrInt});
  // A float left of an integer is truncated first.
  for (s32 r : {R::Nil, R::Int, R::Id}) {
    set(O::BitAnd, R::Float, r, &ScriptOp::AndFloatInt);
  }

  // Texts: joining on add, equality of their bytes.
  set(O::Add, R::Text, R::Text, &ScriptOp::JoinStrStr);
  set(O::Add, R::Text, R::Nil, &ScriptOp::JoinStrStrAlt);
  set(O::Add, R::Nil, R::Text, &ScriptOp::JoinStrStrAlt);
  set(O::Add, R::Text, R::Float, &ScriptOp::JoinStrFloat);
  set(O::Add, R::Text, R::Int, &ScriptOp::JoinStrInt);
  set(O::Add, R::Text, R::Id, &ScriptOp::JoinStrId);
  set(O::Add, R::Float, R::Text, &ScriptOp::JoinFloatStr);
  set(O::Add, R::Int, R::Text, &ScriptOp::JoinIntStr);
  set(O::Add, R::Id, R::Text, &ScriptOp::JoinIdStr);
  set(O::Equal, R::Text, R::Text, &ScriptOp::EqualStr);
  set(O::NotEqual, R::Text, R::Text, &ScriptOp::NotEqualStr);

  // Equality of kinds that cannot be compared: nil equals only nil (and the
  // numbers it stands for), a handle only a handle or nil.
  set(O::Equal, R::Nil, R::Nil, &ScriptOp::ResultTrue);
  set(O::NotEqual, R::Nil, R::Nil, &ScriptOp::ResultFalse);
  set(O::Equal, R::Handle, R::Handle, &ScriptOp::EqualId);
  set(O::NotEqual, R::Handle, R::Handle, &ScriptOp::NotEqualId);
  set(O::Equal, R::Handle, R::Nil, &ScriptOp::EqualId);
  set(O::Equal, R::Nil, R::Handle, &ScriptOp::EqualId);
  set(O::NotEqual, R::Handle, R::Nil, &ScriptOp::NotEqualId);
  set(O::NotEqual, R::Nil, R::Handle, &ScriptOp::NotEqualId);
  // Fills in the pairs whose kinds alone settle the answer: text with a non-text, and handle with
  // a number. Handle 5 and integer 5 are thus unequal even with the same payload.
  for (s32 a : {R::Nil, R::Float, R::Int, R::Id, R::Handle, R::Text}) {
    for (s32 b : {R::Nil, R::Float, R::Int, R::Id, R::Handle, R::Text}) {
      bool text_and_other = (a == R::Text) != (b == R::Text);
      // Nil is left out so that the handle and nil cells set above keep comparing payloads.
      bool handle_and_number = (a == R::Handle) != (b == R::Handle) && a != R::Nil && b != R::Nil && !text_and_other;
      if (text_and_other || handle_and_number) {
        set(O::Equal, a, b, &ScriptOp::ResultFalse);
        set(O::NotEqual, a, b, &ScriptOp::ResultTrue);
      }
    }
  }

  // Logical and, or: every operand but a text has a truth as an integer.
  for (s32 l : {R::Nil, R::Float, R::Int, R::Id, R::Handle}) {
    for (s32 r : {R::Nil, R::Float, R::Int, R::Id, R::Handle}) {
      set(O::LogicalAnd, l, r, &ScriptOp::LogicalAnd);
      set(O::LogicalOr, l, r, &ScriptOp::LogicalOr);
    }
  }
  // Cells still null have no meaning in the language, for example text less than text or handle
  // plus integer.
  return t;
}

// Both tables are worked out at compile time, so a look-up does not depend on start-up order.
constexpr UnaryTable kUnaryOperatorTable = MakeUnaryTable();
constexpr BinaryTable kBinaryOperatorTable = MakeBinaryTable();

bool IsUnary(s32 index) { return index >= 0 && index < O::FirstBinary; }
bool IsBinary(s32 index) { return index >= O::FirstBinary && index < O::Count; }

}  // namespace

// Six type codes are returned unchanged as row numbers, so ScriptType and ScriptOpRow have to
// agree on those values; renumbering one alone would select the wrong handlers.
s32 ScriptOp::Row(s32 type) {
  switch (type) {
    case ScriptType::Nil:
    case ScriptType::Float:
    case ScriptType::Int:
    case ScriptType::UInt:
    case ScriptType::Handle:
    case ScriptType::String:
      return type;
    // Both kinds of string share the text row; TextOperand reads either through the pop.
    case ScriptType::StaticString:
      return ScriptOpRow::Text;
    case ScriptType::ObjectAddress:
      return ScriptOpRow::Handle;
    default:
      // The handler look-ups turn a negative row into a null handler, so an unlisted type ends as
      // a type error.
      return -1;
  }
}

ScriptOpHandler ScriptOp::UnaryHandler(s32 index, s32 row) {
  if (!IsUnary(index) || row < 0 || row >= kRows) {
    return nullptr;
  }
  return kUnaryOperatorTable[static_cast<size_t>(index * kRows + row)];
}

// Takes the right row before the left, in the order of the table's dimensions.
ScriptOpHandler ScriptOp::BinaryHandler(s32 index, s32 right_row, s32 left_row) {
  if (!IsBinary(index) || right_row < 0 || right_row >= kRows || left_row < 0 || left_row >= kRows) {
    return nullptr;
  }
  return kBinaryOperatorTable[static_cast<size_t>((index - O::FirstBinary) * kRows * kRows + right_row * kRows +
                                                  left_row)];
}

// --- dispatch -------------------------------------------------------------------

bool ScriptOp::ApplyUnary(ScriptVm* vm, s32 index) {
  // False means only that the index or the stack depth was wrong, with the stack untouched. A type
  // error still returns true.
  if (!GuestCheck(IsUnary(index)) || !GuestCheck(vm->count >= 1)) {
    return false;
  }
  u32 top = vm->count - 1u;
  // Read from the slot without popping, because a table handler expects the operand still on the
  // stack. The copy serves the error report once the slot is gone.
  ScriptValue operand_copy{S::SlotPayload(vm, top), S::SlotType(vm, top)};
  s32 type = operand_copy.type;
  // A type code that fails the check gives nil, with no type error reported.
  if (!ScriptTypeRegistry::CheckCode(type)) {
    S::Discard(vm, 1);
    S::PushNil(vm);
    return true;
  }
  // Conversions of a type with a descriptor are done right here; only the remaining operators are
  // put to the descriptor.
  if (u32 descriptor = ScriptTypeRegistry::DescriptorOf(type)) {
    switch (index) {
      case O::ToFloat:
        S::PushFloat(vm, S::PopFloat(vm));
        return true;
      case O::ToInt:
        S::PushInt(vm, S::PopInt(vm));
        return true;
      case O::ToId:
        S::PushType3(vm, S::PopUInt(vm));
        return true;
      case O::ToString:
        ToStr(vm);
        return true;
      case O::ToNil:
        S::Discard(vm, 1);
        S::PushNil(vm);
        return true;
      default: {
        // The callee takes guest addresses, so operand and result have to lie in guest memory
        // rather than in host locals.
        GuestStackFrame frame(2 * sizeof(ScriptValue));
        ScriptValue* operand = frame.as<ScriptValue>();
        ScriptValue* result = operand + 1;
        *result = ScriptValue{};
        S::PopValue(operand, vm);
        u32 handled = GuestVirtualCall<u32>(descriptor, ScriptTypeSlot::UnaryOperator, vm->address(), index,
                                            operand->address(), result->address());
        // Zero means the type declined the operator; whatever it left in result is then not
        // pushed.
        if (handled != 0) {
          S::PushValue(vm, result);
        } else {
          vm->ReportUnaryTypeError(index, operand);
        }
        // Released on both paths, and only after the push or the report has read the values.
        operand->Release();
        result->Release();
        return true;
      }
    }
  }
  if (ScriptOpHandler handler = UnaryHandler(index, Row(type))) {
    handler(vm);
    return true;
  }
  S::Discard(vm, 1);
  vm->ReportUnaryTypeError(index, &operand_copy);
  return true;
}

bool ScriptOp::ApplyBinary(ScriptVm* vm, s32 index) {
  // As in ApplyUnary, false stands for a wrong index or too few operands, with nothing popped.
  if (!GuestCheck(IsBinary(index)) || !GuestCheck(vm->count >= 2)) {
    return false;
  }
  u32 top = vm->count - 1u;
  ScriptValue right_copy{S::SlotPayload(vm, top), S::SlotType(vm, top)};
  ScriptValue left_copy{S::SlotPayload(vm, top - 1), S::SlotType(vm, top - 1)};
  s32 left_type = left_copy.type;
  s32 right_type = right_copy.type;
  // One bad code is enough: both operands go, and nil takes their place.
  if (!ScriptTypeRegistry::CheckCode(left_type) || !ScriptTypeRegistry::CheckCode(right_type)) {
    S::Discard(vm, 2);
    S::PushNil(vm);
    return true;
  }
  u32 left_descriptor = ScriptTypeRegistry::DescriptorOf(left_type);
  u32 right_descriptor = ScriptTypeRegistry::DescriptorOf(right_type);
  if (left_descriptor != 0 || right_descriptor != 0) {
    GuestStackFrame frame(3 * sizeof(ScriptValue));
    ScriptValue* right = frame.as<ScriptValue>();
    ScriptValue* left = right + 1;
    ScriptValue* result = right + 2;
    *result = ScriptValue{};
    S::PopValue(right, vm);
    S::PopValue(left, vm);
    // The left type takes precedence, and the right one is asked only when the left has no
    // descriptor. If the left type declines, the right is not tried and the type error follows.
    // The reverse slot tells a type that it stands on the right; the operands are passed as left,
    // right in both cases.
    u32 descriptor = left_descriptor != 0 ? left_descriptor : right_descriptor;
    u32 slot = left_descriptor != 0 ? ScriptTypeSlot::BinaryOperator : ScriptTypeSlot::ReverseBinaryOperator;
    u32 handled = GuestVirtualCall<u32>(descriptor, slot, vm->address(), index, left->address(), right->address(),
                                        result->address());
    if (handled != 0) {
      S::PushValue(vm, result);
    } else {
      vm->ReportBinaryTypeError(index, left, right);
    }
    left->Release();
    right->Release();
    result->Release();
    return true;
  }
  // The rows go in as right, then left; both are small integers, so the compiler would not notice
  // a swap.
  if (ScriptOpHandler handler = BinaryHandler(index, Row(right_type), Row(left_type))) {
    handler(vm);
    return true;
  }
  // The operands are dropped before the report, which works from the copies taken above.
  S::Discard(vm, 2);
  vm->ReportBinaryTypeError(index, &left_copy, &right_copy);
  return true;
}

// The handlers the game's operator tables reach by guest address. The joins
// print the number with the identifier format (0x821171B8) and the integer
// format (0x82120CD8).
GUEST_FUNCTION(0x82116D90, ScriptOp::GreaterEqualInt);
// The handlers themselves check neither stack depth nor operand types, so a caller coming by
// address must already have both operands on the stack, the right one on top.
GUEST_FUNCTION(0x82120148, ScriptOp::GreaterInt);
GUEST_FUNCTION(0x82119700, ScriptOp::AddIdInt);
GUEST_FUNCTION(0x821171B8, ScriptOp::JoinStrId);
GUEST_FUNCTION(0x82120CD8, ScriptOp::JoinStrInt);
