/*
 * Tests the viewer's object groups, its views and the object menu built from the groups. The
 * fixture makes a viewer without running Init, so it supplies the view entry and the update switch
 * itself. Models and their controllers get dispatch tables of recording functions, which shows
 * which objects were stepped or stopped and in what order. Several tests also compare the count of
 * used memory blocks before and after, to show that what was made has been freed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/debug_viewer/callback_entry.h"
#include "port/game/world/debug_viewer/viewer_menu_entries.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/debug_viewer/viewer_test_support.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/property_menu/property_enum_item.h"
#include "port/game/world/property_menu/property_page.h"

namespace {

using orv::testing::ImageBuilder;

// The recorders are plain functions bound into dispatch tables and have no fixture to write to, so
// they use these globals. SetUp clears them, or one test's calls would show up in the next.
std::vector<u32> g_stopped;
std::vector<u32> g_stepped;
u32 RecTypeHash(u32) { return 0; }
void RecStopAll(u32 c) { g_stopped.push_back(c); }
void RecNothing(u32) {}
// A model's per-frame update: (model, flag, vector), the walk's flag 0.
void RecStep(u32 o, u32 flag, u32 vector) {
  g_stepped.push_back(o);
  EXPECT_EQ(flag, 0u);
  // Offset 12 is the fourth float of the vector, which must equal the first.
  EXPECT_EQ(Load<f32>(vector), Load<f32>(vector + 12));
}

class ViewerGroupsTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    g_stopped.clear();
    g_stepped.clear();
    // Every slot starts with a function that does nothing, so a call to a slot the test does not
    // care about still lands somewhere valid. The slot constants are byte offsets, hence the
    // division by 4 to get an index.
    std::vector<u32> slots(instance_group_slot::kCount, ImageBuilder::Bind(GuestEntry<&RecNothing>, "RecNothing"));
    slots[instance_group_slot::kTypeHash / 4] = ImageBuilder::Bind(GuestEntry<&RecTypeHash>, "RecTypeHash");
    slots[instance_group_slot::kStopAll / 4] = ImageBuilder::Bind(GuestEntry<&RecStopAll>, "RecStopAll");
    controller_table_ = image_.DispatchTable(slots);
    // The step recorder is the second entry, the slot that the group update calls.
    model_table_ = image_.DispatchTable({ImageBuilder::Bind(GuestEntry<&RecNothing>, "ModelNothing"),
                                         ImageBuilder::Bind(GuestEntry<&RecStep>, "ModelStep")});
    NewViewer();
    // Menu 0 makes the entry stand alone. AddView needs it, because the views become its options.
    V().viewEntry = AddIntMenuEntry(0, Text("view"));
    // Updates start switched on; a test of idle groups has to clear the value.
    V().updateGroups = tol::memory::HostToGuest(Int(1));
  }

  // The table address is read on each call. A reference kept from before the table grows would
  // point at the old table, so call G again after adding groups.
  ViewerObjectGroup& G(s32 i) {
    return *Translate<ViewerObjectGroup>(V().groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
  }
  u32 NewModel(bool with_controller = true) {
    const u32 m = image_.Reserve(sizeof(ModelObject), 16);
    ModelObject::At(m).classTable = model_table_;
    // Without a controller the model's component is not set, which stands for a model with nothing
    // to stop.
    if (with_controller) {
      const u32 c = image_.Reserve(sizeof(InstanceGroup), 16);
      Store<u32>(c, controller_table_);
      ModelObject::At(m).component = c;
    }
    return m;
  }
  std::vector<std::string> ViewChoices() {
    std::vector<std::string> names;
    for (u32 o = Translate<PropertyEnumItem>(V().viewEntry)->firstOption; o != 0;
         o = Translate<PropertyOption>(o)->optionNext) {
      names.emplace_back(Translate<const char>(Translate<PropertyOption>(o)->optionName));
    }
    return names;
  }
  // Only the first viewCount identifiers are in use, so the copy stops there.
  std::vector<u32> Views() { return std::vector<u32>(V().viewIds, V().viewIds + V().viewCount); }
  // The object menu's group entries.
  std::vector<u32> MenuEntries() {
    std::vector<u32> entries;
    // The first item is the menu's own back entry and is skipped. It is followed without a check,
    // so RebuildObjectMenu must have run before this is called.
    const u32 back = Translate<PropertyPage>(V().objectMenu)->firstItem;
    for (u32 e = Translate<PropertyItem>(back)->next; e != 0; e = Translate<PropertyItem>(e)->next) {
      entries.push_back(e);
    }
    return entries;
  }

  u32 controller_table_ = 0;
  u32 model_table_ = 0;
};

// Asking for a known name returns its record with the name address unchanged but the object list
// emptied. A new name takes the next free record, here index 1.
TEST_F(ViewerGroupsTest, AnExistingNameGivesTheSameRecordEmptied) {
  ViewerObjectGroup* g = DebugViewer::GetOrCreateGroup(Text("crates"));
  ASSERT_EQ(g, &G(0));
  const u32 name = g->name;
  g->lists.models = NewModel();
  EXPECT_EQ(DebugViewer::GetOrCreateGroup(Text("crates")), g);
  EXPECT_EQ(g->name, name);
  EXPECT_EQ(g->lists.models, 0u);
  EXPECT_EQ(DebugViewer::GetOrCreateGroup(Text("barrels")), &G(1));
}

// Fills all 64 records so that the next name forces growth to 128. The old records must keep both
// name and objects after the move, and the new name lands at index 64.
TEST_F(ViewerGroupsTest, A65thGroupDoublesTheTableAndKeepsTheObjects) {
  std::vector<u32> models;
  for (int i = 0; i < 64; ++i) {
    ViewerObjectGroup* g = DebugViewer::GetOrCreateGroup(Text("g" + std::to_string(i)));
    ASSERT_NE(g, nullptr);
    models.push_back(NewModel());
    g->lists.models = models.back();
  }
  const u32 old_table = V().groups;
  ViewerObjectGroup* g = DebugViewer::GetOrCreateGroup(Text("g64"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(V().groupCount, 128);
  EXPECT_NE(V().groups, old_table);
  EXPECT_EQ(g, &G(64));
  EXPECT_EQ(Load<u32>(V().groups - 4), 128u) << "the count word in front of the records";
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(G(i).lists.models, models[static_cast<size_t>(i)]) << "group " << i;
    EXPECT_EQ(std::string(Translate<const char>(G(i).name)), "g" + std::to_string(i));
  }
  // A name of 0 marks a free record, so 65 to 127 must all read 0.
  for (int i = 65; i < 128; ++i) {
    EXPECT_EQ(G(i).name, 0u);
  }
}

// The table is freed before its address is cleared. Doubling a count of 0 would stay at 0, so
// growth from nothing has to start at 64.
TEST_F(ViewerGroupsTest, WithoutATableGrowthStartsAt64) {
  FreeGroupTable(V().groups);
  V().groups = 0;
  V().groupCount = 0;
  ViewerObjectGroup* g = DebugViewer::GetOrCreateGroup(Text("first"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(V().groupCount, 64);
  EXPECT_EQ(g, &G(0));
}

TEST_F(ViewerGroupsTest, AFreedRecordIsReusedFirst) {
  // The commands find a group by its definition address, so a small reserved block is enough.
  const u32 definition = image_.Reserve(8, 4);
  DebugViewer::GetOrCreateGroup(Text("a"));
  DebugViewer::GetOrCreateGroup(Text("b"))->definition = definition;
  DebugViewer::GetOrCreateGroup(Text("c"));
  // Command 0 releases the group with this definition, which is record 1. The search for a free
  // record starts from the front, so "d" takes index 1 and not 3.
  GroupEntryCommand(0, definition, 0);
  EXPECT_EQ(G(1).name, 0u);
  EXPECT_EQ(V().selectedGroup, 1);
  EXPECT_EQ(DebugViewer::GetOrCreateGroup(Text("d")), &G(1));
}

TEST_F(ViewerGroupsTest, ReleasingTwiceFreesNothingTwice) {
  // Counted before the group exists, so the final comparison also covers what creating it
  // allocated.
  const u32 used = UsedBlocksA();
  ViewerObjectGroup* g = DebugViewer::GetOrCreateGroup(Text("g"));
  g->lists.models = NewModel();
  ViewerObjectGroup::Release(g, 0);
  EXPECT_EQ(g->name, 0u);
  EXPECT_EQ(g->lists.models, 0u);
  ViewerObjectGroup::Release(g, 0);
  EXPECT_EQ(UsedBlocksA(), used);
}

// The command is run by an entry of the menu it changes. Rebuilding at once would free that entry
// while its action is still running, so the command only leaves a request, which
// RunPendingObjectMenuRebuild carries out later.
TEST_F(ViewerGroupsTest, GroupEntryCommandRebuildsAfterTheActionEnds) {
  const u32 definition = image_.Reserve(8, 4);
  DebugViewer::GetOrCreateGroup(Text("a"))->definition = definition;
  DebugViewer::RebuildObjectMenu();
  ASSERT_EQ(MenuEntries().size(), 1u);
  GroupEntryCommand(0, definition, 0);
  EXPECT_EQ(MenuEntries().size(), 1u) << "the running entry's menu still stands";
  RunPendingObjectMenuRebuild();
  EXPECT_TRUE(MenuEntries().empty());
  DebugViewer::GetOrCreateGroup(Text("b"));
  // The request was used up by the first call, so the new group "b" does not appear yet.
  RunPendingObjectMenuRebuild();
  EXPECT_TRUE(MenuEntries().empty()) << "one rebuild per request";
}

// With a command other than 0 the group keeps its name and only the instance and group selections
// are cleared.
TEST_F(ViewerGroupsTest, GroupEntryCommandWithACommandOnlyClearsTheSelection) {
  const u32 definition = image_.Reserve(8, 4);
  DebugViewer::GetOrCreateGroup(Text("a"))->definition = definition;
  V().selectedInstance = 5;
  GroupEntryCommand(1, definition, 0);
  EXPECT_EQ(V().selectedInstance, 0u);
  EXPECT_EQ(V().selectedGroup, -1);
  EXPECT_NE(G(0).name, 0u);
}

// A group without objects cannot be selected. Once it has a model the same call selects index 0,
// and a definition of 0 clears the selection again.
TEST_F(ViewerGroupsTest, SelectingAnEmptyGroupLeavesNoSelection) {
  const u32 definition = image_.Reserve(8, 4);
  DebugViewer::GetOrCreateGroup(Text("a"))->definition = definition;
  SelectGroupEntry(definition, 0);
  EXPECT_EQ(V().selectedGroup, -1);
  G(0).lists.models = NewModel();
  SelectGroupEntry(definition, 0);
  EXPECT_EQ(V().selectedGroup, 0);
  SelectGroupEntry(0, 0);
  EXPECT_EQ(V().selectedGroup, -1);
}

TEST_F(ViewerGroupsTest, ObjectNodesOfTheMenuReachTheRealCallbacks) {
  const u32 definition = image_.Reserve(8, 4);
  DebugViewer::GetOrCreateGroup(Text("a"))->definition = definition;
  G(0).lists.models = NewModel();
  DebugViewer::RebuildObjectMenu();
  const u32 menu = V().objectMenu;
  // The page is opened and given a current item by hand, since activation goes to the current
  // item. The calls then pass through the menu's dispatch to the callbacks stored in the entry.
  Translate<PropertyPage>(menu)->isOpen = 1;
  Translate<PropertyPage>(menu)->currentItem = MenuEntries()[0];
  property_call::Activate(menu);
  EXPECT_EQ(V().selectedGroup, 0);
  property_call::Alternate(menu, 0);
  EXPECT_EQ(G(0).name, 0u) << "command 0 releases the group";
}

TEST_F(ViewerGroupsTest, UpdateGroupsStepsEveryObjectWithTheTimeFraction) {
  DebugViewer::GetOrCreateGroup(Text("a"))->lists.models = NewModel();
  DebugViewer::GetOrCreateGroup(Text("b"))->lists.models = NewModel();
  // Half of one sixtieth of a second, so the accumulator holds a fraction of 0.5 of a step.
  GetFrameStep().timeAccumulator = 0.5f / 60.0f;
  DebugViewer::UpdateGroups();
  EXPECT_EQ(g_stepped, (std::vector<u32>{G(0).lists.models, G(1).lists.models}));
  g_stepped.clear();
  // The table still has both groups. A count of 0 or a negative one must step nothing, so the
  // count has to be treated as signed.
  V().groupCount = 0;
  DebugViewer::UpdateGroups();
  V().groupCount = -3;
  DebugViewer::UpdateGroups();
  EXPECT_TRUE(g_stepped.empty());
}

TEST_F(ViewerGroupsTest, ViewsRegisterUpTo32AndRepeatsSelect) {
  DebugViewer::AddView(Text("first"));
  EXPECT_EQ(Translate<ScriptValue>(Translate<PropertyEnumItem>(V().viewEntry)->valueSlot)->ToUInt(), NameId("first"))
      << "the first view becomes the entry's value";
  // "first" is already registered, so 31 more names, v1 to v31, fill the 32 places.
  for (int i = 1; i < 32; ++i) {
    DebugViewer::AddView(Text("v" + std::to_string(i)));
  }
  EXPECT_EQ(V().viewCount, 32u);
  DebugViewer::AddView(Text("v33"));
  EXPECT_EQ(V().viewCount, 32u);
  EXPECT_EQ(RenderView::Find(NameId("v33")), 0u) << "the 33rd view is not made";
  EXPECT_EQ(Load<u32>(CurrentRenderView()), NameId("v31")) << "nor selected";
  // A full table does not stop a repeated name: it adds nothing and makes its view the current
  // one.
  DebugViewer::AddView(Text("first"));
  EXPECT_EQ(V().viewCount, 32u);
  EXPECT_EQ(ViewChoices().size(), 32u);
  EXPECT_EQ(Load<u32>(CurrentRenderView()), NameId("first"));
}

// Removing the first of three moves the others down, so the identifiers stay packed with no gap. A
// name that was never added changes nothing.
TEST_F(ViewerGroupsTest, RemoveViewShiftsTheIdentifiers) {
  for (const char* n : {"a", "b", "c"}) {
    DebugViewer::AddView(Text(n));
  }
  DebugViewer::RemoveView(Text("a"));
  EXPECT_EQ(Views(), (std::vector<u32>{NameId("b"), NameId("c")}));
  EXPECT_EQ(ViewChoices(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(RenderView::Find(NameId("a")), 0u);
  DebugViewer::RemoveView(Text("never"));
  EXPECT_EQ(V().viewCount, 2u);
}

TEST_F(ViewerGroupsTest, ARebuildKeepsTheMenuShownOrHidden) {
  DebugViewer::GetOrCreateGroup(Text("a"));
  DebugViewer::RebuildObjectMenu();
  EXPECT_EQ(Translate<PropertyPage>(V().objectMenu)->isOpen, 0u) << "the first build leaves it hidden";
  // Goes from shown to hidden and back, so a rebuild that always opened or always closed the menu
  // would fail.
  for (u8 open : {1, 0, 1}) {
    Translate<PropertyPage>(V().objectMenu)->isOpen = open;
    DebugViewer::RebuildObjectMenu();
    EXPECT_EQ(Translate<PropertyPage>(V().objectMenu)->isOpen, open);
  }
}

TEST_F(ViewerGroupsTest, IdleGroupsStopEachPlayerOncePerRebuild) {
  ViewerObjectGroup* g = DebugViewer::GetOrCreateGroup(Text("a"));
  const u32 first = NewModel();
  const u32 second = NewModel();
  ModelObject::At(first).next = second;
  // The third model has no controller and must be passed over; the expected list has two
  // components for three models.
  ModelObject::At(second).next = NewModel(false);
  g->lists.models = first;
  DebugViewer::RebuildObjectMenu();
  EXPECT_TRUE(g_stopped.empty()) << "updates are on";
  // A value of 0 turns updates off, and the next rebuild then stops the players.
  Translate<ScriptValue>(V().updateGroups)->payload = 0;
  DebugViewer::RebuildObjectMenu();
  EXPECT_EQ(g_stopped, (std::vector<u32>{ModelObject::At(first).component, ModelObject::At(second).component}));
}

TEST_F(ViewerGroupsTest, MenuEntriesAreGroupsWithNamesEvenWhenEmpty) {
  DebugViewer::GetOrCreateGroup(Text("a"));
  DebugViewer::GetOrCreateGroup(Text("b"));
  DebugViewer::GetOrCreateGroup(Text("c"));
  // Clearing the name alone takes "b" out of the menu. The other two have no objects and still get
  // entries.
  G(1).name = 0;
  DebugViewer::RebuildObjectMenu();
  const std::vector<u32> entries = MenuEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(CallbackEntry::At(entries[0]).node.activateCallback, orv::addr::kSelectGroupEntry);
  EXPECT_EQ(CallbackEntry::At(entries[0]).node.alternateCallback, orv::addr::kGroupEntryCommand);
}

// The scene's name text can disappear while the view lives on, so the label has to be a copy.
TEST_F(ViewerGroupsTest, AViewOfASceneNameKeepsItsOwnLabel) {
  const u32 used = UsedBlocksA();
  const u32 name = Text("crates");
  DebugViewer::AddViewWithOwnLabel(name);
  // Overwrites the six letters and leaves the terminator, so a label still pointing here would
  // read "XXXXXX".
  std::memcpy(Translate<char>(name), "XXXXXX", 6);  // the scene's text goes
  EXPECT_EQ(ViewChoices(), (std::vector<std::string>{"crates"}));
  EXPECT_EQ(V().viewIds[0], NameId("crates"));
  DebugViewer::AddViewWithOwnLabel(Text("crates"));
  EXPECT_EQ(V().viewCount, 1u) << "a repeated name selects its view";
  DebugViewer::RemoveView(Text("crates"));
  EXPECT_TRUE(ViewChoices().empty());
  EXPECT_EQ(UsedBlocksA(), used) << "the view, its choice and the label copy are freed";
}

}  // namespace
