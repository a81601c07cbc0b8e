#include "port/game/world/ui/ui_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_test_support.h"

namespace {

using ui_test::UiTest;

class UiCanvasTest : public UiTest {
 protected:
  // Create leaves an existing canvas alone, so a second call with the same key returns the same
  // address.
  u32 Canvas(u32 key) {
    UiCanvas::Create(key, 1, 1280.0f, 720.0f);
    return UiCanvas::Find(key);
  }
  // The helper itself sets the in-list byte and the canvas address after linking, so a later 0 in
  // either field shows that the code under test cleared it.
  u32 Insert(u32 canvas, u32 key, u32 priority, f32 depth) {
    const u32 w = StandInWidget(key, priority, depth);
    UiCanvas::InsertWidget(canvas, w);
    Translate<UiWidget>(w)->inDrawList = 1;
    Translate<UiWidget>(w)->canvas = canvas;
    return w;
  }
  // The widget keys of list `index`, checked against the back links.
  std::vector<u32> Keys(u32 canvas, u32 index) {
    const UiLayoutList& list = Translate<UiCanvas>(canvas)->lists[index];
    std::vector<u32> keys;
    u32 previous = 0;
    // The cap ends the walk if the links ever form a ring; the longest list built here has 40
    // widgets, well below it.
    for (u32 node = list.first; node != 0 && keys.size() < 100; node = Translate<UiLayoutListNode>(node)->next) {
      EXPECT_EQ(u32{Translate<UiLayoutListNode>(node)->previous}, previous);
      keys.push_back(Translate<UiWidget>(Translate<UiLayoutListNode>(node)->owner)->registryNode.key);
      previous = node;
    }
    // The walk must end on the node the list names as its last, which is 0 for an empty list.
    EXPECT_EQ(u32{list.last}, previous);
    EXPECT_EQ(u32{list.count}, keys.size());
    return keys;
  }
  // Draws append to one shared record, so it is emptied first and the result holds this draw
  // alone.
  std::vector<u32> Drawn(u32 canvas, u32 index) {
    ui_test::Recorded().drawn.clear();
    UiCanvas::DrawList(canvas, index);
    return ui_test::Recorded().drawn;
  }
};

// 200 is the last priority of the lower list and 201 the first of the upper one. Read as signed,
// 0xFFFFFFFF would be -1 and land in the lower list.
TEST_F(UiCanvasTest, PrioritiesUpTo200DrawInTheLowerList) {
  const u32 c = Canvas(5);
  Insert(c, 1, 200, 0.0f);
  Insert(c, 2, 201, 0.0f);
  Insert(c, 3, 0xFFFFFFFF, 0.0f);
  EXPECT_EQ(Keys(c, 0), (std::vector<u32>{1}));
  EXPECT_EQ(Keys(c, 1), (std::vector<u32>{2, 3})) << "priorities compare unsigned";
}

// Widget 12 leads by its priority 3. Among those of priority 5, 13 comes first by its depth 0.5,
// then the two 11s, then 10, because at equal depth the higher identifier goes first.
TEST_F(UiCanvasTest, InsertionOrderIsPriorityThenDepthThenDescendingIdentifier) {
  const u32 c = Canvas(5);
  Insert(c, 10, 5, 1.0f);
  Insert(c, 11, 5, 1.0f);
  Insert(c, 12, 3, 9.0f);
  Insert(c, 13, 5, 0.5f);
  Insert(c, 11, 5, 1.0f);  // equal in all three keys to one present: before it
  EXPECT_EQ(Keys(c, 0), (std::vector<u32>{12, 13, 11, 11, 10}));
  // A NaN depth never compares greater: it goes after every widget of its
  // priority that it meets.
  Insert(c, 99, 5, std::nanf(""));
  EXPECT_EQ(Keys(c, 0).back(), 99u);
}

// Eight keys, three priorities and four depths make ties likely among the 40 widgets. The
// priorities are 0, 100 or 200, so every widget lands in the lower list and the pass for index 1
// sorts an empty one.
TEST_F(UiCanvasTest, ReSortingKeepsTheOrderInsertionBuilt) {
  const u32 seed = 20240611;
  std::mt19937 rng(seed);
  const u32 c = Canvas(5);
  for (u32 i = 0; i < 40; ++i) {
    Insert(c, 0x1000 + rng() % 8, rng() % 3 * 100, static_cast<f32>(rng() % 4) * 0.5f);
  }
  for (u32 index = 0; index < 2; ++index) {
    const std::vector<u32> inserted = Keys(c, index);
    Store<u8>(kUiDrawListResortPending + index, 1);
    EXPECT_EQ(Drawn(c, index), inserted) << "seed " << seed << ", list " << index;
    EXPECT_EQ(Keys(c, index), inserted) << "seed " << seed << ", list " << index;
    EXPECT_EQ(Load<u8>(kUiDrawListResortPending + index), 0) << "the sort clears its flag";
  }
}

TEST_F(UiCanvasTest, ADepthChangeIsSortedOnTheNextDrawOnly) {
  const u32 c = Canvas(5);
  const u32 a = Insert(c, 1, 5, 1.0f);
  Insert(c, 2, 5, 2.0f);
  // Depth 3 now belongs behind widget 2's depth 2, yet the links still hold the order from
  // insertion.
  SetDepth(a, 3.0f);
  EXPECT_EQ(Drawn(c, 0), (std::vector<u32>{1, 2})) << "no re-sort without the flag";
  Store<u8>(kUiDrawListResortPending, 1);
  EXPECT_EQ(Drawn(c, 0), (std::vector<u32>{2, 1}));
  Store<u8>(kUiDrawListResortPending + 1, 1);
  EXPECT_TRUE(Drawn(c, 1).empty());
  EXPECT_EQ(Load<u8>(kUiDrawListResortPending + 1), 0) << "an empty list clears its flag too";
}

// After the priority changes, a (300) would select the upper list and b (7) the lower one, the
// opposite of where each is linked. Choosing the list by priority would unlink from the wrong one
// and spoil its ends and count.
TEST_F(UiCanvasTest, AWidgetLeavesTheListItWasInsertedIntoWhateverItsPriorityIsNow) {
  const u32 c = Canvas(5);
  const u32 a = Insert(c, 1, 5, 0.0f);
  const u32 b = Insert(c, 2, 250, 0.0f);
  Insert(c, 3, 250, 0.0f);
  SetPriority(a, 300);
  SetPriority(b, 7);
  UiCanvas::RemoveWidget(c, a);
  UiCanvas::RemoveWidget(c, b);
  EXPECT_TRUE(Keys(c, 0).empty());
  EXPECT_EQ(Keys(c, 1), (std::vector<u32>{3}));
  UiCanvas::RemoveWidget(c, a);
  EXPECT_EQ(Keys(c, 1), (std::vector<u32>{3})) << "a widget in no list changes nothing";
}

TEST_F(UiCanvasTest, DestroyingACanvasDetachesItsWidgetsFirst) {
  const ui_test::Usage before = ui_test::AllocatorUsage();
  const u32 c = Canvas(5);
  const u32 a = Insert(c, 1, 5, 0.0f);
  const u32 b = Insert(c, 2, 250, 0.0f);
  Canvas(5);
  EXPECT_EQ(UiCanvas::Find(5), c) << "a key that has a canvas keeps it";
  UiCanvas::Destroy(5);
  EXPECT_EQ(UiCanvas::Find(5), 0u);
  for (u32 w : {a, b}) {
    EXPECT_EQ(u32{Translate<UiWidget>(w)->canvas}, 0u) << "its canvas is gone";
    EXPECT_EQ(Translate<UiWidget>(w)->inDrawList, 0);
  }
  // The widget outlives its canvas here; with its canvas address cleared, the destructor has no
  // freed record to reach.
  UiWidget::DeletingDestructor(a, 0);
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << "both canvases were freed";
  // Key 5 is already gone and key 6 never had a canvas; both calls must simply return.
  UiCanvas::Destroy(5);
  UiCanvas::Destroy(6);
}

TEST_F(UiCanvasTest, DeletingDestructorsUnlinkAndFreeOnBitZeroOnly) {
  const u32 c = Canvas(5);
  const u32 kept = Insert(c, 1, 5, 0.0f);
  EXPECT_EQ(UiWidget::DeletingDestructor(kept, 0), kept);
  EXPECT_TRUE(Keys(c, 0).empty()) << "taken off its list";
  EXPECT_EQ(Translate<UiWidget>(kept)->inDrawList, 0);
  EXPECT_EQ(u32{Translate<UiWidget>(kept)->classTable}, UiWidgetClassTable()) << "the base table is back";

  // Taken while canvas c exists, so the comparison covers the text widget's memory alone.
  const ui_test::Usage before = ui_test::AllocatorUsage();
  const u32 freed = AllocateMemory(sizeof(UiTextWidget));
  tol::memory::Fill(freed, 0, sizeof(UiTextWidget));
  UiWidget::Construct(freed);
  // The widget names a canvas but was never linked into one of its lists, so destruction must cope
  // with that state as well.
  Translate<UiWidget>(freed)->canvas = c;
  UiWidget::AddToUpdateList(freed);
  UiTextWidget::Destroy(freed, 1);
  EXPECT_EQ(Load<u32>(kUiTickListFirst), 0u) << "it left the tick list";
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << "flag 1 frees";
}

TEST_F(UiCanvasTest, DefaultAndKeyedCanvasesDrawTheirListsOnRequest) {
  const u32 c = Canvas(0x40);
  Insert(c, 1, 5, 0.0f);
  Insert(c, 2, 250, 0.0f);
  Insert(kDefaultCanvas, 3, 5, 0.0f);
  Insert(kDefaultCanvas, 4, 250, 0.0f);
  ui_test::Recorded().drawn.clear();
  DrawCanvasByKey(0x40, 1, 1);
  EXPECT_EQ(ui_test::Recorded().drawn, (std::vector<u32>{2, 1})) << "the upper list first";
  ui_test::Recorded().drawn.clear();
  DrawCanvasByKey(0x40, 0, 0);
  // No canvas has key 0x41, so even a request for both lists draws nothing.
  DrawCanvasByKey(0x41, 1, 1);
  EXPECT_TRUE(ui_test::Recorded().drawn.empty());
  DrawDefaultCanvasLowerList();
  DrawDefaultCanvasUpperList();
  EXPECT_EQ(ui_test::Recorded().drawn, (std::vector<u32>{3, 4}));
  ui_test::Recorded().drawn.clear();
  Store<u8>(kCanvasSuppression, 1);
  DrawDefaultCanvasLowerList();
  DrawDefaultCanvasUpperList();
  EXPECT_TRUE(ui_test::Recorded().drawn.empty()) << "suppressed";
  // The suppression byte is still 1 here, and the lookups find their canvases all the same: it
  // holds back drawing only.
  CurrentCanvasKey().get() = 0x40;
  EXPECT_EQ(UiCanvas::FindForCurrentLayout(), c);
  CurrentCanvasKey().get() = 0x41;
  EXPECT_EQ(UiCanvas::FindForCurrentLayout(), 0u);
  CurrentCanvasKey().get() = 0;
  EXPECT_EQ(UiCanvas::FindForCurrentLayout(), kDefaultCanvas);
}

}  // namespace

namespace {

// Start-up runs once more over the default canvas, and all four scale fields must still read 1.
TEST_F(UiCanvasTest, TheDefaultCanvasStartsWithAUnitScaleThatStartUpKeeps) {
  InitUiManagerStatics();
  const UiCanvas& c = *Translate<UiCanvas>(kDefaultCanvas);
  // Start-up clears the links and lists only; a zero scale would fit every
  // layout on the default canvas to 0/0.
  for (f32 scale : {f32{c.scaleX}, f32{c.scaleY}, f32{c.currentScaleX}, f32{c.currentScaleY}}) {
    EXPECT_EQ(scale, 1.0f);
  }
}

}  // namespace
