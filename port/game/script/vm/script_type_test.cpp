/*
 * Tests how descriptors get their codes, by name or at a fixed place, and what lookup, destruction
 * and the base dispatch table do afterwards. Descriptors are reserved in the fixture's guest
 * memory and passed to the registry by address, while a log capture shows whether the assertion
 * was raised. Several tests expect 10 as the first code handed out, so each must start with a
 * registry that holds only the built-in codes.
 */
#include "port/game/script/vm/script_type.h"

#include <gtest/gtest.h>

#include "port/game/script/vm/vm_test_support.h"

namespace {

using orv::testing::ScopedLogCapture;

class ScriptTypeTest : public VmTest {
 public:
  u32 NewDescriptor() { return image_.Reserve(sizeof(ScriptTypeDescriptor), 16); }
  ScriptTypeDescriptor& D(u32 d) { return *Translate<ScriptTypeDescriptor>(d); }
};

TEST_F(ScriptTypeTest, TheCountStartsAfterTheBuiltInCodesWithNoDescriptors) {
  EXPECT_EQ(ScriptTypeRegistry::Count(), 10);
  for (s32 code = 0; code < 10; ++code) {
    EXPECT_EQ(ScriptTypeRegistry::Find(code), 0u) << code;
  }
}

TEST_F(ScriptTypeTest, RegistrationByNameHandsOutTheNextCodes) {
  u32 a = NewDescriptor();
  u32 b = NewDescriptor();
  D(a).Construct(Text("first"));
  // With a registered, the count is 11, so the preset stores 11. It claims nothing: Construct
  // below still hands out 11, and the count ends at 12, not 13.
  D(b).PresetCode();
  EXPECT_EQ(D(b).code, 11);
  D(b).Construct(Text("second"));
  EXPECT_EQ(D(a).code, 10);
  EXPECT_EQ(D(b).code, 11);
  EXPECT_EQ(D(a).registered, 1);
  EXPECT_EQ(D(a).classTable, ScriptTypeDescriptor::BaseClassTable());
  EXPECT_EQ(ScriptTypeRegistry::Find(10), a);
  EXPECT_EQ(ScriptTypeRegistry::Find(11), b);
  EXPECT_EQ(ScriptTypeRegistry::Count(), 12);
  EXPECT_EQ(TextOf(D(b).GetName()), "second");
}

TEST_F(ScriptTypeTest, BrokenRegistrationsRaiseTheAssertionAndChangeNothing) {
  u32 a = NewDescriptor();
  D(a).Construct(Text("once"));
  struct Case {
    const char* name;
    u32 descriptor;
  } cases[] = {{"null descriptor", 0}, {"registered twice", a}};
  for (const Case& c : cases) {
    // A fresh capture for each case, so the message of the first cannot satisfy the check of the
    // second.
    ScopedLogCapture log;
    EXPECT_EQ(ScriptTypeRegistry::Register(c.descriptor), -1) << c.name;
    EXPECT_TRUE(log.Contains(kAssertionTrap)) << c.name;
    EXPECT_EQ(ScriptTypeRegistry::Count(), 11) << c.name;
  }
}

TEST_F(ScriptTypeTest, TheTableHoldsAtMost128Codes) {
  while (ScriptTypeRegistry::Count() < 128) {
    // Stops the test on a refusal; the count would no longer rise and the loop would not end. From
    // 10 to 128 it takes 118 registrations.
    ASSERT_GE(ScriptTypeRegistry::Register(NewDescriptor()), 0);
  }
  ScopedLogCapture log;
  EXPECT_EQ(ScriptTypeRegistry::Register(NewDescriptor()), -1);
  // Code 3 has no descriptor, yet a full table refuses a fixed code too. Together with the refusal
  // above, that makes the two messages expected.
  ScriptTypeRegistry::RegisterAt(NewDescriptor(), 3);
  EXPECT_EQ(log.Messages().size(), 2u);
  EXPECT_EQ(ScriptTypeRegistry::Count(), 128);
  EXPECT_EQ(ScriptTypeRegistry::Find(3), 0u);
}

TEST_F(ScriptTypeTest, FixedCodesKeepTheCountAndMoveAnUnconstructedOccupant) {
  u32 fixed = NewDescriptor();
  D(fixed).ConstructAt(Text("fixed"), 8);
  EXPECT_EQ(ScriptTypeRegistry::Find(8), fixed);
  EXPECT_EQ(D(fixed).code, 8);
  EXPECT_EQ(ScriptTypeRegistry::Count(), 10);

  // An occupant whose registered byte is 0 moves to the end with the next code.
  u32 occupant = NewDescriptor();
  ScriptTypeRegistry::RegisterAt(occupant, 9);
  u32 newcomer = NewDescriptor();
  // The newcomer takes 9, the occupant's code word changes from 9 to 10 and the count goes from 10
  // to 11. A code read from an unconstructed descriptor can therefore go stale.
  ScriptTypeRegistry::RegisterAt(newcomer, 9);
  EXPECT_EQ(ScriptTypeRegistry::Find(9), newcomer);
  EXPECT_EQ(ScriptTypeRegistry::Find(10), occupant);
  EXPECT_EQ(D(occupant).code, 10);
  EXPECT_EQ(ScriptTypeRegistry::Count(), 11);

  // A constructed descriptor is never displaced.
  ScopedLogCapture log;
  ScriptTypeRegistry::RegisterAt(NewDescriptor(), 8);
  EXPECT_TRUE(log.Contains(kAssertionTrap));
  EXPECT_EQ(ScriptTypeRegistry::Find(8), fixed);
}

TEST_F(ScriptTypeTest, FindChecksTheCode) {
  // 127 would fit the table of 128 but is not below the count of 10: the count is the limit.
  // Built-in codes also answer 0, so only the log tells a broken code apart.
  for (s32 code : {-1, 10, 127}) {
    ScopedLogCapture log;
    EXPECT_EQ(ScriptTypeRegistry::Find(code), 0u);
    EXPECT_TRUE(log.Contains(kAssertionTrap)) << code;
  }
}

TEST_F(ScriptTypeTest, TheDestructorOnlyPutsTheBaseTableBack) {
  u32 a = NewDescriptor();
  D(a).Construct(Text("mine"));
  // Construct already installed the base table, so a different word is needed to make the
  // restoring visible.
  D(a).classTable = 0x12345678;
  D(a).Destroy();
  EXPECT_EQ(D(a).classTable, ScriptTypeDescriptor::BaseClassTable());
  EXPECT_EQ(ScriptTypeRegistry::Find(10), a);
  EXPECT_EQ(D(a).registered, 1);
}

TEST_F(ScriptTypeTest, TheBaseClassDoesNothingAndAnswersZeroExceptForTruth) {
  u32 a = NewDescriptor();
  D(a).Construct(Text("plain"));
  // A recognisable value, so that the checks at the end notice an operation that answers 0 but
  // still writes its result.
  ScriptValue* out = Value(0x55, ScriptType::Int);
  EXPECT_EQ(GuestVirtualCall<u32>(a, ScriptTypeSlot::ConvertTo, 7u, ScriptType::Int, out->address()), 0u);
  EXPECT_EQ(GuestVirtualCall<u32>(a, ScriptTypeSlot::BinaryOperator, Vm()->address(), 9, 0u, 0u, out->address()), 0u);
  EXPECT_EQ(GuestVirtualCall<u32>(a, ScriptTypeSlot::UnaryOperator, Vm()->address(), 0, 0u, out->address()), 0u);
  EXPECT_EQ(GuestVirtualCall<u32>(a, ScriptTypeSlot::GetElement, 7u, 0u, out->address()), 0u);
  EXPECT_EQ(GuestVirtualCall<u32>(a, ScriptTypeSlot::Create, 0u), 0u);
  // Payload 0 still counts as true: the base answer does not depend on the payload.
  EXPECT_EQ(GuestVirtualCall<u32>(a, ScriptTypeSlot::IsTrue, 0u), 1u);
  for (u32 placeholder : {0u, 4u, 8u, 20u, 52u, 76u}) {
    EXPECT_EQ(GuestVirtualCall<u32>(a, placeholder), 0u) << placeholder;
  }
  EXPECT_EQ(out->type, ScriptType::Int);
  EXPECT_EQ(out->payload, 0x55u);
}

}  // namespace
