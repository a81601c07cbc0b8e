/*
 * Exercises height-balanced trees whose links and keys lie inside elements of guest memory. The
 * fixture reserves one root word and an array of elements; a test writes a key into an element,
 * links it through the root word and reads the result back from the same memory. Shape turns a
 * tree into text for exact comparison, while CheckTree walks it and reports every broken rule as
 * text, so an empty string means a sound tree. Hand-built cases pin down rotations, refusals and
 * damaged links, and a random run compares several layouts with a std::set. The last test covers
 * the membership check for element addresses by itself.
 */
#include "port/game/core/maps/avl_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

constexpr u32 kElementSize = 64;  // room for every layout's link and key

// Elements in a small array of guest memory, a root word before them.
class TreeFixture : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    root_ = image_.Reserve(4, 4);
    elements_ = image_.Reserve(kElementSize * kCapacity, 16);
  }

  static constexpr u32 kCapacity = 512;

  // The index is not checked, so it must stay below kCapacity. With 64-byte elements, Element(2)
  // is elements_ + 128.
  u32 Element(u32 index) const { return elements_ + index * kElementSize; }
  // Covers the whole array, not just the linked elements, so an element that was never linked
  // still counts as a valid address.
  TreeNodeRange Range() const { return {elements_, kCapacity, kElementSize}; }
  u32 Root() const { return Load<u32>(root_); }

  ImageBuilder image_;
  u32 root_ = 0;
  u32 elements_ = 0;
};

// The tree as text: key(left,right) in hexadecimal, "-" for a missing child.
std::string Shape(const IntrusiveTree& tree, u32 node) {
  // The recursion has no guard against cycles, so call this on sound trees. Keys 10, 5 and 20 give
  // "a(5,14)", since keys print in hexadecimal.
  if (node == 0) {
    return "-";
  }
  const TreeLink& link = tree.Link(node);
  std::string key = fmt::format("{:x}", tree.Key(node));
  // A leaf prints as its bare key; "-" shows up just where one child is missing, as in "1(-,3)".
  if (link.left == 0 && link.right == 0) {
    return key;
  }
  return key + "(" + Shape(tree, link.left) + "," + Shape(tree, link.right) + ")";
}

// Checks order, parent links, stored heights and balance; answers the
// subtree's height and appends its keys in order.
s32 CheckSubtree(const IntrusiveTree& tree, u32 node, u32 parent, std::vector<u32>& keys, std::string& fault) {
  // A missing child has height -1, so that a leaf comes out as max(-1, -1) + 1 = 0 and an element
  // with a single leaf child as 1.
  if (node == 0) {
    return -1;
  }
  const TreeLink& link = tree.Link(node);
  if (link.parent != parent) {
    fault += fmt::format("element {:x} names parent {:x}, not {:x}; ", tree.Key(node), link.parent.value(), parent);
  }
  s32 left = CheckSubtree(tree, link.left, node, keys, fault);
  // Adding the key between the two descents is what puts the list in tree order, which CheckTree
  // relies on when it compares neighbours.
  keys.push_back(tree.Key(node));
  s32 right = CheckSubtree(tree, link.right, node, keys, fault);
  s32 height = std::max(left, right) + 1;
  if (link.height != height) {
    fault += fmt::format("element {:x} stores height {}, has {}; ", tree.Key(node), link.height.value(), height);
  }
  // A difference of one is allowed: a single leaf child gives 0 against -1. A chain of three gives
  // 1 against -1 at its top and is reported.
  if (left - right > 1 || right - left > 1) {
    fault += fmt::format("element {:x} is out of balance ({} against {}); ", tree.Key(node), left, right);
  }
  return height;
}

