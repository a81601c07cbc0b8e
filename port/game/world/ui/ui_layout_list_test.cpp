#include "port/game/world/ui/ui_layout_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// A stand-in widget: its own priority and depth fields answer the two
// virtual operations, its draw link sits at +12, its tie record at +224.
constexpr u32 kPriorityField = 4;
constexpr u32 kDepthField = 8;
constexpr u32 kLinkOffset = 12;
constexpr u32 kWidgetSize = kUiTieRecordOffset + 4;

u32 Priority(u32 widget) { return Load<u32>(widget + kPriorityField); }
f32 Depth(u32 widget) { return Load<f32>(widget + kDepthField); }

struct Keys {
  u32 priority;
  f32 depth;
  u32 tie;
};

class UiLayoutListTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    std::vector<u32> slots(40, 0);
    slots[kUiDrawPrioritySlot / 4] = ImageBuilder::Bind(::GuestEntry<&Priority>, "Priority");
    slots[kUiDrawDepthSlot / 4] = ImageBuilder::Bind(::GuestEntry<&Depth>, "Depth");
    table_ = image_.DispatchTable(slots);
    list_ = image_.Reserve(sizeof(UiLayoutList), 4);
  }

  // A widget with its link; answers the link's address.
  u32 Widget(Keys keys) {
    u32 widget = image_.Object(table_, kWidgetSize);
    Store<u32>(widget + kPriorityField, keys.priority);
    Store<f32>(widget + kDepthField, keys.depth);
    Store<u32>(widget + kUiTieRecordOffset, image_.Words({keys.tie}));
    Store<u32>(widget + kLinkOffset, widget);
    return widget + kLinkOffset;
  }

  void Clear() { *Translate<UiLayoutList>(list_) = UiLayoutList{0, 0, 0}; }

  // Links the nodes in the given order, as an unsorted list.
  void Append(const std::vector<u32>& nodes) {
    Clear();
    UiLayoutList& list = *Translate<UiLayoutList>(list_);
    u32 previous = 0;
    for (u32 node : nodes) {
      Translate<UiLayoutListNode>(node)->previous = previous;
      Translate<UiLayoutListNode>(node)->next = 0;
      if (previous != 0) {
        Translate<UiLayoutListNode>(previous)->next = node;
      } else {
        list.first = node;
      }
      previous = node;
    }
    list.last = previous;
    list.count = static_cast<u32>(nodes.size());
  }

  // The nodes from first to last, checked against the back links.
  std::vector<u32> Order() {
    const UiLayoutList& list = *Translate<UiLayoutList>(list_);
    std::vector<u32> forward;
    u32 previous = 0;
    for (u32 node = list.first; node != 0 && forward.size() <= list.count;
         node = Translate<UiLayoutListNode>(node)->next) {
      EXPECT_EQ(u32{Translate<UiLayoutListNode>(node)->previous}, previous) << "back link of a node";
      forward.push_back(node);
      previous = node;
    }
    EXPECT_EQ(u32{list.last}, previous) << "the list's last word";
    EXPECT_EQ(u32{list.count}, forward.size()) << "the count";
    return forward;
  }

  ImageBuilder image_;
  u32 table_ = 0;
  u32 list_ = 0;
};

