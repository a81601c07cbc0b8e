/*
 * Checks the property menu's pages by driving them through property_call and then reading their
 * fields or the log. Recorder items write a numbered log entry for the operations that reach them,
 * so the log shows which item a page forwarded to and in what order. The first group covers
 * construction, the list, the cursor, nesting and closing; a second fixture with a 50-item page
 * covers the drawing window. The last tests compare the count of used blocks to show what
 * destruction frees.
 */
#include "port/game/world/property_menu/property_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/property_menu/property_menu_test_support.h"

namespace {

PropertyPage& P(u32 page) { return *Translate<PropertyPage>(page); }
PropertyItem& I(u32 item) { return *Translate<PropertyItem>(item); }

using PropertyPageTest = PropertyMenuTest;

TEST_F(PropertyPageTest, APageOpensWithItsBackItemSelected) {
  u32 title = Text("Tweaks");
  u32 page = PropertyPage::Construct(AllocateMemory(sizeof(PropertyPage)), title);
  const PropertyPage& p = P(page);
  EXPECT_EQ(p.item.table, PropertyPageClassTable());
  EXPECT_EQ(p.title, title);
  EXPECT_EQ(p.parentPage, 0u);
  EXPECT_EQ(p.openSubPage, 0u);
  EXPECT_EQ(p.isOpen, 1);
  ASSERT_NE(p.firstItem, 0u);
  EXPECT_EQ(p.currentItem, p.firstItem);
  const PropertyBackItem& back = *Translate<PropertyBackItem>(p.firstItem);
  EXPECT_EQ(back.item.table, PropertyBackItemClassTable());
  EXPECT_EQ(back.ownerPage, page);
  EXPECT_EQ(back.item.prev, 0u);
  EXPECT_EQ(back.item.next, 0u);
  EXPECT_TRUE(property_call::IsPage(page));
  EXPECT_FALSE(property_call::IsPage(p.firstItem));
}

TEST_F(PropertyPageTest, AddedItemsAreAppendedAndAnAddedPageGetsItsParentAndOpens) {
  u32 page = NewPage();
  std::vector<u32> items = AddRecorders(page, 1, 2);
  u32 sub = NewPage("sub");
  // Construct has already opened the sub-page, so it is closed by hand here; otherwise the test
  // could not tell that AddItem opens it.
  P(sub).isOpen = 0;
  PropertyPage::AddItem(page, sub);
  std::vector<u32> chain = Chain(page);
  // The chain is the back item, the two recorders and the sub-page, in the order they were added.
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[1], items[0]);
  EXPECT_EQ(chain[3], sub);
  EXPECT_EQ(I(items[0]).prev, chain[0]);
  EXPECT_EQ(I(sub).prev, items[1]);
  EXPECT_EQ(P(sub).parentPage, page);
  EXPECT_EQ(P(sub).isOpen, 1);
  EXPECT_EQ(P(page).currentItem, chain[0]) << "adding keeps the selection";
}

TEST_F(PropertyPageTest, SelectionWrapsBothWays) {
  u32 page = NewPage();
  std::vector<u32> items = AddRecorders(page, 1, 3);
  const u32 back = P(page).firstItem;
  // Down from the back item: every line, then round to the first again.
  std::vector<u32> down;
  // Five steps over four items go once round the ring and one further, so both the wrap and the
  // step after it are seen.
  for (int i = 0; i < 5; ++i) {
    property_call::SelectNext(page);
    down.push_back(P(page).currentItem);
  }
  EXPECT_EQ(down, (std::vector<u32>{items[0], items[1], items[2], back, items[0]}));
  // Up from the first line of the list wraps to the last.
  P(page).currentItem = back;
  std::vector<u32> up;
  for (int i = 0; i < 5; ++i) {
    property_call::SelectPrevious(page);
    up.push_back(P(page).currentItem);
  }
  EXPECT_EQ(up, (std::vector<u32>{items[2], items[1], items[0], back, items[2]}));
}

// A page whose back item could not be allocated has no items at all.
TEST_F(PropertyPageTest, AnEmptyPageIgnoresSelectionActivationAndForwardedOperations) {
  u32 page = NewPage();
  // Flag 1 frees the back item, so both fields that named it must be zeroed before the page is
  // used again.
  property_call::Destroy(P(page).firstItem, 1);
  P(page).firstItem = 0;
  P(page).currentItem = 0;
  // The copy is compared byte for byte afterwards, so a write to any field of the page, not just
  // to the cursor, fails the test.
  const PropertyPage before = P(page);

  property_call::SelectNext(page);
  property_call::SelectPrevious(page);
  property_call::Activate(page);
  property_call::Back(page);
  property_call::Left(page);
  property_call::Right(page);
  property_call::Alternate(page, 0);
  property_call::Draw(page, 0xFFFFFFFF);
  property_call::Describe(page, 6, 3, 0xFFFFFFFF);
  EXPECT_EQ(std::memcmp(&before, &P(page), sizeof(PropertyPage)), 0);
  EXPECT_TRUE(Log().empty());

  u32 item = NewRecorder(1);
  PropertyPage::AddItem(page, item);
  EXPECT_EQ(P(page).firstItem, item);
  EXPECT_EQ(P(page).currentItem, item) << "the first item added is selected";
}

