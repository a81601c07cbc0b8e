/*
 * Script values of different types are read as signed, unsigned and float numbers, and the top of
 * the value stack is converted in place. Reading must leave the value and its reference count
 * untouched, whereas converting the top replaces it or, for a target that is not supported, leaves
 * it as it was. Containers take the route through their type descriptor in both cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "port/game/script/vm/exec_test_support.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_stack.h"

namespace {

using orv::testing::ScopedLogCapture;

class ConvertTest : public ExecTest {};

// A payload is a plain word, so a float is stored as its bit pattern.
u32 Bits(f32 f) { return std::bit_cast<u32>(f); }
constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

TEST_F(ConvertTest, ReadsValuesAsNumbersWithoutConsumingThem) {
  struct Case {
    const char* name;
    u32 payload;
    s32 type;
    const char* text;  // for texts
    s32 as_int;
    u32 as_uint;
    f32 as_float;
  };
  // Floats are cut towards zero. The signed reading stops at its limits, while the unsigned one
  // keeps the low 32 bits: -3.0e9 plus 2^32 is 1294967296, or 0x4D2FA200, and 4294967296.0 becomes
  // 0. A float has 24 significant bits, so 16777217 reads as 16777216. Text read as an integer
  // stops at the point, giving 1 for " 1.5e2xyz", but read as a float it is 150.
  const Case cases[] = {
      {"nil", 0, ScriptType::Nil, nullptr, 0, 0, 0.0f},
      {"2.9", Bits(2.9f), ScriptType::Float, nullptr, 2, 2, 2.9f},
      {"-2.9", Bits(-2.9f), ScriptType::Float, nullptr, -2, 0xFFFFFFFE, -2.9f},
      {"NaN", Bits(kNaN), ScriptType::Float, nullptr, static_cast<s32>(0x80000000), 0, kNaN},
      {"3.0e9", Bits(3.0e9f), ScriptType::Float, nullptr, 0x7FFFFFFF, 3000000000u, 3.0e9f},
      {"-3.0e9", Bits(-3.0e9f), ScriptType::Float, nullptr, static_cast<s32>(0x80000000), 0x4D2FA200, -3.0e9f},
      {"-1.0", Bits(-1.0f), ScriptType::Float, nullptr, -1, 0xFFFFFFFF, -1.0f},
      {"4294967296.0", Bits(4294967296.0f), ScriptType::Float, nullptr, 0x7FFFFFFF, 0, 4294967296.0f},
      {"1.5", Bits(1.5f), ScriptType::Float, nullptr, 1, 1, 1.5f},
      {"integer -1", 0xFFFFFFFF, ScriptType::Int, nullptr, -1, 0xFFFFFFFF, -1.0f},
      {"integer 16777217", 16777217, ScriptType::Int, nullptr, 16777217, 16777217, 16777216.0f},
      {"identifier 0xFFFFFFFF", 0xFFFFFFFF, ScriptType::UInt, nullptr, -1, 0xFFFFFFFF, 4294967296.0f},
      {"handle 5", 5, ScriptType::Handle, nullptr, 5, 5, 5.0f},
      {"object address", 0x80000000, ScriptType::ObjectAddress, nullptr, static_cast<s32>(0x80000000), 0x80000000,
       2147483648.0f},
      {"text 4294967295", 0, ScriptType::StaticString, "4294967295", 0x7FFFFFFF, 0x7FFFFFFF, 4294967296.0f},
      {"text ' 1.5e2xyz'", 0, ScriptType::StaticString, " 1.5e2xyz", 1, 1, 150.0f},
      {"text 12abc", 0, ScriptType::String, "12abc", 12, 12, 12.0f},
      {"text abc", 0, ScriptType::String, "abc", 0, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Text rows ignore the payload column: their strings are made here, either counted or static
    // according to the type.
    ScriptValue* v = c.text == nullptr              ? Value(c.payload, c.type)
                     : c.type == ScriptType::String ? String(c.text)
                                                    : Value(Text(c.text), ScriptType::StaticString);
    // Only counted strings have a count to watch; it must be the same after the three readings.
    u16 count = c.type == ScriptType::String ? CountOf(v) : 0;
    EXPECT_EQ(v->ToInt(), c.as_int);
    EXPECT_EQ(v->ToUInt(), c.as_uint);
    // NaN is unequal even to itself, so it needs a test of its own.
    if (std::isnan(c.as_float)) {
      EXPECT_TRUE(std::isnan(v->ToFloat()));
    } else {
      EXPECT_EQ(v->ToFloat(), c.as_float);
    }
    if (c.type == ScriptType::String) {
      EXPECT_EQ(CountOf(v), count);
      v->Release();
    }
  }
}

TEST_F(ConvertTest, ContainersConvertThroughTheirDescriptor) {
  ScriptValue* a = Value();
  ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), a, 4);
  // The descriptor answers with the element count, 4, for integer and float but refuses the
  // unsigned target, which then reads as 0.
  EXPECT_EQ(a->ToInt(), 4);
  EXPECT_EQ(a->ToFloat(), 4.0f);
  EXPECT_EQ(a->ToUInt(), 0u);  // refused: no identifier of an array
  EXPECT_EQ(ScriptArray::At(a->payload).referenceCount, 1);
  {
    ScopedLogCapture log;
    // No type has code 100, so the check of the code raises the assertion and the reading falls
    // back to 0. The capture must be in place before the call to see the message.
    ScriptValue bad{0, 100};
    EXPECT_EQ(bad.ToInt(), 0);
    EXPECT_TRUE(log.Contains(kAssertionTrap));
  }
  a->Release();
}

TEST_F(ConvertTest, ConvertsTheTopOfTheStack) {
  ScriptVm* vm = Vm();
  struct Case {
    const char* name;
    ScriptValue value;
    s32 target;
    s32 type;
    u32 payload;
  };
  // The last four rows must leave the value alone: Any and beyond return before the stack is
  // looked at, while nil and handle reach the default case, which only prints a message.
  const Case cases[] = {
      {"float to integer", {Bits(2.5f), ScriptType::Float}, ScriptType::Int, ScriptType::Int, 2},
      {"integer to float", {3, ScriptType::Int}, ScriptType::Float, ScriptType::Float, Bits(3.0f)},
      {"integer to identifier", {3, ScriptType::Int}, ScriptType::UInt, ScriptType::UInt, 3},
      {"same type", {Bits(2.5f), ScriptType::Float}, ScriptType::Float, ScriptType::Float, Bits(2.5f)},
      {"any", {Bits(2.5f), ScriptType::Float}, ScriptType::Any, ScriptType::Float, Bits(2.5f)},
      {"past any", {7, ScriptType::Int}, 9, ScriptType::Int, 7},
      {"to nil is no target", {7, ScriptType::Int}, ScriptType::Nil, ScriptType::Int, 7},
      {"to handle is no target", {7, ScriptType::Int}, ScriptType::Handle, ScriptType::Int, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptStack::PushValue(vm, &c.value);
    ScriptStack::ConvertTop(vm, c.target);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(TopType(), c.type);
    EXPECT_EQ(TopPayload(), c.payload);
    // Removes the row's value, so that the next row again finds exactly one on the stack.
    ScriptStack::Discard(vm, 1);
  }
  // To text: a new counted string the stack holds.
  ScriptStack::PushInt(vm, -12);
  // Both text targets use the same operator, so asking for a static string still gives a counted
  // one.
  ScriptStack::ConvertTop(vm, ScriptType::StaticString);
  EXPECT_EQ(TopType(), ScriptType::String);
  EXPECT_EQ(TopText(), "-12");
  ScriptStack::Discard(vm, 1);
  // An array to integer: its element count.
  ScriptValue* a = Value();
  ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), a, 2);
  ScriptStack::PushValue(vm, a);
  // From here on the stack holds the only reference, so the conversion must read the count of 2
  // before it lets the array go.
  a->Release();
  ScriptStack::ConvertTop(vm, ScriptType::Int);
  EXPECT_EQ(TopType(), ScriptType::Int);
  EXPECT_EQ(TopPayload(), 2u);
  ScriptStack::FreeStorage(vm);
}

}  // namespace
