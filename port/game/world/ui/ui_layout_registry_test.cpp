#include "port/game/world/ui/ui_layout_registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_test_support.h"
#include "port/game/world/ui/widget_factory.h"

namespace {

using ui_test::UiTest;

class UiLayoutRegistryTest : public UiTest {
 protected:
  // Puts a bare layout straight into the tree root, without a chunk record or the allocator. A
  // second call would replace the first layout, so it serves tests that need just one.
  UiLayout& Registered(u32 id) {
    u32 at = image_.Reserve(sizeof(UiLayout), 4);
    auto& l = *Translate<UiLayout>(at);
    l.identifier = id;
    UiLayoutTreeRoot() = at;
    return l;
  }

  // A data set whose definitions are the given {key, tag} pairs (sorted).
  u32 DataSet(const std::vector<std::pair<u32, u32>>& definitions) {
    const u32 set = NewDataSet();
    ClearChunkReadState(set);
    // A 12-byte header with the count at +8, then 16 bytes for each definition: key, tag, kind
    // record address and a word left as reserved. The second definition therefore starts at table
    // + 28.
    const u32 table = image_.Reserve(12 + 16 * static_cast<u32>(definitions.size()), 4);
    Store<s32>(table + 8, static_cast<s32>(definitions.size()));
    for (u32 i = 0; i < definitions.size(); ++i) {
      const u32 d = table + 12 + 16 * i;
      Store<u32>(d, definitions[i].first);
      Store<u32>(d + 4, definitions[i].second);
      Store<u32>(d + 8, image_.Reserve(64, 4));  // a zeroed kind record
    }
    // Layouts registered after this take the set as their definition set.
    CurrentUiDataSet().get() = set;
    LinkWidgetDefinitionTable(set + offsetof(UiDataSet, widgetDefinitions), table);
    // The zeroed kind records name track 0: one shown, opaque key.
    const u32 key = image_.Reserve(sizeof(UiKey40), 4);
    // The activation test reads this opacity back from the texture widget, which shows that the
    // track was evaluated.
    Translate<UiKey40>(key)->opacity = 0xFF;
    Translate<UiKey40>(key)->shown = 1;
    const u32 track = image_.Reserve(sizeof(UiKeyTrack), 4);
    Translate<UiKeyTrack>(track)->keys = key;
    Translate<UiKeyTrack>(track)->count = 1;
    DataSetAt(set).keyTracks = UiRecordTable{1, track};
    return set;
  }

  // A layout chunk payload of records {id, widget ids}.
  u32 Payload(const std::vector<std::pair<u32, std::vector<u32>>>& layouts) {
    const u32 p = image_.Reserve(4 + 24 * static_cast<u32>(layouts.size()), 4);
    Store<u32>(p, static_cast<u32>(layouts.size()));
    for (u32 i = 0; i < layouts.size(); ++i) {
      const u32 r = p + 4 + 24 * i;
      const auto& ids = layouts[i].second;
      // The spare word keeps the reservation from being zero bytes long when a layout has no
      // widgets.
      const u32 array = image_.Reserve(4 * static_cast<u32>(ids.size()) + 4, 4);
      for (u32 k = 0; k < ids.size(); ++k) Store<u32>(array + 4 * k, ids[k]);
      Store<u32>(r, layouts[i].first);
      Store<u32>(r + 4, static_cast<u32>(ids.size()));
      // Fit mode 2 and a design size of 640 by 360 are the same for each layout made here.
      Store<u32>(r + 8, 2);
      Store<u32>(r + 12, array);
      Store<f32>(r + 16, 640.0f);
      Store<f32>(r + 20, 360.0f);
    }
    return p;
  }