TEST_F(PropertyPageTest, BackIsIgnoredByATopPageAndClosesTheDeepestOpenSubPage) {
  u32 top = NewPage("top");
  u32 sub = NewPage("sub");
  u32 deeper = NewPage("deeper");
  PropertyPage::AddItem(top, sub);
  PropertyPage::AddItem(sub, deeper);

  property_call::Back(top);
  EXPECT_EQ(P(top).isOpen, 1) << "a top page ignores Back";
  EXPECT_EQ(P(top).openSubPage, 0u);

  // Open the sub-page, then the page inside it, each by activating its line.
  property_call::SelectNext(top);
  property_call::Activate(top);
  ASSERT_EQ(P(top).openSubPage, sub);
  // The call goes to the top page, but its openSubPage is set, so the sub-page's cursor moves and
  // the top page's stays on the sub-page.
  property_call::SelectNext(top);  // reaches the sub-page's cursor
  EXPECT_EQ(P(top).currentItem, sub);
  EXPECT_EQ(P(sub).currentItem, deeper);
  // Passes from top to sub, whose selected item is a page and is therefore opened rather than
  // activated.
  property_call::Activate(top);
  ASSERT_EQ(P(sub).openSubPage, deeper);

  property_call::Back(top);
  EXPECT_EQ(P(sub).openSubPage, 0u) << "the deepest page closed";
  EXPECT_EQ(P(top).openSubPage, sub) << "its parent stays open";
  property_call::Back(top);
  EXPECT_EQ(P(top).openSubPage, 0u);
  EXPECT_EQ(P(top).isOpen, 1);
}

TEST_F(PropertyPageTest, TheBackItemClosesASubPageInItsParentAndATopPageItself) {
  u32 top = NewPage("top");
  u32 sub = NewPage("sub");
  PropertyPage::AddItem(top, sub);
  // Places the cursor directly instead of pressing SelectNext, as only the closing is under test.
  P(top).currentItem = sub;
  property_call::Activate(top);
  ASSERT_EQ(P(top).openSubPage, sub);
  ASSERT_EQ(P(sub).currentItem, P(sub).firstItem) << "the sub-page's back item is selected";
  // The call runs from top to sub to the back item of sub, which clears openSubPage in top.
  property_call::Activate(top);
  EXPECT_EQ(P(top).openSubPage, 0u);
  // Closing leaves the sub-page's own flag at 1; only the parent's link to it is gone.
  EXPECT_EQ(P(sub).isOpen, 1);

  P(top).currentItem = P(top).firstItem;
  property_call::Activate(top);
  EXPECT_EQ(P(top).isOpen, 0) << "the top menu closed";
  // A closed page takes no input.
  property_call::SelectNext(top);
  property_call::Activate(top);
  // Had the closed page taken the input, the cursor would have moved on to the sub-page and
  // Activate would have opened it, so these two checks catch either call getting through.
  EXPECT_EQ(P(top).currentItem, P(top).firstItem);
  EXPECT_EQ(P(top).openSubPage, 0u);
}

TEST_F(PropertyPageTest, ButtonsReachTheSelectedItemOrThroughItTheOpenSubPage) {
  u32 top = NewPage("top");
  std::vector<u32> items = AddRecorders(top, 1, 1);
  u32 sub = NewPage("sub");
  PropertyPage::AddItem(top, sub);
  AddRecorders(sub, 7, 1);

  P(top).currentItem = items[0];
  property_call::Left(top);
  property_call::Right(top);
  property_call::Alternate(top, 5);
  property_call::Activate(top);
  property_call::Back(top);

  P(top).currentItem = sub;
  property_call::Activate(top);
  // The sub-page opens with its back item selected; one step down reaches recorder 7, which then
  // receives the rest.
  property_call::SelectNext(top);
  property_call::Left(top);
  property_call::Right(top);
  property_call::Alternate(top, 0);
  property_call::Activate(top);
  EXPECT_EQ(Log(), (std::vector<std::string>{"left 1", "right 1", "alternate 1 5", "activate 1", "left 7", "right 7",
                                             "alternate 7 0", "activate 7"}))
      << "Back in a top page reaches no item";
}

