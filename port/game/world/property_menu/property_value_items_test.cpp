/*
 * Checks the menu items that hold a value or run a command. Choice and number items bind to a
 * global value found by an identifier and count as one of its holders while they live; the tests
 * change it through Left and Right, or directly as a script would, and read it back. Strings carry
 * a reference count, so the counts show who holds them and when they are released. Command items
 * are tried alone and inside a page. Each item is built with its constructor on an allocated block
 * and is destroyed through property_call, where flag 1 also frees it.
 */
#include <bit>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/world/property_menu/property_command_item.h"
#include "port/game/world/property_menu/property_enum_item.h"
#include "port/game/world/property_menu/property_menu_test_support.h"
#include "port/game/world/property_menu/property_number_item.h"
#include "port/game/world/property_menu/property_page.h"

namespace {

using orv::testing::ScopedLogCapture;

PropertyEnumItem& E(u32 item) { return *Translate<PropertyEnumItem>(item); }
PropertyOption& O(u32 option) { return *Translate<PropertyOption>(option); }
PropertyNumberItem& N(u32 item) { return *Translate<PropertyNumberItem>(item); }

class ChoiceItemTest : public PropertyMenuTest {
 public:
  static constexpr u32 kId = 0x1234ABCD;

  // Passing 0 as the identifier makes the item derive one from its name, \"mode\".
  u32 NewChoice(const ScriptValue* initial, u32 id = kId) {
    return PropertyEnumItem::Construct(AllocateMemory(sizeof(PropertyEnumItem)), Text("mode"), id, initial);
  }
  // Options named "o0", "o1", ... holding the integers given.
  void AddInts(u32 item, std::vector<s32> values) {
    for (size_t i = 0; i < values.size(); ++i) {
      // The name comes from the index and not from the value, so options with equal values can
      // still be told apart.
      PropertyEnumItem::AddOption(item, Text("o" + std::to_string(i)), Int(values[i]));
    }
  }
  static std::string Chosen(u32 item) {
    // An item without options has no current option, which is reported as \"none\" instead of
    // being followed.
    u32 option = E(item).currentOption;
    return option != 0 ? std::string(GuestTextAt(O(option).optionName)) : "none";
  }
  // The payload is stored unsigned and the cast reads it back as signed. The value's type is not
  // looked at, so this has meaning only while the global holds an integer.
  static s32 GlobalInt() { return static_cast<s32>(GlobalSlot(kId)->payload.value()); }
  static std::vector<std::string> OptionNames(u32 item) {
    std::vector<std::string> names;
    // The first option must have a back link of 0, and each later one must point to the option
    // visited just before it.
    u32 previous = 0;
    for (u32 option = E(item).firstOption; option != 0; option = O(option).optionNext) {
      EXPECT_EQ(O(option).optionPrev, previous) << "the options' back links";
      names.emplace_back(GuestTextAt(O(option).optionName));
      previous = option;
    }
    return names;
  }
};

TEST_F(ChoiceItemTest, ConstructionBindsTheGlobalValueWithOneHolderAndWritesTheInitialValue) {
  u32 item = NewChoice(Int(7));
  const PropertyEnumItem& e = E(item);
  EXPECT_EQ(e.item.table, PropertyEnumItemClassTable());
  EXPECT_EQ(e.nameId, kId);
  EXPECT_EQ(e.valueSlot, GlobalSlot(kId)->address());
  EXPECT_EQ(e.firstOption, 0u);
  EXPECT_EQ(e.currentOption, 0u);
  EXPECT_EQ(HoldersOf(kId), 1);
  EXPECT_EQ(GlobalInt(), 7);

  property_call::Destroy(item, 1);
  // The item was the only holder, so the global value disappears together with it.
  EXPECT_EQ(HoldersOf(kId), kAbsent) << "the last holder let go";
}

TEST_F(ChoiceItemTest, AnExistingGlobalValueIsOverwrittenAndKeepsItsOtherHolders) {
  // The test's own Acquire stands for a script that made the value first; it is the first holder
  // and the item becomes the second.
  GlobalValue::Acquire(kId)->SetInt(99);
  u32 item = NewChoice(Int(3));
  EXPECT_EQ(HoldersOf(kId), 2);
  EXPECT_EQ(GlobalInt(), 3);
  property_call::Destroy(item, 1);
  EXPECT_EQ(HoldersOf(kId), 1) << "the script's holder remains";
  EXPECT_EQ(GlobalInt(), 3);
}

TEST_F(ChoiceItemTest, IdentifierZeroIsTheNamesIdentifier) {
  u32 item = NewChoice(Int(1), 0);
  EXPECT_EQ(E(item).nameId, NameId("mode"));
  EXPECT_EQ(HoldersOf(NameId("mode")), 1);
}

TEST_F(ChoiceItemTest, TheFirstOptionAddedIsChosenAndWritten) {
  u32 item = NewChoice(Int(5));
  // Adding o0 chooses it and replaces the initial 5 with 10; adding o1 after it changes neither
  // the choice nor the value.
  AddInts(item, {10, 20});
  EXPECT_EQ(OptionNames(item), (std::vector<std::string>{"o0", "o1"}));
  EXPECT_EQ(Chosen(item), "o0");
  EXPECT_EQ(GlobalInt(), 10);
}

TEST_F(ChoiceItemTest, LeftAndRightWrapAndWriteTheChosenValue) {
  u32 item = NewChoice(Int(0));
  AddInts(item, {0, 1, 2});
  std::vector<s32> right;
  for (int i = 0; i < 4; ++i) {
    // Starts from o0, which was chosen when it was added, so the third press wraps from 2 to 0 and
    // the fourth gives 1. The presses to the left then start from 1.
    property_call::Right(item);
    right.push_back(GlobalInt());
  }
  EXPECT_EQ(right, (std::vector<s32>{1, 2, 0, 1}));
  std::vector<s32> left;
  for (int i = 0; i < 4; ++i) {
    property_call::Left(item);
    left.push_back(GlobalInt());
  }
  EXPECT_EQ(left, (std::vector<s32>{0, 2, 1, 0}));
}

TEST_F(ChoiceItemTest, WithoutOptionsLeftAndRightChangeNothing) {
  u32 item = NewChoice(Int(4));
  property_call::Left(item);
  property_call::Right(item);
  // Describing is included because it also looks for an option that equals the global value, and
  // here there is none to look at.
  property_call::Describe(item, 6, 3, 0);
  EXPECT_EQ(GlobalInt(), 4);
  EXPECT_EQ(Chosen(item), "none");
}

TEST_F(ChoiceItemTest, DescribingFollowsTheGlobalValueAndTheLastEqualOptionWins) {
  u32 item = NewChoice(Int(0));
  // Options o0 and o2 both hold 1. The search does not stop at the first match, so o2 ends up
  // chosen.
  AddInts(item, {1, 2, 1, 3});
  GlobalSlot(kId)->SetInt(1);  // a script changes the value
  property_call::Describe(item, 6, 3, 0);
  EXPECT_EQ(Chosen(item), "o2");
  GlobalSlot(kId)->SetInt(42);
  property_call::Describe(item, 6, 3, 0);
  EXPECT_EQ(Chosen(item), "o2") << "with no equal option the choice stays";
  // Option o3 holds the integer 3, so a comparison that ignored the type would choose it here.
  GlobalSlot(kId)->SetFloat(3.0);
  property_call::Describe(item, 6, 3, 0);
  EXPECT_EQ(Chosen(item), "o2") << "a float 3 is not the integer 3";
}

TEST_F(ChoiceItemTest, TextOptionsAreEqualByTheirBytesAndHoldTheirStrings) {
  u32 item = NewChoice(Int(0));
  ScriptValue* near = String("near");
  ScriptValue* far = String("far");
  PropertyEnumItem::AddOption(item, Text("near view"), near);
  PropertyEnumItem::AddOption(item, Text("far view"), far);
  // Being the first option added, it was chosen and copied into the global value, which adds the
  // third reference. The second option is not chosen and so has one fewer.
  EXPECT_EQ(CountOf(near), 3) << "ours, the option's and the global value's";
  EXPECT_EQ(CountOf(far), 2);
  // The new string has its own block, so a comparison of addresses would find no option.
  GlobalSlot(kId)->Assign(String("far"));  // an equal text in another block
  property_call::Describe(item, 6, 3, 0);
  EXPECT_EQ(Chosen(item), "far view");
}

// Runs each removal on a fresh item and checks the names left, the choice, the global value and
// the freed block.
TEST_F(ChoiceItemTest, RemovingOptions) {
  struct Case {
    const char* name;
    std::vector<s32> values;
    u32 chosen;  // index chosen before the removal
    const char* removed;
    std::vector<std::string> left;
    const char* chosenAfter;
    s32 globalAfter;
  } cases[] = {
      {"the chosen first option: the new first is chosen and written", {10, 20, 30}, 0, "o0", {"o1", "o2"}, "o1", 20},
      {"the chosen middle option: its predecessor is chosen and written",
       {10, 20, 30},
       1,
       "o1",
       {"o0", "o2"},
       "o0",
       10},
      {"an unchosen option: the choice and the value stay", {10, 20, 30}, 2, "o0", {"o1", "o2"}, "o2", 30},
      {"the only option: nothing is chosen and the value stays", {10}, 0, "o0", {}, "none", 10},
      {"a name no option has: nothing changes", {10, 20}, 1, "o9", {"o0", "o1"}, "o1", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 item = NewChoice(Int(0));
    AddInts(item, c.values);
    // The first option is already chosen, so pressing Right as many times as the index reaches the
    // wanted one without wrapping.
    for (u32 i = 0; i < c.chosen; ++i) {
      property_call::Right(item);
    }
    // Counted after the options are in place, so the difference afterwards is the removed option's
    // block alone.
    const u32 used = UsedBlocksA();
    PropertyEnumItem::RemoveOption(item, Text(c.removed));
    EXPECT_EQ(OptionNames(item), c.left);
    EXPECT_EQ(Chosen(item), c.chosenAfter);
    EXPECT_EQ(GlobalInt(), c.globalAfter);
    EXPECT_EQ(UsedBlocksA(), used - (c.left.size() < c.values.size() ? 1 : 0)) << "the option is freed";
    // Lets go of the only holder, so the next case starts without a global value under the same
    // identifier.
    property_call::Destroy(item, 1);
  }
}

TEST_F(ChoiceItemTest, AfterRemovingAMiddleOptionLeftFromItsSuccessorReachesItsPredecessor) {
  u32 item = NewChoice(Int(0));
  AddInts(item, {10, 20, 30});
  PropertyEnumItem::RemoveOption(item, Text("o1"));
  property_call::Right(item);
  ASSERT_EQ(Chosen(item), "o2");
  // Right uses the forward link and Left the back link, so this step fails unless removal also
  // mended the successor's link to o0.
  property_call::Left(item);
  EXPECT_EQ(Chosen(item), "o0");
  EXPECT_EQ(GlobalInt(), 10);
}

TEST_F(ChoiceItemTest, RemovingAnOptionReleasesItsString) {
  u32 item = NewChoice(Int(0));
  PropertyEnumItem::AddOption(item, Text("first"), Int(1));
  ScriptValue* text = String("gone");
  PropertyEnumItem::AddOption(item, Text("second"), text);
  // The two references are the test's and the option's. The global value holds the integer of the
  // first option, which stays chosen, so it adds none.
  ASSERT_EQ(CountOf(text), 2);
  PropertyEnumItem::RemoveOption(item, Text("second"));
  EXPECT_EQ(CountOf(text), 1);
}

TEST_F(ChoiceItemTest, DestroyingReleasesTheGlobalValueAndEveryOption) {
  // Both counts are taken before anything is built: items and options come from one allocator,
  // strings and global values from the small blocks.
  const u32 used_small = UsedSmallBlocks();
  const u32 used_a = UsedBlocksA();
  u32 item = NewChoice(Int(0));
  PropertyEnumItem::AddOption(item, Text("a"), Int(1));
  ScriptValue* b = String("b");
  ScriptValue* c = String("c");
  PropertyEnumItem::AddOption(item, Text("b"), b);
  PropertyEnumItem::AddOption(item, Text("c"), c);
  // Moves the choice from the first option to the second, so that destruction has to release a
  // string through the global value as well as through the options.
  property_call::Right(item);  // the global value holds "b" too
  ASSERT_EQ(CountOf(b), 3);

  property_call::Destroy(item, 1);
  EXPECT_EQ(HoldersOf(kId), kAbsent);
  EXPECT_EQ(CountOf(b), 1) << "the option's and the removed global value's references went";
  EXPECT_EQ(CountOf(c), 1);
  EXPECT_EQ(UsedBlocksA(), used_a) << "item and options freed";
  // The test's own references go last; until then the strings' blocks are still in use and the
  // count could not match.
  b->Release();
  c->Release();
  EXPECT_EQ(UsedSmallBlocks(), used_small) << "strings and the global value's node freed";
}

TEST_F(ChoiceItemTest, AnOptionValueOfAnUnregisteredTypeRaisesTheAssertionAndTheOptionIsStillFreed) {
  u32 item = NewChoice(Int(0));
  AddInts(item, {1, 2});
  // Only the second option is given the bad type. The chosen one and the global value keep valid
  // types, so the assertion comes from releasing this option.
  O(O(E(item).firstOption).optionNext).optionValue.type = 100;  // past every registered type
  const u32 used = UsedBlocksA();
  // The capture has to exist before Destroy runs, as it is the destruction that writes the
  // message.
  ScopedLogCapture log;
  property_call::Destroy(item, 1);
  EXPECT_TRUE(log.Contains(kAssertionTrap));
  EXPECT_EQ(UsedBlocksA(), used - 3) << "the item and both options";
}

class NumberItemTest : public PropertyMenuTest {
 public:
  static constexpr u32 kId = 0x00C0FFEE;
  u32 NewNumber(const ScriptValue* minimum, const ScriptValue* maximum, const ScriptValue* step,
                const ScriptValue* initial) {
    return PropertyNumberItem::Construct(AllocateMemory(sizeof(PropertyNumberItem)), Text("speed"), kId, minimum,
                                         maximum, step, initial);
  }
  static const ScriptValue& Global() { return *GlobalSlot(kId); }
};

// Unlike a choice item, a number item writes its initial value only if the global value does not
// exist yet.
TEST_F(NumberItemTest, ANewValueStartsAsTheDefaultAndAnExistingOneIsKept) {
  u32 fresh = NewNumber(Float(0), Float(1), Float(0.25f), Float(0.5f));
  EXPECT_EQ(N(fresh).item.table, PropertyNumberItemClassTable());
  EXPECT_EQ(N(fresh).valueSlot, GlobalSlot(kId)->address());
  EXPECT_EQ(HoldersOf(kId), 1);
  EXPECT_EQ(Global().AsFloat(), 0.5f);
  property_call::Destroy(fresh, 1);
  EXPECT_EQ(HoldersOf(kId), kAbsent);

  // The value and its holder are there before the item, so 0.75 must survive the item's default of
  // 0.5.
  GlobalValue::Acquire(kId)->SetFloat(0.75);
  u32 kept = NewNumber(Float(0), Float(1), Float(0.25f), Float(0.5f));
  EXPECT_EQ(Global().AsFloat(), 0.75f);
  EXPECT_EQ(HoldersOf(kId), 2);
  property_call::Destroy(kept, 1);
  EXPECT_EQ(HoldersOf(kId), 1);
}

TEST_F(NumberItemTest, AnExistingStringValueIsKeptWithItsCountsUnchanged) {
  ScriptValue* text = String("fast");
  GlobalValue::Acquire(kId)->Assign(text);
  // One reference is the test's and one the global value's; building the item must leave both as
  // they are.
  ASSERT_EQ(CountOf(text), 2);
  u32 item = NewNumber(Float(0), Float(1), Float(0.25f), Float(0.5f));
  EXPECT_EQ(Global().payload, text->payload) << "kept";
  EXPECT_EQ(CountOf(text), 2) << "the existence test's copy was released";
  property_call::Destroy(item, 1);
}

TEST_F(NumberItemTest, TheBoundsHoldOneReferenceEachUntilTheItemGoes) {
  const u32 used_a = UsedBlocksA();
  // Strings make no sense as bounds of a number, but they are counted, so they show whether the
  // item takes and returns its references.
  ScriptValue* minimum = String("a");
  ScriptValue* maximum = String("z");
  ScriptValue* step = String("s");
  u32 item = NewNumber(minimum, maximum, step, Int(1));
  EXPECT_EQ(CountOf(minimum), 2);
  EXPECT_EQ(CountOf(maximum), 2);
  EXPECT_EQ(CountOf(step), 2);
  property_call::Destroy(item, 1);
  EXPECT_EQ(CountOf(minimum), 1);
  EXPECT_EQ(CountOf(maximum), 1);
  EXPECT_EQ(CountOf(step), 1);
  EXPECT_EQ(UsedBlocksA(), used_a);
}

// One press of a button on a number item: the starting value, the bounds and the step, with right
// telling Right from Left, and the value expected afterwards.
struct NumberCase {
  const char* name;
  ScriptValue value;
  ScriptValue minimum;
  ScriptValue maximum;
  ScriptValue step;
  bool right;
  ScriptValue expected;
};

// bit_cast keeps the float's bit pattern in the payload, as 0x3F000000 for 0.5, where a plain cast
// would turn the number into the integer 0.
ScriptValue F(f32 v) { return ScriptValue{std::bit_cast<u32>(v), ScriptType::Float}; }
ScriptValue I(s32 v) { return ScriptValue{static_cast<u32>(v), ScriptType::Int}; }
ScriptValue U(u32 v) { return ScriptValue{v, ScriptType::UInt}; }

// Presses one button for each case and compares the type and payload. The two wrapping cases show
// that a press checks only the bound it moves towards: 0x7FFFFFFF + 1 becomes the lowest signed
// integer, far below the minimum of -5, yet stays after Right; 1 - 2 becomes 0xFFFFFFFF, above the
// maximum of 10, yet stays after Left.
TEST_F(NumberItemTest, StepsAndClamps) {
  const NumberCase cases[] = {
      {"a float steps up", F(0.25f), F(0), F(1), F(0.25f), true, F(0.5f)},
      {"a float steps down", F(0.5f), F(0), F(1), F(0.25f), false, F(0.25f)},
      {"a float in single precision", F(0.1f), F(0), F(1), F(0.2f), true, F(0.1f + 0.2f)},
      {"at the maximum a float stays there", F(1), F(0), F(1), F(0.25f), true, F(1)},
      {"past the maximum a float is the maximum", F(0.9f), F(0), F(1), F(0.25f), true, F(1)},
      {"below the minimum a float is the minimum", F(0.1f), F(0), F(1), F(0.25f), false, F(0)},
      {"an integer decreased below its minimum is the minimum", I(2), I(0), I(10), I(5), false, I(0)},
      {"an integer increased past its maximum is the maximum", I(8), I(0), I(10), I(5), true, I(10)},
      {"integers order as signed", I(-3), I(-5), I(5), I(1), false, I(-4)},
      {"an integer wraps and then orders below the maximum", I(0x7FFFFFFF), I(-5), I(0x7FFFFFFF), I(1), true,
       I(static_cast<s32>(0x80000000))},
      {"an identifier wraps and orders as unsigned, above the minimum", U(1), U(0), U(10), U(2), false, U(0xFFFFFFFF)},
      {"a step of another type neither changes nor clamps a value in range", I(5), I(0), I(10), F(1), true, I(5)},
      {"a step of another type still lets the clamp run", I(50), I(0), I(10), F(1), true, I(10)},
      {"bounds of another type never clamp", I(50), F(0), F(10), I(1), true, I(51)},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's value goes in as the initial value, which is taken only because no global value
    // exists at this point.
    u32 item = NewNumber(Value(c.minimum.payload, c.minimum.type), Value(c.maximum.payload, c.maximum.type),
                         Value(c.step.payload, c.step.type), Value(c.value.payload, c.value.type));
    if (c.right) {
      property_call::Right(item);
    } else {
      property_call::Left(item);
    }
    EXPECT_EQ(Global().type, c.expected.type);
    // Payloads are compared as bits, so a float has to match exactly and not merely come close.
    EXPECT_EQ(Global().payload, c.expected.payload)
        << std::hex << "0x" << Global().payload.value() << " for 0x" << c.expected.payload.value();
    property_call::Destroy(item, 1);
    // Stops the test if a holder is left over, since the next case would then start from the old
    // value instead of its own.
    ASSERT_EQ(HoldersOf(kId), kAbsent);
  }
}

TEST_F(NumberItemTest, AStringValueIsNeitherSteppedNorClampedByNumbers) {
  // The text must be in place before the item is built, otherwise the item would write its initial
  // 0 and there would be no string to test.
  GlobalValue::Acquire(kId)->Assign(String("text"));
  u32 item = NewNumber(Int(0), Int(10), Int(1), Int(0));
  property_call::Right(item);
  property_call::Left(item);
  property_call::Describe(item, 6, 3, 0);
  EXPECT_EQ(Global().type, ScriptType::String);
  EXPECT_EQ(std::string(GuestTextAt(Global().payload)), "text");
  // Drops the item's holder first; the next call gives back the one that the test took with
  // Acquire.
  property_call::Destroy(item, 1);
  GlobalValue::ReleaseByName(kId);
}

using CommandItemTest = PropertyMenuTest;

TEST_F(CommandItemTest, ActivateRunsTheCommandWithTheFixedArgument) {
  u32 label = Text("Reload");
  u32 item = PropertyCommandItem::Construct(AllocateMemory(sizeof(PropertyCommandItem)), label, Command());
  const PropertyCommandItem& c = *Translate<PropertyCommandItem>(item);
  EXPECT_EQ(c.item.table, PropertyCommandItemClassTable());
  EXPECT_EQ(c.label, label);
  EXPECT_EQ(c.commandArgument, PropertyCommandArgument());
  // None of these three calls may run the command, so the log must hold just the one entry that
  // Activate makes.
  property_call::Left(item);
  property_call::Right(item);
  property_call::Describe(item, 6, 3, 0);
  property_call::Activate(item);
  EXPECT_EQ(Log(), (std::vector<std::string>{fmt::format("command {:X}", PropertyCommandArgument())}));

  // Through a page, as the builder's input reaches it.
  u32 page = NewPage();
  PropertyPage::AddItem(page, item);
  // The page opens on its back item; one step down selects the command item, so Activate runs the
  // command instead of closing the page.
  property_call::SelectNext(page);
  property_call::Activate(page);
  EXPECT_EQ(Log().size(), 2u);
  const u32 used = UsedBlocksA();
  // The page owns the items added to it, so the command item is freed here and must not be
  // destroyed separately.
  property_call::Destroy(page, 1);
  EXPECT_EQ(UsedBlocksA(), used - 3) << "page, back item and command item";
}

TEST_F(CommandItemTest, ACommandItemWithoutACommandDoesNothingOnActivate) {
  // The command is 0 here, and Activate has to return without calling it.
  u32 item = PropertyCommandItem::Construct(AllocateMemory(sizeof(PropertyCommandItem)), Text("None"), 0);
  property_call::Activate(item);
  EXPECT_TRUE(Log().empty());
  property_call::Destroy(item, 1);
}

}  // namespace