// The root is checked against parent 0, so a root that still names a parent is a fault. Faults
// from all elements are gathered in one string, and keys_out is filled even when there are some.
std::string CheckTree(const IntrusiveTree& tree, u32 root, std::vector<u32>* keys_out = nullptr) {
  std::vector<u32> keys;
  std::string fault;
  CheckSubtree(tree, root, 0, keys, fault);
  for (size_t i = 1; i < keys.size(); ++i) {
    // The comparison is unsigned and strict: 0x80000000 must follow 0x7FFFFFFF, and two equal
    // neighbours are a fault because a key may be linked once.
    if (keys[i - 1] >= keys[i]) {
      fault += fmt::format("keys {:x} and {:x} are out of order; ", keys[i - 1], keys[i]);
    }
  }
  if (keys_out) {
    *keys_out = keys;
  }
  return fault;
}

class StateVariableTreeTest : public TreeFixture {
 protected:
  // The view is given a layout and a range but no root, so each operation on it needs the root
  // word or a starting element passed in.
  IntrusiveTree Tree() const { return IntrusiveTree(StateVariableTree::kLayout, Range()); }

  // Links elements with the given keys in order; answers the results.
  std::vector<s32> LinkKeys(const std::vector<u32>& keys) {
    // Each key uses up an element, even when its insertion is refused, so the results line up with
    // the keys and a later call goes on with the next free element.
    std::vector<s32> results;
    for (u32 key : keys) {
      u32 e = Element(next_++);
      Store<u32>(e, key);
      results.push_back(StateVariableTree::Insert(root_, e, Range()));
    }
    return results;
  }
  // Searches the used elements in memory rather than the tree, so it works without relying on the
  // links under test. It answers the first match, or 0 if there is none.
  u32 ElementWithKey(u32 key) const {
    for (u32 i = 0; i < next_; ++i) {
      if (Load<u32>(Element(i)) == key) {
        return Element(i);
      }
    }
    return 0;
  }

  u32 next_ = 0;
};

