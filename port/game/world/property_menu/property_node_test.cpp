/*
 * Tests tree and action nodes on real guest memory, judging them by their link words, the page's
 * chain, the recorders' log and the number of used blocks. The first fixture supplies single nodes
 * and helpers; the second builds a page with a small tree for the tests that expand, collapse and
 * destroy. Expanding is checked by taking a snapshot of the links and requiring collapse to bring
 * it back exactly. Calls through property_call take just an address, for pages and nodes alike, so
 * they also exercise the class tables.
 */
#include "port/game/world/property_menu/property_node.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/world/property_menu/property_menu_test_support.h"
#include "port/game/world/property_menu/property_page.h"

namespace {

using orv::testing::ScopedLogCapture;

PropertyNode& N(u32 node) { return *Translate<PropertyNode>(node); }
PropertyItem& I(u32 item) { return *Translate<PropertyItem>(item); }
PropertyPage& P(u32 page) { return *Translate<PropertyPage>(page); }

class PropertyNodeTest : public PropertyMenuTest {
 public:
  // Each node made here costs two blocks of allocator A, the node and its name copy, which the
  // block counts in the tests rely on.
  u32 NewNode(std::string_view name) {
    return PropertyNode::Construct(AllocateMemory(sizeof(PropertyNode)), Text(name), 0);
  }
  static std::string Name(u32 node) {
    // The placeholder tells a missing copy apart from a copy of an empty name.
    return N(node).nameCopy != 0 ? std::string(GuestTextAt(N(node).nameCopy)) : "(none)";
  }
  // Every link word of the items: their prev and next, in the given order.
  static std::vector<u32> Links(const std::vector<u32>& items) {
    // Chain follows next alone, so a stale prev would escape it. Comparing both words of each item
    // catches that.
    std::vector<u32> links;
    for (u32 item : items) {
      links.push_back(I(item).prev);
      links.push_back(I(item).next);
    }
    return links;
  }
  // Takes blocks of `size` bytes from allocator A until it has none left;
  // answers them for Release.
  static std::vector<u32> ExhaustAllocatorA(u32 size) {
    std::vector<u32> taken;
    // Ends at the first refusal, so afterwards no block of this size is to be had, while smaller
    // ones may still fit.
    for (u32 block = AllocatorA().Allocate(size, 0); block != 0; block = AllocatorA().Allocate(size, 0)) {
      taken.push_back(block);
    }
    return taken;
  }
  static void Release(const std::vector<u32>& blocks) {
    for (u32 block : blocks) {
      FreeMemory(block);
    }
  }
};

TEST_F(PropertyNodeTest, ConstructionCopiesTheName) {
  u32 name = Text("Camera");
  u32 node = PropertyNode::Construct(AllocateMemory(sizeof(PropertyNode)), name, 0xFFFF0000);
  const PropertyNode& n = N(node);
  EXPECT_EQ(n.item.table, PropertyNodeClassTable());
  EXPECT_EQ(n.item.colour, 0xFFFF0000u);
  EXPECT_EQ(n.item.prev, 0u);
  EXPECT_EQ(n.item.next, 0u);
  EXPECT_EQ(n.firstChild, 0u);
  EXPECT_EQ(n.depth, 0);
  // A different address with equal text shows that the node holds its own copy and not the
  // caller's pointer.
  EXPECT_NE(n.nameCopy, name);
  EXPECT_EQ(Name(node), "Camera");
}

TEST_F(PropertyNodeTest, SetNameReplacesTheCopyAndFreesTheOldOne) {
  u32 node = NewNode("old");
  // Counted after the first name exists: renaming makes one block and frees one, so the number
  // must come out unchanged although the new text is longer.
  const u32 used = UsedBlocksA();
  PropertyNode::SetName(node, Text("a longer new name"));
  EXPECT_EQ(Name(node), "a longer new name");
  EXPECT_EQ(UsedBlocksA(), used);
}

TEST_F(PropertyNodeTest, RenamingANodeToItsOwnCopyKeepsTheName) {
  u32 node = NewNode("self");
  ScopedLogCapture log;
  // Source and old copy are the same block here, so the text survives only if it is read before
  // that block is freed.
  PropertyNode::SetName(node, N(node).nameCopy);
  EXPECT_EQ(Name(node), "self");
  EXPECT_FALSE(log.Contains(kAssertionTrap));
}

TEST_F(PropertyNodeTest, ACopyThatCannotBeAllocatedLeavesTheNodeWithoutAName) {
  u32 node = NewNode("kept until renamed");
  u32 page = NewPage();
  // The page and its link to the node are set up before memory runs out, so that the name copies
  // are the allocations that fail.
  PropertyPage::AddItem(page, node);
  // A name far longer than what allocator A has left.
  constexpr u32 kLongName = 12u << 20;
  u32 long_name = image_.Reserve(kLongName + 1);
  std::memset(Translate<u8>(long_name), 'n', kLongName);
  Store<u8>(long_name + kLongName, 0);
  // The size is that of the name plus its closing zero, exactly what a copy asks for. After this
  // no such copy can be made, yet the small block for another node is still available.
  std::vector<u32> taken = ExhaustAllocatorA(kLongName + 1);

  PropertyNode::SetName(node, long_name);
  EXPECT_EQ(N(node).nameCopy, 0u);
  u32 unnamed = AllocateMemory(sizeof(PropertyNode));
  ASSERT_NE(unnamed, 0u);
  PropertyNode::Construct(unnamed, long_name, 0);
  EXPECT_EQ(N(unnamed).nameCopy, 0u);
  // The large blocks go back before drawing and destroying, so those steps run with memory
  // available again.
  Release(taken);

  // Without a name the node still describes and draws itself, and goes.
  property_call::Describe(node, 6, 3, 0);
  property_call::Draw(page, 0);
  property_call::Destroy(unnamed, 1);
  property_call::Destroy(page, 1);
}

TEST_F(PropertyNodeTest, AppendedChildrenAreLinkedOneLevelDeeper) {
  u32 parent = NewNode("parent");
  // A depth set by hand shows that children take their parent's depth plus one, here 3, and not a
  // fixed 1.
  N(parent).depth = 2;
  u32 a = NewNode("a");
  u32 b = NewNode("b");
  PropertyNode::AppendChild(parent, a);
  PropertyNode::AppendChild(parent, b);
  EXPECT_EQ(N(parent).firstChild, a);
  EXPECT_EQ(N(parent).lastChild, b);
  EXPECT_EQ(I(a).prev, parent) << "the first child links back to its parent";
  EXPECT_EQ(I(a).next, b);
  EXPECT_EQ(I(b).prev, a);
  EXPECT_EQ(I(b).next, 0u);
  EXPECT_EQ(N(a).depth, 3);
  EXPECT_EQ(N(b).depth, 3);
  // Appending links the children to each other but leaves the parent's own next at 0, so the
  // parent still counts as collapsed.
  EXPECT_FALSE(PropertyNode::IsExpanded(parent));

  // 255 + 1 is 256, which the byte stores as 0. The depth is worked out at the moment of
  // appending, so a and b keep their 3.
  N(parent).depth = 255;
  u32 c = NewNode("c");
  PropertyNode::AppendChild(parent, c);
  EXPECT_EQ(N(c).depth, 0) << "the depth is a byte";
}

// A page: back item, node A with children a1 a2 a3, node B (a leaf), recorder 9.
class PropertyTreeTest : public PropertyNodeTest {
 public:
  // The children are appended before A joins the page, and everything starts collapsed: the chain
  // is back item, A, B, recorder.
  void SetUp() override {
    PropertyNodeTest::SetUp();
    page_ = NewPage();
    a_ = NewNode("A");
    for (const char* name : {"a1", "a2", "a3"}) {
      children_.push_back(NewNode(name));
      PropertyNode::AppendChild(a_, children_.back());
    }
    b_ = NewNode("B");
    PropertyPage::AddItem(page_, a_);
    PropertyPage::AddItem(page_, b_);
    tail_ = NewRecorder(9);
    PropertyPage::AddItem(page_, tail_);
    // Lists the items in the order they show with A expanded. The detached children are included,
    // so a snapshot of the links covers them too.
    all_ = {P(page_).firstItem, a_, children_[0], children_[1], children_[2], b_, tail_};
  }
  u32 page_ = 0;
  u32 a_ = 0;
  u32 b_ = 0;
  u32 tail_ = 0;
  std::vector<u32> children_;
  std::vector<u32> all_;
};

TEST_F(PropertyTreeTest, ExpandThenCollapseRestoresTheChainExactly) {
  // In this snapshot A and B are neighbours and a3's next is 0; these are the links that expanding
  // changes.
  const std::vector<u32> before = Links(all_);
  property_call::Right(a_);
  EXPECT_TRUE(PropertyNode::IsExpanded(a_));
  EXPECT_EQ(Chain(page_), (std::vector<u32>{all_[0], a_, children_[0], children_[1], children_[2], b_, tail_}));
  EXPECT_EQ(I(b_).prev, children_[2]) << "the successor links back to the last child";
  EXPECT_EQ(I(children_[0]).prev, a_);

  property_call::Left(a_);
  EXPECT_EQ(Links(all_), before);
  EXPECT_EQ(Chain(page_), (std::vector<u32>{all_[0], a_, b_, tail_}));
}

TEST_F(PropertyTreeTest, ExpandingAtTheEndOfTheListAndCollapsingAgain) {
  u32 page = NewPage("end");
  // Reassigns a_ to a new node on a second page. The fixture's A stays on page_, out of this
  // test's way.
  PropertyPage::AddItem(page, a_ = NewNode("A"));
  u32 child = NewNode("child");
  PropertyNode::AppendChild(a_, child);
  const std::vector<u32> before = Links({P(page).firstItem, a_, child});
  property_call::Right(a_);
  // With no successor the last child takes over the node's 0 and stays the end of the chain. The
  // three items are the back item, A and the child.
  EXPECT_EQ(I(child).next, 0u);
  EXPECT_EQ(Chain(page).size(), 3u);
  property_call::Left(a_);
  EXPECT_EQ(Links({P(page).firstItem, a_, child}), before);
}

TEST_F(PropertyTreeTest, LeavesAndNodesAlreadyInTheirStateAreLeftAlone) {
  const std::vector<u32> before = Links(all_);
  property_call::Right(b_);  // a leaf
  property_call::Left(b_);
  property_call::Left(a_);  // already collapsed
  EXPECT_EQ(Links(all_), before);
  property_call::Right(a_);
  const std::vector<u32> expanded = Links(all_);
  // Without its guard a second expansion would take a1 for the successor and set a3's next to a1,
  // closing the children into a ring.
  property_call::Right(a_);  // already expanded
  EXPECT_EQ(Links(all_), expanded);
}

TEST_F(PropertyTreeTest, SelectingUpFromTheFirstChildReachesItsNode) {
  property_call::Right(a_);
  // The first child is selected directly, so a single step up depends on its prev link naming the
  // parent.
  P(page_).currentItem = children_[0];
  property_call::SelectPrevious(page_);
  EXPECT_EQ(P(page_).currentItem, a_);
  // Right and left on the selected node expand and collapse it through the page.
  property_call::Left(page_);
  EXPECT_FALSE(PropertyNode::IsExpanded(a_));
  property_call::Right(page_);
  EXPECT_TRUE(PropertyNode::IsExpanded(a_));
}

TEST_F(PropertyTreeTest, CollapsingANodeCollapsesItsExpandedLastChildFirst) {
  // a3 gets children x1 x2 and is expanded inside the expanded A.
  u32 x1 = NewNode("x1");
  u32 x2 = NewNode("x2");
  PropertyNode::AppendChild(children_[2], x1);
  PropertyNode::AppendChild(children_[2], x2);
  std::vector<u32> everything = all_;
  everything.push_back(x1);
  everything.push_back(x2);
  const std::vector<u32> before = Links(everything);
  property_call::Right(a_);
  // Now x2 is the last shown line of A's subtree, so B's prev must name x2 and no longer a3.
  property_call::Right(children_[2]);
  EXPECT_EQ(Chain(page_), (std::vector<u32>{all_[0], a_, children_[0], children_[1], children_[2], x1, x2, b_, tail_}));
  EXPECT_EQ(I(b_).prev, x2);

  // Collapsing a3 first gives a3 its next link B back and ends x2 with 0. Only then can A read B
  // from a3; otherwise it would find x1 there and keep it in the chain.
  property_call::Left(a_);
  EXPECT_FALSE(PropertyNode::IsExpanded(children_[2]));
  EXPECT_EQ(Links(everything), before);
}

TEST_F(PropertyTreeTest, AMiddleChildKeepsItsExpandedStateWhileDetached) {
  u32 y = NewNode("y");
  PropertyNode::AppendChild(children_[0], y);
  property_call::Right(a_);
  property_call::Right(children_[0]);
  const std::vector<u32> shown = {all_[0], a_, children_[0], y, children_[1], children_[2], b_, tail_};
  ASSERT_EQ(Chain(page_), shown);
  // Collapsing A recurses into its last child a3 alone. The links a1 to y and y to a2 remain, so
  // one expansion of A brings back all eight lines.
  property_call::Left(a_);
  EXPECT_EQ(Chain(page_), (std::vector<u32>{all_[0], a_, b_, tail_}));
  EXPECT_TRUE(PropertyNode::IsExpanded(children_[0]));
  property_call::Right(a_);
  EXPECT_EQ(Chain(page_), shown) << "a1's children show again";
}

TEST_F(PropertyTreeTest, DestroyingAPageThatHoldsExpandedNodesDestroysEveryItemOnce) {
  // Recorders stand at every kind of place: a child of the expanded A, a
  // child of a2 expanded inside A, a child of the collapsed B, and after B.
  u32 r1 = NewRecorder(1);
  u32 r2 = NewRecorder(2);
  u32 r3 = NewRecorder(3);
  u32 r4 = NewRecorder(4);
  // Appended after a3, so recorder 1 becomes A's last child. A recorder can stand here because it
  // is laid out as a tree node.
  PropertyNode::AppendChild(a_, r1);
  PropertyNode::AppendChild(children_[1], r2);
  PropertyNode::AppendChild(children_[1], r3);
  PropertyNode::AppendChild(b_, r4);
  u32 c = NewNode("c");  // a collapsed grandchild with a child of its own
  PropertyNode::AppendChild(children_[0], c);
  u32 r5 = NewRecorder(5);
  PropertyNode::AppendChild(c, r5);
  property_call::Right(a_);
  property_call::Right(children_[1]);
  ASSERT_EQ(Chain(page_),
            (std::vector<u32>{all_[0], a_, children_[0], children_[1], r2, r3, children_[2], r1, b_, tail_}));
  ScopedLogCapture log;
  // The page's chain holds recorders 1, 2, 3 and 9. Recorder 4 goes with the collapsed B, and
  // recorder 5 with c, which the collapsed a1 destroys.
  property_call::Destroy(page_, 1);
  std::vector<std::string> destroyed = Log();
  // Sorted because the test asks that each recorder goes once, not in which order. The second
  // number in an entry is the flag, 1 for freeing the block too.
  std::sort(destroyed.begin(), destroyed.end());
  EXPECT_EQ(destroyed, (std::vector<std::string>{"destroy 1 1", "destroy 2 1", "destroy 3 1", "destroy 4 1",
                                                 "destroy 5 1", "destroy 9 1"}));
  EXPECT_FALSE(log.Contains(kAssertionTrap)) << "nothing was freed twice";
}

TEST_F(PropertyTreeTest, DestroyingATreeFreesEveryNodeAndNameCopy) {
  // Baseline before anything of this test's page: a fresh tree is counted.
  u32 used = UsedBlocksA();
  u32 page = NewPage();
  u32 root = NewNode("root");
  u32 mid = NewNode("mid");
  u32 leaf = NewNode("leaf");
  u32 other = NewNode("other");
  PropertyNode::AppendChild(root, mid);
  PropertyNode::AppendChild(mid, leaf);
  PropertyNode::AppendChild(root, other);
  PropertyPage::AddItem(page, root);
  // With root and mid both expanded, all four nodes hang in the page's chain, and each must leave
  // its children to the page while freeing its own name.
  property_call::Right(root);
  property_call::Right(mid);
  property_call::Destroy(page, 1);
  EXPECT_EQ(UsedBlocksA(), used);
}

TEST_F(PropertyNodeTest, ActionNodesCallTheirCallbacksWithTheirArguments) {
  u32 node = PropertyActionNode::Construct(AllocateMemory(sizeof(PropertyActionNode)), Text("act"), ActivateCallback(),
                                           0xC0, 0xDA);
  PropertyActionNode& a = *Translate<PropertyActionNode>(node);
  EXPECT_EQ(a.node.item.table, PropertyActionNodeClassTable());
  EXPECT_EQ(a.node.item.colour, 0u);
  EXPECT_EQ(a.alternateCallback, 0u);
  EXPECT_EQ(Name(node), "act");
  property_call::Activate(node);
  // The field is still null, so this call must add nothing to the log.
  property_call::Alternate(node, 7);  // no alternate callback yet
  a.alternateCallback = AlternateCallback();
  property_call::Alternate(node, 7);
  a.activateCallback = 0;
  property_call::Activate(node);
  // Four calls leave two entries: the first alternate and the last activate met null callbacks.
  // Context and data appear in hexadecimal.
  EXPECT_EQ(Log(), (std::vector<std::string>{"activate callback C0 DA", "alternate callback 7 C0 DA"}));

  // Left and right are the tree node's.
  u32 child = NewNode("child");
  PropertyNode::AppendChild(node, child);
  property_call::Right(node);
  EXPECT_TRUE(PropertyNode::IsExpanded(node));
  property_call::Left(node);
  EXPECT_FALSE(PropertyNode::IsExpanded(node));

  const u32 used = UsedBlocksA();
  // Flag 0 keeps the node's block, so its table can still be read below. The node is collapsed, so
  // it destroys the child itself.
  EXPECT_EQ(property_call::Destroy(node, 0), node);
  EXPECT_EQ(a.node.item.table, PropertyItemClassTable());
  EXPECT_EQ(UsedBlocksA(), used - 3) << "the child, its name and the node's name";
  // The block was left to the caller, who has to free it.
  FreeMemory(node);
}

TEST_F(PropertyNodeTest, ObjectNodesSelectTheObjectAndRebuildTheBrowser) {
  // The node stores this word and hands it on without reading through it, so no object needs to
  // exist at the address.
  u32 object = 0x82345678;
  u32 node = PropertyActionNode::ConstructForObject(AllocateMemory(sizeof(PropertyActionNode)), Text("crate"), object);
  const PropertyActionNode& a = *Translate<PropertyActionNode>(node);
  EXPECT_EQ(a.context, object);
  EXPECT_EQ(a.data, 0u);
  EXPECT_EQ(a.activateCallback, orv::addr::kSelectGroupEntry);
  EXPECT_EQ(a.alternateCallback, orv::addr::kGroupEntryCommand);

  u32 page = NewPage("objects");
  PropertyPage::AddItem(page, node);
  // Selecting the node makes the page forward both commands to it.
  P(page).currentItem = node;
  // The callbacks are the debug viewer's (its tests drive them); with no
  // viewer running they leave everything as it was.
  property_call::Activate(page);
  property_call::Alternate(page, 0);
  EXPECT_EQ(a.context, object);
  property_call::Destroy(page, 1);
}

}  // namespace