  static UiLayout* Find(u32 id) {
    // The search takes the address of a big-endian key, so the identifier needs a variable of that
    // type.
    const be<u32> key = id;
    const u32 l = FindUiLayoutById(&key);
    return l != 0 ? Translate<UiLayout>(l) : nullptr;
  }
  static u32 Widget(u32 key) { return KeyedRegistry::Find(key); }
};

TEST_F(UiLayoutRegistryTest, ActivationAnswersWhetherTheLayoutIsActive) {
  EXPECT_EQ(ActivateUiLayoutById(0xB20714CC, 1, 0), 0u) << "no such layout";
  UiLayout& l = Registered(0xB20714CC);
  EXPECT_EQ(ActivateUiLayoutById(0xB20714CC, 1, 0), 1u);
  EXPECT_EQ(l.active, 1);
  const u32 block = l.instanceBlock;
  // The value differs from 0 and from the 0x77 passed below, so either setting the key or
  // resetting it would show.
  CurrentCanvasKey().get() = 0x1234;
  EXPECT_EQ(ActivateUiLayoutById(0xB20714CC, 1, 0x77), 1u) << "already active";
  EXPECT_EQ(u32{l.instanceBlock}, block) << "nothing is built again";
  EXPECT_EQ(CurrentCanvasKey().get().value(), 0x1234u) << "an active layout leaves the canvas key alone";
  CurrentCanvasKey().get() = 0;
}

TEST_F(UiLayoutRegistryTest, LayoutTextsComeFromTheDefinitionSetsChain) {
  UiLayout& l = Registered(7);
  EXPECT_EQ(FindUiLayoutText(7, 0x434CEDE4), 0u) << "no definition set";
  const u32 text = image_.Text("Controller %d");
  // A table with a count of 1 in its third word, then one pair of key and text address. The lookup
  // is expected to answer that same address, not a copy of the text.
  const u32 table = image_.Words({0, 0, 1, 0x434CEDE4, text});
  const u32 set = image_.Reserve(kDefinitionSetTextChain + 4, 4);
  Store<u32>(set + kDefinitionSetTextChain, table);
  l.definitionSet = set;
  EXPECT_EQ(FindUiLayoutText(7, 0x434CEDE4), text);
  // The neighbouring key shows that the search accepts exact matches only.
  EXPECT_EQ(FindUiLayoutText(7, 0x434CEDE5), 0u);
  EXPECT_EQ(FindUiLayoutText(8, 0x434CEDE4), 0u);
}

TEST_F(UiLayoutRegistryTest, ChunksRegisterTheirLayoutsOnceAndUnregisterOnlyTheirOwn) {
  // Taken before the first registration, so the comparison at the end also covers the layouts that
  // were refused for a repeated identifier.
  const ui_test::Usage before = ui_test::AllocatorUsage();
  const u32 set = DataSet({});
  // Two records share identifier 30 but differ in their number of widgets, so the entry count
  // tells which of them was kept.
  const u32 first = Payload({{30, {1, 2}}, {10, {}}, {30, {3}}});
  RegisterUiLayouts(first);
  UiLayout* l = Find(30);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->EntryCount(), 2u) << "the first of two records with one identifier";
  EXPECT_EQ(Load<u32>(l->EntryKeyWord(1)), 2u);
  EXPECT_EQ(u32{l->definitionSet}, set);
  // The first record follows the payload's count word, hence the 4 bytes.
  EXPECT_EQ(u32{l->placement}, first + 4);
  ASSERT_NE(Find(10), nullptr);
  EXPECT_EQ(Find(10)->EntryCount(), 0u);
  // Here 30 is refused because the first chunk holds it, while 20 is accepted. Unloading this
  // chunk must therefore remove 20 and pass over 30, whose placement points into the first
  // payload.
  const u32 second = Payload({{30, {9}}, {20, {}}});
  RegisterUiLayouts(second);
  UnregisterUiLayouts(second);
  EXPECT_NE(Find(30), nullptr) << "a refused record leaves the other chunk's layout";
  EXPECT_EQ(Find(20), nullptr);
  UnregisterUiLayouts(first);
  EXPECT_EQ(Find(30), nullptr);
  EXPECT_EQ(Find(10), nullptr);
  EXPECT_EQ(UiLayoutTreeRoot().value(), 0u);
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
}