TEST_F(StateVariableTreeTest, LinkingOrdersAndBalancesAsTheAlgorithmSays) {
  struct Row {
    const char* what;
    std::vector<u32> keys;
    const char* shape;
    s32 root_height;
  };
  // In the last row 1, 2, 3 become 2(1,3); adding 4 and 5 turns the right side into 4(3,5); 6
  // makes the root too heavy and lifts 4 to the top; 7 then rotates 5, 6, 7 into 6(5,7).
  const Row rows[] = {
      {"an empty tree takes the element as its root", {5}, "5", 0},
      {"ascending keys rotate left once", {1, 2, 3}, "2(1,3)", 1},
      {"descending keys rotate right once", {3, 2, 1}, "2(1,3)", 1},
      {"left then right child rotates left-right", {3, 1, 2}, "2(1,3)", 1},
      {"right then left child rotates right-left", {1, 3, 2}, "2(1,3)", 1},
      {"keys from 0x80000000 on sort after 0x7FFFFFFF", {0x7FFFFFFF, 0x80000000}, "7fffffff(-,80000000)", 1},
      {"seven ascending keys make a perfect tree", {1, 2, 3, 4, 5, 6, 7}, "4(2(1,3),6(5,7))", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Emptying the root word and restarting at element 0 reuses the previous row's elements with
    // their old link words still in place, so insertion has to reset them.
    Store<u32>(root_, 0);
    next_ = 0;
    for (s32 result : LinkKeys(row.keys)) {
      EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(Shape(Tree(), Root()), row.shape);
    EXPECT_EQ(Tree().Link(Root()).height, row.root_height);
    EXPECT_EQ(CheckTree(Tree(), Root()), "");
  }
}

TEST_F(StateVariableTreeTest, AnExistingKeyIsRefusedAndTheRejectedLinkIsCleared) {
  LinkKeys({10, 5, 20});
  u32 rejected = Element(next_);
  Store<u32>(rejected, 5);
  Store<u32>(rejected + 12, 0xDEADBEEF);  // stale link words
  Store<u32>(rejected + 24, 0xDEADBEEF);
  EXPECT_EQ(StateVariableTree::Insert(root_, rejected, Range()), 0);
  EXPECT_EQ(Shape(Tree(), Root()), "a(5,14)");
  // The link takes four words, from +12 up to +24. A refused element must not keep stale values
  // there, or it could look linked later.
  for (u32 offset = 12; offset < 28; offset += 4) {
    EXPECT_EQ(Load<u32>(rejected + offset), 0u) << "link word at +" << offset;
  }
}

TEST_F(StateVariableTreeTest, RemovalKeepsOrderAndBalance) {
  struct Row {
    const char* what;
    std::vector<u32> keys;
    u32 remove;
    const char* shape;
  };
  // In the last row the tree is 8(4(2,6(5,-)),12(-,14)). Removing 8 brings up 6, the largest key
  // on the left, and 5 moves into the place 6 had under 4. In the third row, losing 1 leaves 2
  // with heights -1 against 1, so 3 rotates up.
  const Row rows[] = {
      {"a left child without right child takes the place", {2, 1, 3}, 2, "1(-,3)"},
      {"the rightmost element of the left subtree takes the place", {5, 3, 8, 1, 4}, 5, "4(3(1,-),8)"},
      {"a removed leaf can leave a rotation behind", {2, 1, 3, 4}, 1, "3(2,4)"},
      {"a heavy side whose child is balanced rotates once", {2, 1, 4, 3, 5}, 1, "4(2(-,3),5)"},
      {"an element with one child is replaced by it", {2, 1, 3, 4}, 3, "2(1,4)"},
      {"the predecessor's left child moves up", {8, 4, 12, 2, 6, 14, 5}, 8, "6(4(2,5),c(-,e))"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Store<u32>(root_, 0);
    next_ = 0;
    LinkKeys(row.keys);
    // The address is kept because the removed element's link words are checked after it has left
    // the tree.
    u32 e = ElementWithKey(row.remove);
    EXPECT_EQ(StateVariableTree::Remove(root_, e, Range()), 1);
    EXPECT_EQ(Shape(Tree(), Root()), row.shape);
    EXPECT_EQ(CheckTree(Tree(), Root()), "");
    for (u32 offset = 12; offset < 28; offset += 4) {
      EXPECT_EQ(Load<u32>(e + offset), 0u) << "link word at +" << offset << " of the removed element";
    }
  }
}

TEST_F(StateVariableTreeTest, RemovingWhatIsNotLinkedChangesNothing) {
  LinkKeys({7});
  u32 only = Element(0);
  EXPECT_EQ(StateVariableTree::Remove(root_, 0, Range()), 0);
  u32 stranger = Element(1);  // never linked: no parent and not the root
  EXPECT_EQ(StateVariableTree::Remove(root_, stranger, Range()), 0);
  EXPECT_EQ(Root(), only);
  EXPECT_EQ(StateVariableTree::Remove(root_, only, Range()), 1);
  EXPECT_EQ(Root(), 0u);
  // Once removed, the former root has no parent and is no longer in the root word, so a second
  // removal is refused just like that of the stranger.
  EXPECT_EQ(StateVariableTree::Remove(root_, only, Range()), 0);
}

TEST_F(StateVariableTreeTest, RebalancingFromNoElementDoesNothing) {
  LinkKeys({1, 2});
  // The shape is copied as text beforehand, so the comparison holds even if the call were to
  // rearrange the elements.
  std::string before = Shape(Tree(), Root());
  StateVariableTree::Rebalance(root_, 0, Range());
  EXPECT_EQ(Shape(Tree(), Root()), before);
}

TEST_F(StateVariableTreeTest, LinkNodeIsReachedThroughItsGuestAddress) {
  u32 a = Element(0);
  u32 b = Element(1);
  Store<u32>(a, 0x1234);
  Store<u32>(b, 0x1234);
  // The guest entry takes just the root word and the element, with no range. Both elements hold
  // the same key, so the second call answers 0 and the first stays root.
  EXPECT_EQ(GuestCall<u32>(0x8212D430, root_, a), 1u);
  EXPECT_EQ(GuestCall<u32>(0x8212D430, root_, b), 0u);
  EXPECT_EQ(Root(), a);
}

TEST_F(StateVariableTreeTest, FindAnswersTheElementOrZero) {
  LinkKeys({40, 10, 70, 0xFFFFFFFF});
  EXPECT_EQ(StateVariableTree::Find(root_, 70, Range()), ElementWithKey(70));
  // The largest key is an ordinary key, not an end marker. Key 11 below is missing: the descent
  // goes from 40 to 10 and ends at its empty right link.
  EXPECT_EQ(StateVariableTree::Find(root_, 0xFFFFFFFF, Range()), ElementWithKey(0xFFFFFFFF));
  EXPECT_EQ(StateVariableTree::Find(root_, 11, Range()), 0u);
}

TEST_F(StateVariableTreeTest, OrderedInsertionUsesTheCallersOrder) {
  // Order by the word at +4, descending; the u32 key at +0 plays no part.
  auto less = [](u32 a, u32 b) { return Load<u32>(a + 4) > Load<u32>(b + 4); };
  IntrusiveTree tree = Tree();
  const u32 ranks[] = {3, 1, 2, 2};
  std::vector<s32> results;
  for (u32 i = 0; i < 4; ++i) {
    // These ascending keys would make Element(1) the root if they decided the order. Ranks 3, 1, 2
    // instead need a double rotation that lifts Element(2), and the second rank 2 is below neither
    // side, so it is refused as equal.
    Store<u32>(Element(i), 100 + i);
    Store<u32>(Element(i) + 4, ranks[i]);
    results.push_back(tree.InsertOrdered(root_, Element(i), less));
  }
  EXPECT_EQ(results, (std::vector<s32>{1, 1, 1, 0}));
  EXPECT_EQ(Root(), Element(2));  // rank 2 between 3 (left) and 1 (right)
  EXPECT_EQ(tree.Link(Root()).left, Element(0));
  EXPECT_EQ(tree.Link(Root()).right, Element(1));
}

TEST_F(StateVariableTreeTest, BrokenLinksRaiseTheAssertionAndAreNotFollowed) {
  struct Row {
    const char* what;
    u32 bad_link;  // stored into the root element's right link
  };
  LinkKeys({20, 10, 30});
  const u32 outside = elements_ + kCapacity * kElementSize + 0x100;
  const Row rows[] = {
      {"a link past the element array", outside},
      {"a link into the middle of an element", Element(1) + 4},
  };
  u32 root_element = Root();
  u32 saved_right = Tree().Link(root_element).right;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Store<u32>(outside + 0x10, 0x5A5A5A5A);  // where a stray write would land
    // Key 40 is above the root's 20, so both the insertion and the lookup must meet this link. The
    // second bad address lies inside the array but 4 bytes into an element, so a bounds check by
    // itself would not catch it.
    Tree().Link(root_element).right = row.bad_link;
    // A fresh capture for each row keeps the first row's message from satisfying the second row's
    // check.
    ScopedLogCapture capture;
    Store<u32>(Element(9), 40);
    EXPECT_EQ(StateVariableTree::Insert(root_, Element(9), Range()), 0);
    EXPECT_EQ(StateVariableTree::Find(root_, 40, Range()), 0u);
    EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)"));
    EXPECT_EQ(Load<u32>(outside + 0x10), 0x5A5A5A5Au);
  }
  // The good link goes back before the check, because CheckTree follows links as they stand. A
  // sound result then shows that the refused insertions left the rest untouched.
  Tree().Link(root_element).right = saved_right;
  EXPECT_EQ(CheckTree(Tree(), Root()), "");
}

TEST_F(StateVariableTreeTest, ACycleOfLinksEndsTheDescent) {
  LinkKeys({20, 10});
  u32 left = Tree().Link(Root()).left;
  Tree().Link(left).right = Root();  // 15 would descend 20 -> 10 -> 20 -> ...
  ScopedLogCapture capture;
  // The lookup has to stop by itself, answer 0 and log the trap; without a limit on the descent
  // this test would hang.
  EXPECT_EQ(StateVariableTree::Find(root_, 15, Range()), 0u);
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)"));
}