TEST_F(UiLayoutListTest, TheComparisonAnswersWhetherTheFirstIsDrawnAfterTheSecond) {
  const f32 nan = std::nanf("");
  struct Row {
    const char* name;
    Keys a, b;
    u8 expected;
  };
  const Row rows[] = {
      {"greater priority", {3, 0, 0}, {2, 9, 9}, 1},
      {"smaller priority", {2, 9, 9}, {3, 0, 0}, 0},
      {"priorities compare unsigned", {0x80000000u, 0, 0}, {1, 0, 0}, 1},
      {"greater depth", {1, 2.0f, 0}, {1, 0.5f, 9}, 1},
      {"smaller depth", {1, 0.5f, 0}, {1, 2.0f, 0}, 0},
      {"a depth that is not a number", {1, nan, 0}, {1, 0.5f, 0}, 0},
      {"both depths not numbers", {1, nan, 0}, {1, nan, 0}, 0},
      {"smaller tie value", {1, 1, 4}, {1, 1, 5}, 1},
      {"equal in everything", {1, 1, 5}, {1, 1, 5}, 1},
      {"greater tie value", {1, 1, 6}, {1, 1, 5}, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(UiLayoutList::ComesBefore(Widget(row.a), Widget(row.b)), row.expected) << row.name;
  }
}

TEST_F(UiLayoutListTest, ListsOfNoneOrOneAreLeftAlone) {
  Clear();
  UiLayoutList::Sort(list_);
  EXPECT_TRUE(Order().empty());
  u32 only = Widget({1, 0, 0});
  Append({only});
  UiLayoutList::Sort(list_);
  EXPECT_EQ(Order(), std::vector<u32>{only});
}

// Drawing order is the order insertion builds: lowest priority first, then
// lowest depth, then highest tie value.
TEST_F(UiLayoutListTest, SortingPutsTheListInDrawingOrder) {
  struct Case {
    const char* name;
    std::vector<Keys> keys;
    std::vector<size_t> order;  // indices into keys, first drawn first
  };
  const Case cases[] = {
      {"priorities 1, 3, 2", {{1, 0, 0}, {3, 0, 0}, {2, 0, 0}}, {0, 2, 1}},
      {"depths 2.0 and 0.5 at one priority", {{4, 2.0f, 0}, {4, 0.5f, 0}}, {1, 0}},
      {"tie values", {{4, 1, 1}, {4, 1, 3}, {4, 1, 2}}, {1, 2, 0}},
      {"mixed", {{7, 1, 0}, {2, 5, 0}, {2, 1, 0}, {9, 0, 0}, {2, 1, 8}}, {4, 2, 1, 0, 3}},
  };
  for (const Case& c : cases) {
    std::vector<u32> nodes;
    for (const Keys& k : c.keys) nodes.push_back(Widget(k));
    Append(nodes);
    UiLayoutList::Sort(list_);
    std::vector<u32> expected;
    for (size_t i : c.order) expected.push_back(nodes[i]);
    EXPECT_EQ(Order(), expected) << c.name;
  }
}

TEST_F(UiLayoutListTest, EqualNodesAndDepthsThatAreNotNumbersKeepTheirPlaces) {
  const f32 nan = std::nanf("");
  std::vector<u32> equal = {Widget({5, 1, 7}), Widget({5, 1, 7}), Widget({5, 1, 7})};
  Append(equal);
  for (int pass = 0; pass < 3; ++pass) {
    UiLayoutList::Sort(list_);
    EXPECT_EQ(Order(), equal) << "pass " << pass << ": equal widgets must not trade places";
  }
  std::vector<u32> with_nan = {Widget({5, 2, 0}), Widget({5, nan, 0}), Widget({5, 1, 0})};
  Append(with_nan);
  UiLayoutList::Sort(list_);
  // The NaN compares with nothing, so nothing passes it; the last widget stays
  // behind it although its depth is smaller than the first one's.
  EXPECT_EQ(Order(), with_nan);
}

// The canvases insert each widget at its place and re-sort when a depth
// changed; a re-sort of what insertion built must change nothing.
TEST_F(UiLayoutListTest, InsertingAndReSortingGiveTheSameOrder) {
  const f32 nan = std::nanf("");
  const u32 seed = 20240817;
  std::mt19937 generator(seed);
  auto random = [&](u32 n) { return static_cast<u32>(generator() % n); };
  for (int round = 0; round < 20; ++round) {
    Clear();
    std::vector<u32> inserted;
    for (int i = 0; i < 12; ++i) {
      Keys k{random(3), static_cast<f32>(random(3)), random(3)};
      if (random(10) == 0) k.depth = nan;
      u32 node = Widget(k);
      UiLayoutList::InsertInOrder(list_, node);
      inserted.push_back(node);
    }
    std::vector<u32> built = Order();
    UiLayoutList::Sort(list_);
    EXPECT_EQ(Order(), built) << "seed " << seed << ", round " << round;

    // From a scrambled list of widgets without NaN depths (a total order but
    // for equal widgets), the sort and insertion agree on every position
    // whose keys differ.
    Clear();
    std::vector<u32> plain;
    for (int i = 0; i < 12; ++i) {
      u32 node = Widget({random(4), static_cast<f32>(random(4)), random(4)});
      plain.push_back(node);
      UiLayoutList::InsertInOrder(list_, node);
    }
    std::vector<u32> by_insertion = Order();
    std::shuffle(plain.begin(), plain.end(), generator);
    Append(plain);
    UiLayoutList::Sort(list_);
    std::vector<u32> by_sort = Order();
    ASSERT_EQ(by_sort.size(), by_insertion.size());
    for (size_t i = 0; i < by_sort.size(); ++i) {
      EXPECT_EQ(UiLayoutList::ComesBefore(by_sort[i], by_insertion[i]) &
                    UiLayoutList::ComesBefore(by_insertion[i], by_sort[i]),
                1)
          << "seed " << seed << ", round " << round << ", position " << i;
    }
  }
}

TEST_F(UiLayoutListTest, InsertionGoesBeforeEqualWidgets) {
  Clear();
  u32 first = Widget({3, 1, 1});
  u32 second = Widget({3, 1, 1});
  u32 low = Widget({1, 1, 1});
  UiLayoutList::InsertInOrder(list_, first);
  UiLayoutList::InsertInOrder(list_, second);
  UiLayoutList::InsertInOrder(list_, low);
  EXPECT_EQ(Order(), (std::vector<u32>{low, second, first}));
}

}  // namespace