TEST_F(UiLayoutRegistryTest, ActivationBuildsTheWidgetsOnTheCanvasOfItsKey) {
  // Three definitions have tags the factory builds and the fourth has an unknown one. The layout
  // below also names 0x105, which has no definition at all.
  const u32 set = DataSet({{0x101, kTagTexture}, {0x102, kTagScissor}, {0x103, kTagGroup}, {0x104, 0x58585858}});
  // The identifiers are not in ascending order, and the entries keep the record's order: 0x101 is
  // entry 1.
  RegisterUiLayouts(Payload({{40, {0x102, 0x101, 0x103, 0x104, 0x105}}}));
  UiCanvas::Create(0x77, 1, 1280.0f, 720.0f);
  const u32 canvas = UiCanvas::Find(0x77);
  // A leftover key that is neither 0 nor the requested one, to show that activation ends with 0
  // and does not restore the earlier value.
  CurrentCanvasKey().get() = 0x5555;
  EXPECT_EQ(ActivateUiLayoutById(40, 1, 0x77), 1u);
  EXPECT_EQ(CurrentCanvasKey().get().value(), 0u) << "reset after the activation";
  UiLayout* l = Find(40);
  EXPECT_EQ(l->active, 1);
  // The texture widget's 264 bytes count as 272, the next multiple of 16, while the group's 400 is
  // already one. The sum is 944.
  EXPECT_EQ(u32{l->instanceSize}, 272u + 272 + 400) << "the unknown tag and the missing definition take nothing";
  for (u32 key : {0x101u, 0x102u, 0x103u}) {
    const u32 w = Widget(key);
    ASSERT_NE(w, 0u) << key;
    EXPECT_GE(w, u32{l->instanceBlock}) << "inside the block";
    EXPECT_EQ(w % 16, 0u) << "placed at multiples of 16";
    EXPECT_EQ(u32{Translate<UiWidget>(w)->layout}, tol::memory::HostToGuest(l));
  }
  EXPECT_EQ(u32{Translate<UiWidget>(Widget(0x101))->definitionSet}, set) << "the texture kind keeps its set";
  EXPECT_EQ(u32{Translate<UiWidget>(Widget(0x102))->definitionSet}, 0u) << "the scissor kind does not";
  EXPECT_EQ(Widget(0x104), 0u);
  EXPECT_EQ(l->EntryWidget(1), Widget(0x101));
  EXPECT_EQ(u32{Translate<UiWidget>(Widget(0x101))->canvas}, canvas) << "widgets join the canvas of the key";
  EXPECT_EQ(Translate<UiCanvas>(canvas)->lists[0].count, 2u) << "TXTR and SCIS enter it; GROP does not";
  EXPECT_EQ(Translate<UiWidget>(Widget(0x101))->state.opacity, 0xFF) << "the texture widget evaluated its track";
  EXPECT_EQ(Load<u32>(kUiWidgetPlacementCursor), 0u) << "the cursor does not outlive the activation";

  const u32 block = l->instanceBlock;
  // Another canvas key and a clear link flag must have no effect on a layout that is already
  // active.
  EXPECT_EQ(ActivateUiLayoutById(40, 0, 0x78), 1u);
  EXPECT_EQ(u32{l->instanceBlock}, block) << "an active layout is left as it is";
  EXPECT_EQ(CurrentCanvasKey().get().value(), 0u);

  UiLayout::ResolveWidgetLinks(tol::memory::HostToGuest(l), 0);
  EXPECT_EQ(Translate<UiCanvas>(canvas)->lists[0].count, 0u) << "resolving the links with the flag clear hides them";
  UiLayout::ResolveWidgetLinks(tol::memory::HostToGuest(l), 1);
  EXPECT_EQ(Translate<UiCanvas>(canvas)->lists[0].count, 2u) << "and with it set shows them again";

  DeactivateAllUiLayouts();
  // The pointer is still good here, because deactivation leaves the layout itself registered and
  // allocated.
  EXPECT_EQ(l->active, 0);
  EXPECT_EQ(Widget(0x101), 0u) << "deactivation unregisters the widgets";
  EXPECT_EQ(Translate<UiCanvas>(canvas)->lists[0].count, 0u) << "and takes them off the canvas";
  EXPECT_EQ(Load<u32>(kUiTickListFirst), 0u) << "and off the tick list";
  EXPECT_EQ(u32{l->instanceBlock}, 0u);
}