TEST_F(TreeFixture, ScriptModuleLinkingUsesTheFixedRootWord) {
  u32 a = Element(0);
  u32 b = Element(1);
  Store<u32>(a + 16, 0x99);
  Store<u32>(b + 16, 0x11);
  EXPECT_EQ(ScriptModuleTree::LinkNode(a), 1u);
  EXPECT_EQ(ScriptModuleTree::LinkNode(b), 1u);
  EXPECT_EQ(Load<u32>(ScriptModuleTree::kRootSlot), a);
  EXPECT_EQ(Load<u32>(a + 4), b);  // the lower hash on the left link, right after the height
  EXPECT_EQ(Load<u32>(b + 12), a);
}

TEST_F(TreeFixture, ScriptModuleRecordsLinkFindAndLeaveThroughTheFixedRoot) {
  // The first three keys force a double rotation that makes 0x20 the root; 0x80000000 then has to
  // go to the right, which a signed comparison would get wrong.
  const u32 keys[] = {0x30, 0x10, 0x20, 0x80000000};
  for (u32 i = 0; i < 4; ++i) {
    u32 record = Element(i);
    Store<u32>(record + 16, keys[i]);
    // File contents in the link words: insertion clears them.
    Store<u32>(record + 4, 0xCDCDCDCD);
    Store<u32>(record + 12, 0xCDCDCDCD);
    EXPECT_EQ(ScriptModuleTree::Insert(record), 1u);
  }
  Store<u32>(Element(4) + 16, 0x20);
  EXPECT_EQ(ScriptModuleTree::Insert(Element(4)), 0u) << "a second record with a present key";
  EXPECT_EQ(ScriptModuleTree::Find(0x20), Element(2));
  EXPECT_EQ(ScriptModuleTree::Find(0x80000000), Element(3));
  EXPECT_EQ(ScriptModuleTree::Find(0x21), 0u);
  const IntrusiveTree tree(ScriptModuleTree::kLayout, Range());
  EXPECT_EQ(CheckTree(tree, Load<u32>(ScriptModuleTree::kRootSlot)), "");
  // Removing in insertion order takes a leaf first and later the root, and the fixed root word
  // must end at 0.
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(ScriptModuleTree::Remove(Element(i)), 1u);
  }
  EXPECT_EQ(Load<u32>(ScriptModuleTree::kRootSlot), 0u);
  EXPECT_EQ(ScriptModuleTree::Find(0x10), 0u) << "an empty tree finds nothing";
}

