// The operator handlers the game's tables reach by guest address, called
// there with the machine in r3: each pops its two operands (right on top)
// and pushes one result.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/vm_test_support.h"

namespace {

using S = ScriptStack;

struct OperatorCase {
  const char* name;
  u32 address;
  ScriptValue left;  // strings: the text of `leftText` as a counted string
  const char* leftText;
  ScriptValue right;
  s32 type;          // of the result
  u32 payload;       // numbers
  const char* text;  // strings
  friend void PrintTo(const OperatorCase& c, std::ostream* os) { *os << c.name; }
};

class ScriptOperatorAddressTest : public VmTest, public ::testing::WithParamInterface<OperatorCase> {};

TEST_P(ScriptOperatorAddressTest, PopsBothOperandsAndPushesTheResult) {
  const OperatorCase& c = GetParam();
  PrepareStack();
  const u32 blocks = UsedBlocks();
  if (c.leftText != nullptr) {
    S::PushString(Vm(), Block(c.leftText));
  } else {
    S::PushValue(Vm(), &c.left);
  }
  S::PushValue(Vm(), &c.right);
  GuestCall<void>(c.address, vm_);
  ASSERT_EQ(Count(), 1u);
  ASSERT_EQ(TopType(), c.type);
  if (c.text != nullptr) {
    EXPECT_EQ(TopText(), c.text);
    EXPECT_EQ(ScriptString::Count(TopPayload() - ScriptString::kTextOffset), 1u)
        << "the stack holds the only reference";
  } else {
    EXPECT_EQ(TopPayload(), c.payload);
  }
  S::Discard(Vm(), 1);
  EXPECT_EQ(UsedBlocks(), blocks) << "the popped text and the result are freed";
}

constexpr s32 kInt = ScriptType::Int;
constexpr s32 kId = ScriptType::UInt;

INSTANTIATE_TEST_SUITE_P(
    Handlers, ScriptOperatorAddressTest,
    ::testing::Values(
        // Signed comparisons.
        OperatorCase{"GreaterEqualMinusOneZero", 0x82116D90, {0xFFFFFFFF, kInt}, nullptr, {0, kInt}, kInt, 0, nullptr},
        OperatorCase{
            "GreaterEqualMaxMin", 0x82116D90, {0x7FFFFFFF, kInt}, nullptr, {0x80000000, kInt}, kInt, 1, nullptr},
        OperatorCase{"GreaterEqualEqual", 0x82116D90, {5, kInt}, nullptr, {5, kInt}, kInt, 1, nullptr},
        OperatorCase{"GreaterOfEqualOperands", 0x82120148, {5, kInt}, nullptr, {5, kInt}, kInt, 0, nullptr},
        OperatorCase{"GreaterMinusOneZero", 0x82120148, {0xFFFFFFFF, kInt}, nullptr, {0, kInt}, kInt, 0, nullptr},
        // Identifier plus integer wraps.
        OperatorCase{"IdPlusIntWraps", 0x82119700, {0xFFFFFFFF, kId}, nullptr, {1, kInt}, kId, 0, nullptr},
        // An empty text joined with a number is the number's text.
        OperatorCase{"EmptyTextPlusInt", 0x82120CD8, {}, "", {0xFFFFFFF4, kInt}, ScriptType::String, 0, "-12"},
        OperatorCase{"EmptyTextPlusId", 0x821171B8, {}, "", {0xFFFFFFF4, kId}, ScriptType::String, 0, "4294967284"},
        OperatorCase{"TextPlusInt", 0x82120CD8, {}, "level ", {3, kInt}, ScriptType::String, 0, "level 3"}),
    [](const ::testing::TestParamInfo<OperatorCase>& info) { return std::string(info.param.name); });

}  // namespace