TEST_F(UiLayoutRegistryTest, AFailedInstanceBlockLeavesTheLayoutInactiveWithEveryEntryEmpty) {
  DataSet({{0x101, kTagTexture}});
  RegisterUiLayouts(Payload({{60, {0x101, 0x102}}}));
  // A widget some other layout registered under one of its keys.
  StandInWidget(0x102, 0, 0.0f);
  // Allocator A runs dry.
  std::vector<u32> taken;
  // Each size is taken until it fails, and the falling sizes fill the gaps the larger blocks
  // leave. The addresses are kept so that the memory can be given back below.
  for (u32 size : {1u << 20, 1u << 16, 1u << 12, 1u << 9, 288u, 16u}) {
    for (u32 block = AllocateMemory(size); block != 0; block = AllocateMemory(size)) taken.push_back(block);
  }
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(ActivateUiLayoutById(60, 1, 0), 0u) << "the layout is not active afterwards";
  UiLayout* l = Find(60);
  EXPECT_EQ(l->active, 0);
  EXPECT_EQ(u32{l->instanceBlock}, 0u);
  EXPECT_EQ(l->EntryWidget(0), 0u);
  EXPECT_EQ(l->EntryWidget(1), 0u) << "not the other layout's widget";
  EXPECT_EQ(Widget(0x101), 0u);
  EXPECT_TRUE(log.Contains("stays inactive"));
  for (u32 block : taken) FreeMemory(block);
  // The failed attempt left the layout registered, so the same call can simply be repeated once
  // there is memory.
  EXPECT_EQ(ActivateUiLayoutById(60, 1, 0), 1u);
  EXPECT_EQ(l->active, 1) << "with memory again it activates";
  EXPECT_NE(Widget(0x101), 0u);
  DeactivateAllUiLayouts();
}

TEST_F(UiLayoutRegistryTest, ALayoutWithoutWidgetsStillTakesABlockAndSortsItsCanvas) {
  DataSet({});
  RegisterUiLayouts(Payload({{50, {}}}));
  // Both have priority 5, so depth decides: b at 1.0 is drawn before a at 2.0.
  const u32 a = StandInWidget(1, 5, 2.0f);
  const u32 b = StandInWidget(2, 5, 1.0f);
  UiCanvas::InsertWidget(kDefaultCanvas, a);
  UiCanvas::InsertWidget(kDefaultCanvas, b);
  // The depth changes without moving the list node, so the list is out of order until it is
  // sorted. At 0.5 a belongs before b.
  SetDepth(a, 0.5f);
  EXPECT_EQ(ActivateUiLayoutById(50, 0, 0), 1u);
  u32 size = 0;
  be<u32> answer = 0;
  ASSERT_TRUE(AllocatorA().GetBlockSize(Find(50)->instanceBlock, &answer));
  size = answer;
  // The widgets add nothing to the instance size, which leaves the 16 extra bytes of the block.
  EXPECT_GE(size, 16u);
  EXPECT_EQ(u32{Translate<UiLayoutListNode>(Translate<UiCanvas>(kDefaultCanvas)->lists[0].first)->owner}, a)
      << "the current canvas's lists were sorted";
}