TEST_F(TreeFixture, ARecordWhoseLinksLieOffTheirWordIsNeitherLinkedNorFollowed) {
  // Records of a loaded file can lie anywhere; the link record is read as
  // words, so one off its word is a broken element.
  u32 a = Element(0);
  Store<u32>(a + 16, 0x30);
  ASSERT_EQ(ScriptModuleTree::Insert(a), 1u);
  const u32 odd = Element(2) + 1;
  // The key is written at the odd address too, so a lookup that did follow the link would find
  // 0x40 and fail the test.
  Store<u32>(odd + 16, 0x40);
  ScopedLogCapture capture;
  EXPECT_EQ(ScriptModuleTree::Insert(odd), 0u);
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)"));
  EXPECT_EQ(ScriptModuleTree::Find(0x40), 0u);
  const IntrusiveTree tree(ScriptModuleTree::kLayout);
  tree.Link(a).right = odd;  // a link to it, as a damaged tree would hold
  EXPECT_EQ(ScriptModuleTree::Find(0x40), 0u) << "not followed";
  // The planted link must be cut before the removal, which otherwise would meet the broken element
  // again.
  tree.Link(a).right = 0;
  EXPECT_EQ(ScriptModuleTree::Remove(a), 1u);
}

TEST_F(TreeFixture, LinkFirstTreesShareRotationsRebalancingAndRemoval) {
  // 3, 1, 2 linked by hand as a left-leaning chain; the double rotation at
  // the root word makes 2 the root.
  const u32 a = Element(0), b = Element(1), c = Element(2);
  const IntrusiveTree tree(LinkFirstTree::kLayout, Range());
  Store<u32>(a + 16, 3);
  Store<u32>(b + 16, 1);
  Store<u32>(c + 16, 2);
  Store<u32>(root_, a);
  // The chain is 3(1(-,2),-) with heights 2, 1 and 0. Links and heights are set by hand so that
  // the rotation is tested apart from insertion.
  tree.Link(a).left = b;
  tree.Link(a).height = 2;
  tree.Link(b).parent = a;
  tree.Link(b).right = c;
  tree.Link(b).height = 1;
  tree.Link(c).parent = b;
  // The call gets the address of the root word, not of an element, since it has to replace the
  // word that points to the subtree. It answers the new top, leaving 2(1,3).
  EXPECT_EQ(TreeRotateLeftRight(root_), c);
  EXPECT_EQ(Root(), c);
  EXPECT_EQ(tree.Link(c).left, b);
  EXPECT_EQ(tree.Link(c).right, a);
  EXPECT_EQ(tree.Link(c).height, 1);

  TreeRebalanceAfterErase(root_, 0);  // nothing to do
  EXPECT_EQ(Root(), c);
  EXPECT_EQ(RbTree::Remove(root_, c), 1);
  EXPECT_EQ(RbTree::Remove(root_, c), 0) << "no longer linked";
  TreeRebalanceAfterErase(root_, Root());
  std::vector<u32> keys;
  // The tree is read here through another tree's layout, which works because both keep the links
  // and the key at the same places.
  EXPECT_EQ(CheckTree(IntrusiveTree(ScriptModuleTree::kLayout, Range()), Root(), &keys), "");
  EXPECT_EQ(keys, (std::vector<u32>{1, 3}));
}