// A page of the back item and 49 recorders numbered by their position.
class PropertyPageDrawTest : public PropertyMenuTest {
 public:
  // Differs from kSubPageColour, so the colour in a log entry tells whether the page's own colour
  // or the sub-page's was passed on.
  static constexpr u32 kColour = 0xFF123456;
  void SetUp() override {
    PropertyMenuTest::SetUp();
    page_ = NewPage();
    items_ = AddRecorders(page_, 1, 49);
  }
  // The position and line of each recorder described, in order.
  std::vector<std::pair<u32, u32>> Drawn(u32 colour) {
    std::vector<std::pair<u32, u32>> drawn;
    for (const std::string& entry : Log()) {
      u32 n = 0;
      u32 line = 0;
      u32 c = 0;
      // Entries of another form match fewer than three numbers and are skipped. The column is
      // fixed in the pattern, so an item described at another column would be missing from the
      // result and fail the comparison.
      if (std::sscanf(entry.c_str(), "describe %u column 6 line %u colour %X", &n, &line, &c) == 3) {
        EXPECT_EQ(c, colour) << entry;
        drawn.emplace_back(n, line);
      }
    }
    return drawn;
  }
  u32 page_ = 0;
  std::vector<u32> items_;
};

TEST_F(PropertyPageDrawTest, TheWindowEndsAtTheSelectedLineOnceItIsDeeperThan37) {
  struct Case {
    u32 selected;  // position in the list; 0 is the back item
    u32 first;     // first position drawn
  } cases[] = {
      {0, 0},    // the top of the list
      {20, 0},   // inside the first window
      {37, 0},   // exactly 37 below the first item: the window still starts at it
      {40, 3},   // 40 below: 37 lines above the cursor, the cursor on line 40
      {49, 12},  // the last item
  };
  for (const Case& c : cases) {
    // The log keeps growing between draws, so entries of the previous case have to go first.
    Log().clear();
    // Position n is items_[n - 1], because the back item takes position 0 and is not in items_.
    P(page_).currentItem = c.selected == 0 ? P(page_).firstItem.value() : items_[c.selected - 1];
    property_call::Draw(page_, kColour);
    std::vector<std::pair<u32, u32>> drawn = Drawn(kColour);
    // Lines 3 to 40 hold 38 items; the back item at position 0 is not a recorder.
    const u32 last = std::min<u32>(c.first + 37, 49);
    std::vector<std::pair<u32, u32>> expected;
    for (u32 n = std::max<u32>(c.first, 1); n <= last; ++n) {
      expected.emplace_back(n, 3 + n - c.first);
    }
    EXPECT_EQ(drawn, expected) << "selected position " << c.selected;
  }
}

TEST_F(PropertyPageDrawTest, AnOpenSubPageIsDrawnInsteadInItsOwnColour) {
  u32 sub = NewPage("sub");
  PropertyPage::AddItem(page_, sub);
  AddRecorders(sub, 100, 2);
  P(page_).currentItem = sub;
  property_call::Activate(page_);
  property_call::Draw(page_, kColour);
  EXPECT_EQ(Drawn(PropertyPage::kSubPageColour), (std::vector<std::pair<u32, u32>>{{100, 4}, {101, 5}}));
}

TEST_F(PropertyPageDrawTest, AClosedPageDrawsNothing) {
  P(page_).isOpen = 0;
  property_call::Draw(page_, kColour);
  EXPECT_TRUE(Log().empty());
}

TEST_F(PropertyPageTest, DestroyingAPageDestroysAndFreesEveryItemOnceSubPagesIncluded) {
  // Taken before anything is built, so an equal count at the end means that every block of the
  // tree was returned.
  const u32 used = UsedBlocksA();
  u32 top = NewPage("top");
  AddRecorders(top, 1, 2);
  u32 sub = NewPage("sub");
  PropertyPage::AddItem(top, sub);
  AddRecorders(sub, 10, 2);
  // Recorder 3 stands after the sub-page, so its entry shows that the walk goes on once the
  // sub-page has been freed. The sub-page's recorders 10 and 11 come before it in the log.
  AddRecorders(top, 3, 1);

  EXPECT_EQ(property_call::Destroy(top, 1), top);
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"destroy 1 1", "destroy 2 1", "destroy 10 1", "destroy 11 1", "destroy 3 1"}));
  EXPECT_EQ(UsedBlocksA(), used) << "pages, back items and items all went back to allocator A";
}

TEST_F(PropertyPageTest, DestroyingWithoutTheFreeFlagKeepsThePageBlockWithTheBaseTable) {
  u32 page = NewPage();
  const u32 used = UsedBlocksA();
  property_call::Destroy(page, 0);
  // The block can still be read because flag 0 left it allocated. Its table is now the plain
  // item's, no longer the page's.
  EXPECT_EQ(I(page).table, PropertyItemClassTable());
  EXPECT_EQ(UsedBlocksA(), used - 1) << "only the back item was freed";
  // With flag 0 the block stays with the caller, so the test frees it.
  FreeMemory(page);
}

}  // namespace