TEST_F(UiLayoutRegistryTest, MarksQueriesAndBroadcastsByIdentifier) {
  DataSet({});
  // Registered out of order, so that marking all of them depends on the tree walk and not on the
  // order of the records.
  RegisterUiLayouts(Payload({{3, {}}, {1, {}}, {2, {}}}));
  EXPECT_EQ(MarkUiLayoutById(2), 1u);
  EXPECT_EQ(MarkUiLayoutById(9), 0u);
  EXPECT_EQ(Find(2)->hold, 1);
  MarkAllUiLayouts();
  for (u32 id : {1u, 2u, 3u}) EXPECT_EQ(Find(id)->hold, 1) << id;
  EXPECT_EQ(UnmarkUiLayoutById(1), 1u);
  EXPECT_EQ(Find(1)->hold, 0);
  UnmarkAllUiLayouts();
  for (u32 id : {1u, 2u, 3u}) EXPECT_EQ(Find(id)->hold, 0) << id;
  EXPECT_EQ(IsUiLayoutActiveById(2), 0u);
  ActivateUiLayoutById(2, 0, 0);
  EXPECT_EQ(IsUiLayoutActiveById(2), 1u);
  EXPECT_EQ(IsUiLayoutActiveById(9), 0u);
  // The answer is 1 although this layout has no widgets: it tells that the layout was found.
  EXPECT_EQ(BroadcastToUiLayoutById(2), 1u);
  EXPECT_EQ(BroadcastToUiLayoutById(9), 0u);
  // Clears the tree root while three layouts are registered, so it has to follow the lookups
  // above. The two calls after it then run on an empty tree.
  InitUiManagerStatics();
  MarkAllUiLayouts();
  DeactivateAllUiLayouts();
  EXPECT_EQ(UiLayoutTreeRoot().value(), 0u) << "an empty tree does nothing";
}

TEST_F(UiLayoutRegistryTest, DeactivateAllVisitsTheLayoutsInAscendingOrder) {
  DataSet({});
  // Each layout holds one widget made beforehand under the layout's id plus
  // 1000; its destruction records its key.
  Store<u32>(stand_in_table_ + ui_slot::kBeforeDestroy,
             orv::testing::ImageBuilder::Bind(
                 [](PPCContext& ctx, u8*) {
                   // The handler receives the widget's guest address in r3, the first argument
                   // register, and records its key.
                   ui_test::Recorded().ticked.push_back(Translate<UiWidget>(ctx.r[3].u32)->registryNode.key);
                 },
                 "RecordDestroy"));
  std::vector<std::pair<u32, std::vector<u32>>> records;
  // A scrambled order, so the ascending result can only come from the tree walk.
  for (u32 id : {50u, 20u, 80u, 10u, 30u, 70u, 90u, 60u, 40u}) {
    records.push_back({id, {id + 1000}});
    StandInWidget(id + 1000, 0, 0.0f);
  }
  RegisterUiLayouts(Payload(records));
  for (u32 id = 10; id <= 90; id += 10) ASSERT_EQ(ActivateUiLayoutById(id, 0, 0), 1u);
  DeactivateAllUiLayouts();
  EXPECT_EQ(ui_test::Recorded().ticked, (std::vector<u32>{1010, 1020, 1030, 1040, 1050, 1060, 1070, 1080, 1090}));
  for (u32 id = 10; id <= 90; id += 10) EXPECT_EQ(Find(id)->active, 0) << id;
}