TEST_F(TreeFixture, VertexShaderKeysOrderBySevenWordsAndEqualKeysAreOneEntry) {
  // Writes the words one after another from +0, so seven words fill the key and +28 is the first
  // word behind it.
  auto entry = [&](u32 index, std::initializer_list<u32> words) {
    u32 e = Element(index);
    u32 offset = 0;
    for (u32 w : words) {
      Store<u32>(e + offset, w);
      offset += 4;
    }
    return e;
  };
  u32 low = entry(0, {1, 2, 3, 4, 5, 6, 7});
  u32 high_last = entry(1, {1, 2, 3, 4, 5, 6, 0x80000000});
  u32 same_as_low = entry(2, {1, 2, 3, 4, 5, 6, 7});
  Store<u32>(same_as_low + 28, 0xFFFF);  // the word after the key takes no part
  u32 high_first = entry(3, {2, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(VertexShaderTree::KeyLess(low, high_last), 1u);
  EXPECT_EQ(VertexShaderTree::KeyLess(high_last, low), 0u);
  EXPECT_EQ(VertexShaderTree::KeyLess(low, same_as_low), 0u);
  EXPECT_EQ(VertexShaderTree::KeyLess(same_as_low, low), 0u);
  // The first differing word decides: 1 is below 2, although high_last has larger words after it.
  EXPECT_EQ(VertexShaderTree::KeyLess(high_last, high_first), 1u);
  EXPECT_EQ(VertexShaderTree::Insert(root_, low), 1);
  EXPECT_EQ(VertexShaderTree::Insert(root_, high_first), 1);
  EXPECT_EQ(VertexShaderTree::Insert(root_, high_last), 1);
  EXPECT_EQ(VertexShaderTree::Insert(root_, same_as_low), 0);
  EXPECT_EQ(Root(), high_last) << "the middle key roots the three entries";
  // ShaderTree works on the same links but takes the first word as its key, which is why the
  // lookup for 2 finds high_first. Low and high_last share first word 1, so the removal goes by
  // element, not by key.
  EXPECT_EQ(ShaderTree::Remove(root_, high_last, Range()), 1);
  EXPECT_EQ(ShaderTree::Find(root_, 2, Range()), high_first) << "removal kept the others linked";
}

// The same random sequence on every layout: one algorithm, every link place.
template <typename Tree>
class EveryLayoutTest : public TreeFixture {};

using Layouts = ::testing::Types<StateVariableTree, ScriptModuleTree, GlobalValueTree, BlockHeapAddressTree, LinkedTree,
                                 UiLayoutTree, ShaderTree>;
// The test below is built once for each listed type. Its fixture is a template, so inherited
// members have to be reached through this->.
TYPED_TEST_SUITE(EveryLayoutTest, Layouts);

TYPED_TEST(EveryLayoutTest, RandomLinkingAndRemovalMatchesAnOrderedSet) {
  using Tree = TypeParam;
  const IntrusiveTree tree(Tree::kLayout, this->Range());
  for (u32 seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    // Each seed starts with an empty tree and an empty model, while the elements keep the link
    // words of the previous seed.
    Store<u32>(this->root_, 0);
    std::mt19937 rng(seed);
    std::set<u32> model;
    std::vector<u32> key_of(this->kCapacity, 0);
    std::vector<bool> linked(this->kCapacity, false);
    for (int step = 0; step < 3000; ++step) {
      u32 index = rng() % this->kCapacity;
      u32 e = this->Element(index);
      if (!linked[index]) {
        // Few distinct keys, so duplicates happen; high keys test unsigned order.
        u32 key = (rng() % 700) * 0x00700001u;
        // The product wraps at 32 bits: a draw of 293 already sets the top bit, and 586 wraps
        // round to 0x0060024A. The factor is odd, so the 700 draws still give 700 different keys.
        Store<u32>(e + Tree::kLayout.keyOffset, key);
        s32 result = tree.Insert(this->root_, e);
        bool fresh = model.insert(key).second;
        ASSERT_EQ(result, fresh ? 1 : 0) << "step " << step << " key " << key;
        // A refused element stays unlinked, so a later draw can try it again with a new key. Its
        // key_of entry is read just when it is linked.
        linked[index] = fresh;
        key_of[index] = key;
      } else {
        ASSERT_EQ(tree.Remove(this->root_, e), 1) << "step " << step;
        model.erase(key_of[index]);
        linked[index] = false;
      }
      std::vector<u32> keys;
      // The whole tree is checked after each step, and an assertion ends the test at the first
      // mismatch, since tree and model would have drifted apart from there on.
      ASSERT_EQ(CheckTree(tree, this->Root(), &keys), "") << "step " << step;
      ASSERT_EQ(keys, std::vector<u32>(model.begin(), model.end())) << "step " << step;
    }
  }
}

}  // namespace

namespace {

// The element test without a division answers what the plain remainder
// test answers, for strides of every shape: odd, a power of two, both.
TEST(TreeNodeRangeTest, AnElementIsAWholeNumberOfStridesInsideTheArray) {
  struct Case {
    const char* name;
    u32 begin, count, stride;
  };
  const Case cases[] = {
      {"the block heap's descriptors", 0x40001000, 2048, 56},
      {"a power of two", 0x40000000, 512, 64},
      {"an odd stride", 0x40000003, 1000, 13},
      {"one element", 0x40000000, 1, 28},
      {"an array ending at the top of the space", 0xFFFFFF00, 8, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TreeNodeRange range(c.begin, c.count, c.stride);
    std::mt19937 rng(c.stride);
    for (u32 i = 0; i < 20000; ++i) {
      // Near the array mostly, anywhere sometimes.
      const u32 offset =
          i % 4 == 0 ? static_cast<u32>(rng()) : static_cast<u32>(rng() % (u64{c.count} * c.stride + 64));
      // The sum may wrap. In the last case offset 224 gives 0xFFFFFFE0, the last element, while
      // offset 256 wraps to address 0 and must be refused.
      const u32 element = c.begin + offset;
      // The expected answer works on the offset, not the address, so an array starting at an odd
      // address is judged correctly. The 64-bit product keeps the array's size from overflowing.
      const bool plain = u64{offset} < u64{c.count} * c.stride && offset % c.stride == 0;
      ASSERT_EQ(range.Contains(element), plain) << "offset " << offset;
    }
  }
  // A range built without arguments has no array to compare with, yet it still refuses 0, the
  // value that stands for a missing link.
  EXPECT_TRUE(TreeNodeRange().Contains(4));
  EXPECT_FALSE(TreeNodeRange().Contains(0));
}

}  // namespace
