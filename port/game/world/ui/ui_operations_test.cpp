/*
 * Runs the by-identifier operations against layouts, widgets, canvases and chunk payloads built in
 * guest memory. The fixture's helpers lay out each record word by word and return its guest
 * address, so they also show the formats the operations read. Results are checked through the
 * answers, through the words left in memory and through recorders that note which widgets were
 * called or drawn. Those recorders keep their contents between steps and have to be cleared before
 * each new measurement.
 */
#include "port/game/world/ui/ui_operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/world/chunks/asset_chunks.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_test_support.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

using orv::testing::ImageBuilder;

// The recorder is a plain function bound into a guest dispatch table and has no fixture to write
// to, so its results go to this global.
std::vector<u32> g_broadcast;
// r3 carries the first argument, here the widget. Offset 4 + 16 is the key in its registry node,
// the same word the broadcast test sets through registryNode.key.
void RecordBroadcast(PPCContext& ctx, u8*) { g_broadcast.push_back(Load<u32>(ctx.r[3].u32 + 4 + 16)); }

class UiOperationsTest : public ui_test::UiTest {
 protected:
  // A layout in the layout tree with its flag byte set and the given widgets.
  u32 Layout(u32 id, u32 data_set = 0, std::vector<u32> widgets = {}) {
    const u32 layout = image_.Reserve(sizeof(UiLayout), 16);
    UiLayout& l = *Translate<UiLayout>(layout);
    l.identifier = id;
    // The byte starts at 1 so that clearing it can be seen.
    l.hold = 1;
    l.definitionSet = data_set;
    // Without widgets both entry fields are left as reserved. With them, entryCount gets the
    // address of a count word and entries an array of 8-byte pairs.
    if (!widgets.empty()) {
      const u32 count = image_.Words({static_cast<u32>(widgets.size())});
      const u32 entries = image_.Reserve(static_cast<u32>(widgets.size()) * 8, 4);
      for (size_t i = 0; i < widgets.size(); ++i) {
        // The first word of a pair is the address of a key word and the second the widget, so each
        // entry gets a key word of its own.
        Store<u32>(entries + static_cast<u32>(i) * 8, image_.Words({0}));
        Store<u32>(entries + static_cast<u32>(i) * 8 + 4, widgets[i]);
      }
      l.entryCount = count;
      l.entries = entries;
    }
    // Insert has to answer 1, so a layout that did not enter the tree is reported here and not as
    // a puzzling lookup failure later.
    EXPECT_EQ(UiLayoutTree::Insert(kUiLayoutTreeRoot, layout), 1);
    return layout;
  }
  // A data set whose {key, value} tables hold the pairs.
  u32 DataSetWithValues(std::vector<std::pair<u32, u32>> pairs) {
    const u32 set = NewDataSet();
    const u32 table = image_.Reserve(kUiTableRecords + static_cast<u32>(pairs.size()) * 8, 4);
    // The count is at offset 8, behind the two link words, and the pairs follow from
    // kUiTableRecords. The search is binary, so callers have to pass the pairs in ascending key
    // order.
    Store<s32>(table + 8, static_cast<s32>(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i) {
      Store<u32>(table + kUiTableRecords + static_cast<u32>(i) * 8, pairs[i].first);
      Store<u32>(table + kUiTableRecords + static_cast<u32>(i) * 8 + 4, pairs[i].second);
    }
    PushTableFront(set + offsetof(UiDataSet, valueTables), table);
    return set;
  }
  // A widget of the tag with a kind record of its own.
  u32 Tagged(u32 key, u32 tag) {
    const u32 w = StandInWidget(key, 0, 0, tag);
    // The word at 260 points to the kind record. Its 40 bytes are the ten words that the
    // wrong-kind test reads back.
    Store<u32>(w + 260, image_.Reserve(40, 4));
    return w;
  }
  // A chunk payload of `words` behind its frame {tag, size, payload length, magic}.
  u32 Framed(const std::vector<u32>& words) {
    // The payload length leaves out the 16-byte frame and the chunk size includes it: three words
    // give 12 and 28.
    const u32 length = static_cast<u32>(words.size()) * 4;
    const u32 chunk = image_.Reserve(16 + length, 16);
    // The length lookup tests only the magic word, so the value of the tag has no effect on these
    // tests.
    Store<u32>(chunk, 0x54455354);
    Store<u32>(chunk + 4, 16 + length);
    Store<u32>(chunk + 8, length);
    Store<u32>(chunk + 12, kChunkMagic);
    for (size_t i = 0; i < words.size(); ++i) Store<u32>(chunk + 16 + static_cast<u32>(i) * 4, words[i]);
    // The answer is the payload's address, not the chunk's, because the relocation code looks
    // backwards from there for the length and the magic.
    return chunk + 16;
  }
};

// Three tables share key 7, so the record address that a lookup answers tells which table was
// searched first.
TEST_F(UiOperationsTest, KeyedTableChainPushesNewestFirstAndRemovesOnlyLinkedTables) {
  auto table = [&](u32 key, u32 tag) {
    const u32 t = image_.Reserve(kUiTableRecords + 32, 4);
    Store<s32>(t + 8, 1);
    Store<u32>(t + 12, key);
    Store<u32>(t + 16, tag);
    return t;
  };
  const u32 older = table(7, 1);
  const u32 newer = table(7, 2);
  const u32 loose = table(7, 3);
  KeyedTableChain::PushFront(older);
  KeyedTableChain::PushFrontFromCallback(0xDEAD, newer);
  EXPECT_EQ(KeyedRegistry::FindResource(7), newer + 12) << "the table pushed last shadows the older one";
  EXPECT_EQ(Load<u32>(kKeyedTableChainHead), newer);
  EXPECT_EQ(Load<u32>(kKeyedTableChainTail), older);
  // This table's links are both 0, as they are in a table that stands alone in its chain.
  // Unlinking it without checking that it is linked would empty the head and tail.
  KeyedTableChain::Remove(loose);
  EXPECT_EQ(Load<u32>(kKeyedTableChainHead), newer) << "a table never pushed changes nothing";
  // Taking out the head has to make the older table the head again, which the next lookup shows by
  // finding its record.
  KeyedTableChain::RemoveFromCallback(0xDEAD, newer);
  EXPECT_EQ(KeyedRegistry::FindResource(7), older + 12);
  EXPECT_EQ(Load<u32>(newer), 0u);
  EXPECT_EQ(Load<u32>(newer + 4), 0u) << "both links of a removed table are cleared";
  KeyedTableChain::Remove(older);
  EXPECT_EQ(KeyedRegistry::FindResource(7), 0u);
  EXPECT_EQ(Load<u32>(kKeyedTableChainHead), 0u);
  EXPECT_EQ(Load<u32>(kKeyedTableChainTail), 0u);
}

TEST_F(UiOperationsTest, LayoutOperationsAnswerZeroForAMissingLayout) {
  // One layout is in the tree, so the misses below come from comparing identifiers and not from an
  // empty tree.
  Layout(0x20);
  EXPECT_EQ(UiLayouts::BroadcastById(0x21), 0u);
  EXPECT_EQ(UiLayouts::ResolveLinksById(0x21, 1), 0u);
  EXPECT_EQ(UiLayouts::DeactivateById(0x21), 0u);
  EXPECT_EQ(UiLayouts::ClearFlagById(0x21), 0u);
  EXPECT_EQ(UiLayouts::FindValueById(0x21, 5), 0u);
  EXPECT_EQ(UiLayouts::FindFixedLayout(), 0u);
  const u32 fixed = Layout(kFixedLayoutId);
  EXPECT_EQ(UiLayouts::FindFixedLayout(), fixed);
}

TEST_F(UiOperationsTest, LayoutFlagsValuesAndBroadcasts) {
  const u32 set = DataSetWithValues({{5, 0x55}, {9, 0x99}});
  std::vector<u32> slots(40, 0);
  // Slots count from 0, so index 12 is the thirteenth operation. The other slots stay 0, and only
  // this one is expected to be called.
  slots[12] = ImageBuilder::Bind(&RecordBroadcast, "RecordBroadcast");
  const u32 table = image_.DispatchTable(slots);
  std::vector<u32> widgets;
  for (u32 key : {0xA1u, 0xA2u}) {
    // These widgets are not put in the registry. The broadcast reaches them through the layout's
    // entries and needs only the dispatch table in the first word.
    const u32 w = image_.Reserve(272, 16);
    Store<u32>(w, table);
    Translate<UiWidget>(w)->registryNode.key = key;
    widgets.push_back(w);
  }
  widgets.insert(widgets.begin() + 1, 0);  // an entry without a widget is passed over
  // The identifiers go in unsorted and include one with the top bit set, so clearing all flags has
  // to reach nodes on both sides of the tree.
  std::vector<u32> layouts;
  for (u32 id : {0x50u, 0x10u, 0x90u, 0x30u, 0x70u, 0x80000000u})
    layouts.push_back(Layout(id, set, id == 0x30 ? widgets : std::vector<u32>{}));

  g_broadcast.clear();
  EXPECT_EQ(UiLayouts::BroadcastById(0x30), 1u);
  EXPECT_EQ(g_broadcast, (std::vector<u32>{0xA1, 0xA2})) << "each widget's thirteenth operation";
  EXPECT_EQ(UiLayouts::FindValueById(0x10, 9), 0x99u);
  EXPECT_EQ(UiLayouts::FindValueById(0x10, 6), 0u);
  EXPECT_EQ(UiLayouts::ClearFlagById(0x90), 1u);
  // Index 2 is layout 0x90 and index 0 is layout 0x50, following the insertion order above.
  EXPECT_EQ(Translate<UiLayout>(layouts[2])->hold, 0);
  EXPECT_EQ(Translate<UiLayout>(layouts[0])->hold, 1) << "only that layout";
  EXPECT_EQ(UiLayouts::DeactivateById(0x50), 1u) << "an inactive layout is found and left alone";
  EXPECT_EQ(UiLayouts::ClearAllFlags(), 0u);
  // Layout 0x90 was cleared on its own before; the other five still had their byte set until
  // ClearAllFlags ran.
  for (u32 layout : layouts) {
    EXPECT_EQ(Translate<UiLayout>(layout)->hold, 0) << "layout " << std::hex << Translate<UiLayout>(layout)->identifier;
  }
}

TEST_F(UiOperationsTest, WidgetOperationsAnswerZeroForMissingAndWrongKindWidgets) {
  const u32 set = DataSetWithValues({{0x77, 0x7700}});
  Layout(0x30, set);
  const u32 text = Tagged(0x10, kTagText);
  const u32 texture = Tagged(0x11, kTagTexture);
  Tagged(0x12, kTagPointer);
  const u32 words = image_.Text("words");

  // The lambdas give all operations one signature, so the same two failures, an unknown identifier
  // and a wrong kind, are tried on each.
  struct Row {
    const char* name;
    u32 (*call)(u32 widget_id);
  };
  const Row rows[] = {
      {"SetTextResourceById", [](u32 id) { return UiWidgets::SetTextResourceById(id, 0x5); }},
      {"SetStringById", [](u32 id) { return UiWidgets::SetStringById(id, 0x1000); }},
      {"SetFormattedById", [](u32 id) { return UiWidgets::SetFormattedById(id, 0x1000); }},
      {"PlayById", [](u32 id) { return UiWidgets::PlayById(id, 0x77); }},
      {"SetTextByKeyInLayout", [](u32 id) { return UiWidgets::SetTextByKeyInLayout(id, 0x77, 0x30); }},
      {"SetSpriteByKeyInLayout", [](u32 id) { return UiWidgets::SetSpriteByKeyInLayout(id, 0x77, 0x30); }},
      {"UpdatePointerById", [](u32 id) { return UiWidgets::UpdatePointerById(1, 2, id); }},
  };
  // Each row's widget of another kind: TXTR for the text operations, TEXT otherwise.
  for (const Row& r : rows) {
    const std::string name = r.name;
    // 0x10 is the text widget and 0x11 the texture widget. The pointer operation also gets the
    // text widget, which is the wrong kind for it.
    const u32 other = name == "SetSpriteByKeyInLayout" || name == "UpdatePointerById" ? 0x10u : 0x11u;
    const u32 widget = other == 0x10 ? text : texture;
    const u32 kind = Load<u32>(widget + 260);
    // The byte is reset before the calls, so a 1 found afterwards can only come from the operation
    // under test.
    Translate<UiWidget>(widget)->changed = 0;
    EXPECT_EQ(r.call(0xBAD), 0u) << r.name << " on an unregistered identifier";
    EXPECT_EQ(r.call(other), 0u) << r.name << " on a widget of another kind";
    EXPECT_EQ(Translate<UiWidget>(widget)->changed, 0) << r.name << " leaves the other kind unchanged";
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(Load<u32>(kind + i * 4), 0u) << r.name;
  }

  EXPECT_EQ(UiWidgets::SetStringById(0x10, words), 0u) << "a text widget without a font";
  EXPECT_EQ(Translate<UiWidget>(text)->changed, 0);
  // The font word is at offset 20 of the kind record. Once it is set, the next two zeros have
  // other causes: first the missing text, then the missing frame widget.
  Store<u32>(Load<u32>(text + 260) + 20, 0xF047);  // its font
  EXPECT_EQ(UiWidgets::SetStringById(0x10, 0), 0u) << "no text";
  EXPECT_EQ(UiWidgets::SetStringById(0x10, words), 0u) << "no frame widget: no box the text could fit";
  EXPECT_EQ(Translate<UiTextWidget>(text)->ownedText.value(), 0u) << "the caller's text is not taken as an object";
  EXPECT_EQ(Translate<UiWidget>(text)->changed, 0) << "the fit test changes nothing";
  EXPECT_EQ(UiWidgets::PlayById(0x10, 0x78), 0u) << "no text under that key";
  EXPECT_EQ(UiWidgets::SetTextByKeyInLayout(0x10, 0x77, 0x31), 0u) << "no such layout";
  // The layout's set maps 0x77 to 0x7700, and the selection stores that value in the widget's kind
  // record.
  EXPECT_EQ(UiWidgets::SetTextByKeyInLayout(0x10, 0x77, 0x30), 1u);
  EXPECT_EQ(Load<u32>(Load<u32>(text + 260) + kTextKindSelectedRecord), 0x7700u);
  EXPECT_EQ(UiWidgets::SetTextResourceById(0x10, 0x5), 1u) << "found widget: 1 whatever the resource";
}

TEST_F(UiOperationsTest, DrawListsSplitAtPriority200) {
  struct Row {
    u32 priority;
    u32 list;
  };
  // The border lies between 200 and 201. 0xFFFFFFFF shows that priorities compare unsigned, since
  // as a signed -1 it would land in list 0.
  const Row rows[] = {{0, 0}, {200, 0}, {201, 1}, {0xFFFFFFFF, 1}};
  u32 key = 0x60;
  for (const Row& r : rows) {
    const u32 w = StandInWidget(key++, r.priority, 0);
    // The reference looks straight into guest memory, so the count read after the insertion is the
    // new one.
    const UiCanvas& c = *Translate<UiCanvas>(kDefaultCanvas);
    const u32 before = c.lists[r.list].count;
    UiCanvas::InsertWidget(kDefaultCanvas, w);
    EXPECT_EQ(c.lists[r.list].count, before + 1) << "priority " << r.priority << " goes to list " << r.list;
    // Lists link the draw node inside the widget and not the widget's start, hence the added
    // offset. Priorities rise from row to row, so each new widget becomes the last of its list.
    EXPECT_EQ(c.lists[r.list].last.value(), w + kWidgetDrawNode) << "priority " << r.priority;
  }
  const UiCanvas& c = *Translate<UiCanvas>(kDefaultCanvas);
  EXPECT_EQ(c.lists[0].count, 2u);
  EXPECT_EQ(c.lists[0].first.value(), KeyedRegistry::Find(0x60) + kWidgetDrawNode) << "the first added is first";
  EXPECT_EQ(c.lists[1].count, 2u);
  // Priorities 0 and 200 are already in drawing order, so sorting must leave 0x60 in front.
  UiDrawGroup::SortList(kDefaultCanvas, 0);
  EXPECT_EQ(c.lists[0].first.value(), KeyedRegistry::Find(0x60) + kWidgetDrawNode) << "sorting keeps the order";

  ui_test::Recorded().drawn.clear();
  UiDrawGroups::DrawMain();
  EXPECT_EQ(ui_test::Recorded().drawn, (std::vector<u32>{0x60, 0x61})) << "the main group's list 0";
  // The lists themselves are not touched, so an empty recording comes from this byte alone.
  Store<u8>(kCanvasSuppression, 1);
  ui_test::Recorded().drawn.clear();
  UiDrawGroups::DrawMain();
  EXPECT_TRUE(ui_test::Recorded().drawn.empty()) << "suppressed";
}

TEST_F(UiOperationsTest, DrawByIdDrawsList1BeforeList0AsAsked) {
  UiCanvas::Create(0x700, 0, 1.0f, 1.0f);
  const u32 canvas = UiCanvas::Find(0x700);
  ASSERT_NE(canvas, 0u);
  // Priorities 10 and 300 fall on either side of the limit, so widget 0x1 is in list 0 and 0x2 in
  // list 1.
  UiCanvas::InsertWidget(canvas, StandInWidget(0x1, 10, 0));
  UiCanvas::InsertWidget(canvas, StandInWidget(0x2, 300, 0));
  const u32 ask = image_.Reserve(4, 4);
  struct Row {
    bool list0;
    u8 list1;
    std::vector<u32> drawn;
  };
  const Row rows[] = {{false, 0, {}}, {true, 0, {0x1}}, {false, 1, {0x2}}, {true, 1, {0x2, 0x1}}};
  for (const Row& r : rows) {
    // DrawById takes the list 1 request as an address, so the flag has to be a byte in guest
    // memory.
    Store<u8>(ask, r.list1);
    ui_test::Recorded().drawn.clear();
    UiDrawGroups::DrawById(0x700, r.list0, ask);
    EXPECT_EQ(ui_test::Recorded().drawn, r.drawn) << "list 0 " << r.list0 << ", list 1 " << int{r.list1};
  }
  ui_test::Recorded().drawn.clear();
  // The byte still holds 1 from the last row and list 0 is asked for as well, so nothing is drawn
  // only because no canvas has this key.
  UiDrawGroups::DrawById(0x701, 1, ask);
  EXPECT_TRUE(ui_test::Recorded().drawn.empty()) << "an unknown group draws nothing";
  UiCanvas::Destroy(0x700);
}

TEST_F(UiOperationsTest, RelocationsStayInsideTheirChunks) {
  // The payload is 12 bytes long, so 0, 4 and 8 are the offsets of its words and 12 is the first
  // one past it.
  const u32 base = Framed({0x10, 0x20, 0x30});
  struct Row {
    const char* name;
    std::vector<u32> table;
    std::vector<u32> expected;
    bool logged;
  };
  // In each entry the upper half of the first word is the tag: 0x00010000 has tag 1 and is
  // applied, 0 ends the table. In the third row offset 4 is fixed up, offset 12 stops the run, and
  // the valid offset 0 behind it is never reached.
  const Row rows[] = {
      {"a first entry with tag 0 changes nothing", {0x00000000, 0, 0x00010000, 4}, {0x10, 0x20, 0x30}, false},
      {"entries until tag 0", {0x00010000, 0, 0x00020000, 8, 0, 0}, {0x10 + base, 0x20, 0x30 + base}, false},
      {"an offset past the payload stops there",
       {0x00010000, 4, 0x00010000, 12, 0x00010000, 0},
       {0x10, 0x20 + base, 0x30},
       true},
      {"a table without its tag-0 end ends with its chunk", {0x00010000, 0}, {0x10 + base, 0x20, 0x30}, false},
  };
  for (const Row& r : rows) {
    // The fix-up adds to the words in place, so they are written again for each row; otherwise the
    // base would add up from one row to the next.
    for (u32 i = 0; i < 3; ++i) Store<u32>(base + i * 4, 0x10 * (i + 1));
    orv::testing::ScopedLogCapture log;
    UiData::ApplyRelocations(0, base, Framed(r.table));
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(Load<u32>(base + i * 4), r.expected[i]) << r.name << ", word " << i;
    EXPECT_EQ(log.Contains("past"), r.logged) << r.name;
  }
  Store<u32>(base, 0x10);
  orv::testing::ScopedLogCapture log;
  // These words would form a valid entry for offset 0, but no frame was written in front of them,
  // so the base word has to keep 0x10.
  const u32 bare = image_.Words({0x00010000, 0, 0, 0});
  UiData::ApplyRelocations(0, base, bare);
  EXPECT_EQ(Load<u32>(base), 0x10u) << "a table without its chunk frame is left alone";
  EXPECT_TRUE(log.Contains("no chunk frame"));
}

TEST_F(UiOperationsTest, ReleaseBuffersFreesAndClearsBoth) {
  const ui_test::Usage before = ui_test::AllocatorUsage();
  const u32 layout = image_.Reserve(sizeof(UiLayout), 16);
  UiLayout& l = *Translate<UiLayout>(layout);
  // The two buffers come from different allocation calls, so the release has to hand each one back
  // in the matching way.
  l.entries = AllocateMemoryAlt(64);
  l.instanceBlock = crt::malloc(256);
  // Both must exist before the release. With failed allocations the checks for 0 below would pass
  // without anything having been freed.
  ASSERT_NE(l.entries, 0u);
  ASSERT_NE(l.instanceBlock, 0u);
  UiLayout::ReleaseBuffers(layout);
  EXPECT_EQ(l.entries, 0u);
  EXPECT_EQ(l.instanceBlock, 0u);
  // Cleared words alone would not show that memory was returned; equal usage before and after
  // does.
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
  UiLayout::ReleaseBuffers(layout);  // nothing left to free
}

}  // namespace
