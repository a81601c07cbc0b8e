/*
 * Checks the viewer's start state, the menu entry builders and the render context's lifetime in
 * the fixture's guest memory. The builders differ in what they answer: the int entry gives its
 * item, the switch, choice and float entries the address of a global script value, the vector
 * entry its floats. Items are therefore reached through the page's list where a test needs them.
 * Counts of used blocks, taken before and after, show what a destroy gives back.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/block_holder.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/world/debug_viewer/viewer_menu_entries.h"
#include "port/game/world/debug_viewer/viewer_render_context.h"
#include "port/game/world/debug_viewer/viewer_test_support.h"
#include "port/game/world/property_menu/property_colour_item.h"
#include "port/game/world/property_menu/property_enum_item.h"
#include "port/game/world/property_menu/property_number_item.h"
#include "port/game/world/property_menu/property_page.h"

namespace {

using DebugViewerObjectTest = ViewerTest;

TEST_F(DebugViewerObjectTest, ConstructSetsTheStartValuesAndLeavesTheRest) {
  const u32 viewer = AllocateMemory(sizeof(DebugViewer));
  // With this fill an untouched word reads 0xABABABAB, which tells a field that Construct cleared
  // from one it skipped.
  std::memset(Translate<u8>(viewer), 0xAB, sizeof(DebugViewer));
  EXPECT_EQ(DebugViewer::Construct(viewer), viewer);
  const DebugViewer& v = *Translate<DebugViewer>(viewer);
  EXPECT_EQ(v.mainMenu, 0u);
  EXPECT_EQ(v.objectMenu, 0u);
  EXPECT_EQ(v.loadState, 1u);
  EXPECT_EQ(v.controlMode, 1u);
  EXPECT_EQ(v.toggleFlag, 0u);
  EXPECT_EQ(v.choiceC, 0u);
  EXPECT_EQ(v.floatF, 0u);
  EXPECT_EQ(v.appliedTrackValue, viewer_constants::kInitialTrackValue);
  EXPECT_EQ(v.groups, 0u);
  // The count is 64 while groups is still 0, so the count alone does not mean that a table exists.
  EXPECT_EQ(v.groupCount, 64);
  EXPECT_EQ(v.selectedGroup, -1);
  EXPECT_EQ(v.switchD, 0u);
  for (u32 c = 0; c < kViewerChannelCount; ++c) {
    EXPECT_EQ(v.channelRepeat[c], 0u) << "channel " << c;
  }
  // Left as they were.
  EXPECT_EQ(static_cast<u8>(v.sceneName[0]), 0xABu);
  // This word at +408 directly follows floatF at +404, where Construct's clearing loop stops; a
  // loop running one word further would fail here.
  EXPECT_EQ(v.viewCameraVector, 0xABABABABu);
  EXPECT_EQ(v.cameraChoice, 0xABABABABu);
  EXPECT_EQ(v.viewCount, 0xABABABABu);
  EXPECT_EQ(v.viewIds[31], 0xABABABABu);
}

using MenuEntryTest = ViewerTest;

TEST_F(MenuEntryTest, SwitchAndChoiceEntriesHoldTheirFirstChoice) {
  const u32 page = PropertyPage::Construct(AllocateMemory(sizeof(PropertyPage)), Text("main"));
  const u32 off = Text("off"), on = Text("on");
  const u32 sw = AddSwitchMenuEntry(page, Text("lights"), off, on);
  const u32 three = AddChoiceMenuEntry(page, Text("mode"), off, on);
  ASSERT_NE(sw, 0u);
  ASSERT_NE(three, 0u);
  // The builder answers the global registered under the entry's name, not the menu item.
  EXPECT_EQ(Translate<ScriptValue>(sw), Global("lights"));
  EXPECT_EQ(IntAt(sw), 0);
  EXPECT_EQ(IntAt(three), 0);

  // The three-way entry offers 0, 1 and the fixed third choice 2.
  u32 entry = Translate<PropertyPage>(page)->firstItem;
  for (int i = 0; i < 2; ++i) {
    entry = Translate<PropertyItem>(entry)->next;  // from the back item past the switch
  }
  const PropertyEnumItem& e = *Translate<PropertyEnumItem>(entry);
  std::vector<std::pair<u32, s32>> options;
  for (u32 o = e.firstOption; o != 0; o = Translate<PropertyOption>(o)->optionNext) {
    options.emplace_back(Translate<PropertyOption>(o)->optionName, Translate<PropertyOption>(o)->optionValue.ToInt());
  }
  // The labels are compared as guest addresses, not as text, so the entry has to keep the very
  // addresses it was given, in this order.
  EXPECT_EQ(options, (std::vector<std::pair<u32, s32>>{{off, 0}, {on, 1}, {ViewerThirdChoiceLabel(), 2}}));
  PropertyPage::Destroy(page, 1);
}

TEST_F(MenuEntryTest, IntEntryCreatesOrResetsTheGlobalValue) {
  const u32 name = Text("level");
  EXPECT_EQ(Global("level"), nullptr);
  const u32 first = AddIntMenuEntry(0, name);
  ASSERT_NE(first, 0u);
  ASSERT_NE(Global("level"), nullptr);
  EXPECT_EQ(Global("level")->ToInt(), 0);
  // A value other than 0 is needed here, or the reset by the second entry could not be seen.
  Global("level")->SetInt(9);
  const u32 second = AddIntMenuEntry(0, name);
  // Both items point at one slot: the name selects the global, and a repeated name makes no second
  // value.
  EXPECT_EQ(Translate<PropertyEnumItem>(second)->valueSlot, Translate<PropertyEnumItem>(first)->valueSlot);
  EXPECT_EQ(Global("level")->ToInt(), 0) << "a second entry of the same name sets the value to 0 again";
  // With 0 for the page no page owns these items, so the test destroys them itself.
  property_call::Destroy(second, 1);
  property_call::Destroy(first, 1);
}

TEST_F(MenuEntryTest, FloatEntryKeepsAnExistingValueButTakesItsBounds) {
  ScriptValue* existing = GlobalValue::Acquire(NameId("speed"));
  existing->SetFloat(7.5);
  const u32 value = AddFloatMenuEntry(0, Text("speed"), 2.0f, -1.0f, 3.0f);
  ASSERT_EQ(Translate<ScriptValue>(value), existing);
  // 7.5 lies above the new upper bound of 3 and still stands: the entry neither writes its start
  // value of 2 nor clamps the value that is there.
  EXPECT_EQ(existing->ToFloat(), 7.5f);

  const u32 fresh = AddFloatMenuEntry(0, Text("height"), 2.0f, -1.0f, 3.0f);
  // Without an earlier global of that name the start value is used.
  EXPECT_EQ(Translate<ScriptValue>(fresh)->ToFloat(), 2.0f);
}

TEST_F(MenuEntryTest, FloatEntryBoundsAndStep) {
  const u32 page = PropertyPage::Construct(AllocateMemory(sizeof(PropertyPage)), Text("main"));
  AddFloatMenuEntry(page, Text("gain"), 2.0f, -1.0f, 3.0f);
  // The page's first item is its back item, so the added entry is the one after it.
  const u32 item = Translate<PropertyItem>(Translate<PropertyPage>(page)->firstItem)->next;
  const PropertyNumberItem& n = *Translate<PropertyNumberItem>(item);
  EXPECT_EQ(n.minValue.ToFloat(), -1.0f);
  EXPECT_EQ(n.maxValue.ToFloat(), 3.0f);
  EXPECT_EQ(n.stepValue.ToFloat(), viewer_constants::kFloatStep);
  PropertyPage::Destroy(page, 1);
}

TEST_F(MenuEntryTest, VectorEntryAnswersItsVector) {
  const u32 floats = image_.Reserve(12, 4);
  Store<f32>(floats, 1.0f);
  Store<f32>(floats + 4, 2.0f);
  Store<f32>(floats + 8, 3.0f);
  const u32 vector = AddVectorMenuEntry(0, Text("light"), floats);
  ASSERT_NE(vector, 0u);
  // The floats are compared by value, so the check holds whether the entry answers the given
  // address or another one with the same contents.
  EXPECT_EQ((std::array<f32, 3>{Load<f32>(vector), Load<f32>(vector + 4), Load<f32>(vector + 8)}),
            (std::array<f32, 3>{1.0f, 2.0f, 3.0f}));
}

TEST_F(MenuEntryTest, EntriesAreFreedWithTheirPage) {
  // Counted before the page itself is allocated, so the final comparison covers the page as well
  // as its four entries.
  const u32 before = UsedBlocksA();
  const u32 page = PropertyPage::Construct(AllocateMemory(sizeof(PropertyPage)), Text("main"));
  AddSwitchMenuEntry(page, Text("a"), Text("off"), Text("on"));
  AddChoiceMenuEntry(page, Text("b"), Text("x"), Text("y"));
  AddFloatMenuEntry(page, Text("c"), 1.0f, 0.0f, 2.0f);
  const u32 floats = image_.Reserve(12, 4);
  AddVectorMenuEntry(page, Text("d"), floats);
  PropertyPage::Destroy(page, 1);
  EXPECT_EQ(UsedBlocksA(), before);
}

using ViewerRenderContextTest = ViewerTest;

TEST_F(ViewerRenderContextTest, ContextHasAnEmptyPoolAndAnswersOne) {
  const u32 context = image_.Reserve(sizeof(ViewerRenderContext), 16);
  // The fill is not zero, so the zeros expected below must have been written by Construct.
  std::memset(Translate<u8>(context), 0xEE, sizeof(ViewerRenderContext));
  EXPECT_EQ(ViewerRenderContext::Construct(context), context);
  const ViewerRenderContext& c = *Translate<ViewerRenderContext>(context);
  EXPECT_EQ(c.table, ViewerRenderContextClassTable());
  EXPECT_EQ(c.link, 0u);
  EXPECT_EQ(c.pool.capacity, 0u);
  EXPECT_EQ(c.pool.items, 0u);
  // 0, 1 and all bits set stand for the range of arguments: the answer does not depend on them.
  for (u32 argument : {0u, 1u, 0xFFFFFFFFu}) {
    EXPECT_EQ(GuestVirtualCall<u32>(context, ViewerRenderContext::kAnswerOneSlot, argument), 1u);
  }
  // The pool has no storage at this point, so the flush has to cope with a capacity of 0.
  GuestVirtualCall<void>(context, ViewerRenderContext::kFlushSlot);
  // Flag 0 leaves the object's memory in place. That is needed here, as the memory was reserved
  // from the image and not allocated, and the table word is read afterwards.
  GuestVirtualCall<u32>(context, ViewerRenderContext::kDestroySlot, 0u);
  EXPECT_EQ(c.table, kBlockHolderClassTable);
}

TEST_F(ViewerRenderContextTest, DestroyingAContextGivesBackItsItemsAndOnBitZeroItself) {
  for (const u32 flag : {0u, 1u}) {
    SCOPED_TRACE(flag);
    const u32 before = UsedBlocksA();
    const u32 context = AllocateMemory(sizeof(ViewerRenderContext));
    ViewerRenderContext::Construct(context);
    // A pool given storage after construction still has it freed.
    RenderItemPool::Init(context + static_cast<u32>(offsetof(ViewerRenderContext, pool)), 2);
    ASSERT_NE(Translate<ViewerRenderContext>(context)->pool.items, 0u);
    EXPECT_EQ(ViewerRenderContext::Destroy(context, flag), context);
    // The item storage has to be gone in both rounds. With flag 0 the context's own block is still
    // in use, giving before + 1; with flag 1 it is freed too, giving before.
    EXPECT_EQ(UsedBlocksA(), before + (flag == 0 ? 1u : 0u));
    // Only the round with flag 0 still owns the block; after flag 1 this would free it twice.
    if (flag == 0) {
      FreeMemory(context);
    }
  }
}

TEST_F(ViewerRenderContextTest, ValueObjectStoresWriteTheirTables) {
  const u32 object = image_.Reserve(4, 4);
  const struct {
    void (*store)(u32);
    u32 table;
  } rows[] = {
      {ScriptValueObject::StoreRootTable, ScriptValueObject::RootClassTable()},
      {ScriptValueObject::StoreRootTableCopy, ScriptValueObject::RootClassTable()},
      {ScriptValueObject::StoreTableA, ScriptValueObject::ClassTableA()},
      {ScriptValueObject::StoreTableB, ScriptValueObject::ClassTableB()},
  };
  for (const auto& row : rows) {
    // The first two rows expect the same table, so without this reset the second would pass even
    // if its routine stored nothing.
    Store<u32>(object, 0);
    row.store(object);
    EXPECT_EQ(Load<u32>(object), row.table);
  }
}

}  // namespace