TEST_F(UiLayoutRegistryTest, UpdatesTickTheTickListEvenWhenAWidgetLeavesIt) {
  const u32 a = StandInWidget(1, 0, 0.0f);
  const u32 b = StandInWidget(2, 0, 0.0f);
  const u32 c = StandInWidget(3, 0, 0.0f);
  for (u32 w : {a, b, c}) UiWidget::AddToUpdateList(w);
  // Widget 1 leaves the list during its own tick.
  static u32 leaving = 0;
  // The handler is a lambda without captures, so it reads the widget to unlink from a static
  // variable.
  leaving = a;
  Store<u32>(stand_in_table_ + ui_slot::kTick,
             orv::testing::ImageBuilder::Bind(
                 [](PPCContext& ctx, u8*) {
                   const u32 w = ctx.r[3].u32;
                   ui_test::Recorded().ticked.push_back(Translate<UiWidget>(w)->registryNode.key);
                   // The walk has already saved the next link, so widgets 2 and 3 are still ticked
                   // in this step; widget 1 is missing from the next one.
                   if (w == leaving) UiWidget::UnlinkFromLayout(w);
                 },
                 "LeavingTick"));
  // The counter is compared with its earlier value, so the test does not depend on what ran before
  // it.
  const u32 counter = UiFrameCounter().get();
  UpdateUi();
  EXPECT_EQ(ui_test::Recorded().ticked, (std::vector<u32>{1, 2, 3}));
  EXPECT_EQ(UiFrameCounter().get().value(), counter + 1);
  ui_test::Recorded().ticked.clear();
  UpdateUi();
  EXPECT_EQ(ui_test::Recorded().ticked, (std::vector<u32>{2, 3}));

  ui_test::Recorded().ticked.clear();
  TickLayoutWidgets();
  EXPECT_TRUE(ui_test::Recorded().ticked.empty()) << "no layout 0x5A519C43";
  DataSet({});
  RegisterUiLayouts(Payload({{kTickedLayoutId, {}}}));
  // Only widget 3 is given this layout. Widget 2 is also on the tick list but belongs elsewhere,
  // so it must be passed over.
  Translate<UiWidget>(c)->layout = tol::memory::HostToGuest(Find(kTickedLayoutId));
  TickLayoutWidgets();
  EXPECT_EQ(ui_test::Recorded().ticked, (std::vector<u32>{3})) << "only that layout's widgets";
}

TEST_F(UiLayoutRegistryTest, TheFactoryPlacesAlignedRefusesWhatDoesNotFitAndKeepsTheFirstKey) {
  const u32 set = DataSet({{0x10, kTagTexture}, {0x11, 0x51515151}, {0x12, kTagGroup}});
  const u32 block = image_.Reserve(0x400, 16);
  // One byte past a multiple of 16, so the factory has to move the cursor up to block + 16 before
  // placing anything.
  Store<u32>(kUiWidgetPlacementCursor, block + 1);
  CreateUiWidgetByTag(0x11, set, 0);
  EXPECT_EQ(Load<u32>(kUiWidgetPlacementCursor), block + 16) << "an unknown tag leaves the cursor aligned";
  CreateUiWidgetByTag(0x10, set, 0);
  EXPECT_EQ(Widget(0x10), block + 16);
  // The cursor ends right behind the widget, at block + 280, and is not rounded up until the next
  // call.
  EXPECT_EQ(Load<u32>(kUiWidgetPlacementCursor), block + 16 + 264) << "past the texture widget's 264 bytes";
  const u32 first = Widget(0x10);
  // A second widget with a registered key is refused, and the canvas count below shows that it
  // does not stay in the draw list.
  CreateUiWidgetByTag(0x10, set, 0);
  EXPECT_EQ(Widget(0x10), first) << "the registry keeps the first widget of a key";
  EXPECT_EQ(Translate<UiCanvas>(kDefaultCanvas)->lists[0].count, 1u) << "the refused widget left its canvas";
  // Leaves 100 bytes between the cursor and the end of the block, too few for the group widget.
  UiWidgetPlacementEnd().get() = Load<u32>(kUiWidgetPlacementCursor) + 100;
  orv::testing::ScopedLogCapture log;
  CreateUiWidgetByTag(0x12, set, 0);
  EXPECT_EQ(Widget(0x12), 0u) << "400 bytes do not fit in 100";
  EXPECT_TRUE(log.Contains("do not fit"));
  // A cursor of 0 means there is nowhere to place a widget.
  Store<u32>(kUiWidgetPlacementCursor, 0);
  CreateUiWidgetByTag(0x12, set, 0);
  EXPECT_EQ(Widget(0x12), 0u) << "no cursor, no widget";
}

}  // namespace
