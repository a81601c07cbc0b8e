/*
 * Tests global values through their public calls and the tree beneath them through its raw nodes.
 * The fixture reads nodes straight from guest memory, and its Check walks the whole tree to
 * compare order, parents, heights and balance, so a test that calls Keys also verifies the
 * structure. Counts of used heap blocks show whether nodes and strings are given back. The
 * randomised tests use fixed seeds, which makes a failing run repeatable.
 */
#include "port/game/script/vm/global_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/vm/vm_test_support.h"

namespace {

using orv::testing::ScopedLogCapture;

class GlobalValueTest : public VmTest {
 public:
  u32 Root() { return Load<u32>(GlobalValueTree::RootSlot()); }
  GlobalValueNode& N(u32 node) { return *Translate<GlobalValueNode>(node); }
  // The value lies 24 bytes into its node, so stepping back from its address finds the node that
  // Acquire does not hand out.
  u32 NodeOf(const ScriptValue* value) { return value->address() - offsetof(GlobalValueNode, value); }

  // Checks order, parent links, exact heights and balance; answers the height.
  s32 Check(u32 node, u32 parent, u32 lo, u32 hi, std::vector<u32>* keys) {
    // An empty subtree counts as -1, which gives a leaf height 0.
    if (node == 0) {
      return -1;
    }
    GlobalValueNode& n = N(node);
    EXPECT_EQ(n.link.parent, parent) << "node " << n.key;
    EXPECT_GE(n.key.value(), lo);
    EXPECT_LE(n.key.value(), hi);
    // Each side narrows the range its keys may lie in, so a key misplaced deep in the tree is
    // caught as well as one on the wrong side of its parent. For key 0 the upper bound stays 0,
    // since 0 - 1 would wrap to 0xFFFFFFFF and allow everything.
    s32 left = Check(n.link.left, node, lo, n.key == 0 ? 0 : n.key - 1, keys);
    keys->push_back(n.key);
    s32 right = Check(n.link.right, node, n.key + 1, hi, keys);
    EXPECT_LE(std::abs(left - right), 1) << "node " << n.key;
    s32 height = std::max(left, right) + 1;
    EXPECT_EQ(n.link.height, height) << "node " << n.key;
    return height;
  }
  std::vector<u32> Keys() {
    std::vector<u32> keys;
    Check(Root(), 0, 0, 0xFFFFFFFF, &keys);
    return keys;
  }
  // A node linked without Acquire, holding an integer.
  u32 Insert(u32 key) {
    u32 node = GlobalValueTree::AllocateNode();
    N(node) = GlobalValueNode{};
    N(node).key = key;
    N(node).referenceCount = 1;
    N(node).value.type = ScriptType::Int;
    EXPECT_EQ(GlobalValueTree::Insert(node), 1);
    return node;
  }
};

TEST_F(GlobalValueTest, GettingAnAbsentNameYieldsNilAndCreatesNothing) {
  ScriptValue* out = Value(0xDEAD, 77);  // overwritten without release
  GlobalValue::Get(out, 0x1234);
  EXPECT_EQ(out->type, ScriptType::Nil);
  EXPECT_EQ(out->payload, 0u);
  EXPECT_EQ(Root(), 0u);
  ScriptValue* kept = Value(5, ScriptType::Int);
  EXPECT_EQ(GlobalValue::TryGet(0x1234, kept), 0);
  EXPECT_EQ(kept->payload, 5u);
}

TEST_F(GlobalValueTest, AcquireCreatesAnIntegerZeroAndCountsItsHolders) {
  ScriptValue* v = GlobalValue::Acquire(0x42);
  EXPECT_EQ(v->type, ScriptType::Int);
  EXPECT_EQ(v->payload, 0u);
  GlobalValueNode& n = N(NodeOf(v));
  EXPECT_EQ(n.referenceCount, 1);
  EXPECT_EQ(n.key, 0x42u);
  EXPECT_EQ(GlobalValue::Acquire(0x42), v);
  EXPECT_EQ(n.referenceCount, 2);
  // Both holders share one node and one block. The first release must leave the node findable, and
  // only the second returns the block.
  u32 before = UsedBlocks();
  GlobalValue::ReleaseByName(0x42);
  EXPECT_EQ(GlobalValueTree::Find(0x42), NodeOf(v));
  GlobalValue::ReleaseByName(0x42);
  EXPECT_EQ(GlobalValueTree::Find(0x42), 0u);
  EXPECT_EQ(UsedBlocks(), before - 1);
  GlobalValue::ReleaseByName(0x42);  // absent: nothing happens
  EXPECT_EQ(UsedBlocks(), before - 1);
}

TEST_F(GlobalValueTest, GetAndTryGetHandOutCountedCopies) {
  // The string starts with the test's own reference. The node, out and other add one each, so the
  // count goes 2, 3, 4.
  ScriptValue* v = GlobalValue::Acquire(0x77);
  ScriptValue* s = String("published");
  v->Assign(s);
  EXPECT_EQ(CountOf(s), 2);
  ScriptValue* out = Value();
  GlobalValue::Get(out, 0x77);
  EXPECT_EQ(out->payload, s->payload);
  EXPECT_EQ(CountOf(s), 3);
  ScriptValue* other = Value(7, ScriptType::Int);
  EXPECT_EQ(GlobalValue::TryGet(0x77, other), 1);
  EXPECT_EQ(CountOf(s), 4);
  // Into the node's own value: nothing changes.
  EXPECT_EQ(GlobalValue::TryGet(0x77, v), 1);
  EXPECT_EQ(CountOf(s), 4);
}

// The values are stored under identifiers from NameId and read back by guest text, so they are
// found only when both ways arrive at the same identifier.
TEST_F(GlobalValueTest, GetByNameHashesTheNameWithTheNameSeed) {
  u32 empty_id = NameId("");
  *GlobalValue::Acquire(empty_id) = ScriptValue{9, ScriptType::Int};
  *GlobalValue::Acquire(NameId("score")) = ScriptValue{123, ScriptType::Int};
  ScriptValue* out = Value();
  GlobalValue::GetByName(out, Text("score"));
  EXPECT_EQ(out->payload, 123u);
  GlobalValue::GetByName(out, Text(""));
  EXPECT_EQ(out->payload, 9u);
}

TEST_F(GlobalValueTest, APermanentNodeIsNeverRemoved) {
  ScriptValue* v = GlobalValue::Acquire(0x99);
  GlobalValueNode& n = N(NodeOf(v));
  // Set by hand, because Acquire creates nodes with a count of 1. Neither the further Acquire nor
  // the five releases may move the count from -1.
  n.referenceCount = kPermanentGlobalValue;
  GlobalValue::Acquire(0x99);
  for (int i = 0; i < 5; ++i) {
    GlobalValue::ReleaseByName(0x99);
  }
  EXPECT_EQ(n.referenceCount, kPermanentGlobalValue);
  EXPECT_EQ(GlobalValueTree::Find(0x99), NodeOf(v));
}

TEST_F(GlobalValueTest, FreeingANodeReleasesItsText) {
  ScriptValue* s = String("held by a global");
  ScriptValue* v = GlobalValue::Acquire(0x5);
  v->Assign(s);
  // One reference is the test's and one the node's. Freeing the node drops only its own, so the
  // string outlives it and its count can still be read.
  EXPECT_EQ(CountOf(s), 2);
  GlobalValue::ReleaseByName(0x5);
  EXPECT_EQ(CountOf(s), 1);
}

// As signed numbers 0x80000000 and 0xFFFFFFFF would come before 1; the expected order puts them
// after it.
TEST_F(GlobalValueTest, IdentifiersOrderUnsigned) {
  Insert(0xFFFFFFFF);
  Insert(0x00000001);
  Insert(0x80000000);
  EXPECT_EQ(Keys(), (std::vector<u32>{1, 0x80000000, 0xFFFFFFFF}));
  u32 dup = GlobalValueTree::AllocateNode();
  N(dup) = GlobalValueNode{};
  N(dup).key = 1;
  // A key already in the tree is refused with 0, and the first node keeps its place.
  EXPECT_EQ(GlobalValueTree::Insert(dup), 0);
}

TEST_F(GlobalValueTest, AscendingInsertionsStayLogarithmic) {
  for (u32 key = 1; key <= 1023; ++key) {
    Insert(key);
  }
  // 1023 is 2^10 - 1, exactly enough keys for ten full levels. With leaves at height 0 the root
  // stands at 9, the least height possible, although ascending keys would make an unbalanced tree
  // a chain.
  EXPECT_EQ(N(Root()).link.height, 9);
  EXPECT_EQ(Keys().size(), 1023u);
}

TEST_F(GlobalValueTest, RemovalsKeepAValidTreeWithCorrectParents) {
  // The keys are listed level by level, so inserting them needs no rotation and gives the intended
  // shape. The predecessor of 2 in the second case is its left child 1, while that of 8 in the
  // third is 7, reached through 4 and 6.
  struct Case {
    const char* name;
    std::vector<u32> keys;
    u32 remove;
  } cases[] = {
      {"root of three", {2, 1, 3}, 2},
      {"two children, predecessor is the left child", {4, 2, 6, 1, 3, 5, 7}, 2},
      {"predecessor deeper", {8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7}, 8},
      {"leaf", {2, 1, 3}, 3},
  };
  for (const Case& c : cases) {
    // Clearing the root word abandons the nodes of the case before without freeing them, so every
    // case starts from an empty tree.
    Store<u32>(GlobalValueTree::RootSlot(), 0);
    std::vector<u32> nodes;
    for (u32 key : c.keys) {
      nodes.push_back(Insert(key));
    }
    u32 victim = GlobalValueTree::Find(c.remove);
    ASSERT_NE(victim, 0u) << c.name;
    EXPECT_EQ(GlobalValueTree::Remove(victim), 1) << c.name;
    // Remove only unlinks the node and does not free it, so its links can still be read here.
    EXPECT_EQ(N(victim).link.parent, 0u);
    EXPECT_EQ(N(victim).link.left, 0u);
    EXPECT_EQ(GlobalValueTree::Remove(victim), 0) << c.name;  // no longer in the tree
    std::set<u32> expected(c.keys.begin(), c.keys.end());
    expected.erase(c.remove);
    EXPECT_EQ(Keys(), std::vector<u32>(expected.begin(), expected.end())) << c.name;
  }
}

TEST_F(GlobalValueTest, RandomAcquiresAndReleasesMatchAModelAndLeakNothing) {
  u32 before = UsedBlocks();
  std::mt19937 rng(77);
  std::map<u32, s32> model;
  for (int step = 0; step < 4000; ++step) {
    // With only 300 keys in 4000 steps, repeated holders and releases of absent names both come up
    // often. The multiplier is odd, so the keys stay distinct even where the product wraps: 255
    // gives 0xFFFFFFFF and 256 gives 0x01010100.
    u32 key = (rng() % 300) * 0x01010101u;
    if (rng() % 2 == 0) {
      GlobalValue::Acquire(key);
      ++model[key];
    } else {
      GlobalValue::ReleaseByName(key);
      auto it = model.find(key);
      // The model mirrors ReleaseByName: an absent key changes nothing, and a key whose count
      // reaches 0 is dropped.
      if (it != model.end() && --it->second == 0) {
        model.erase(it);
      }
    }
  }
  std::vector<u32> keys;
  // The map runs in ascending unsigned order, the same order Keys collects from the tree, so the
  // two lists compare directly.
  for (auto& [k, count] : model) {
    keys.push_back(k);
    EXPECT_EQ(N(GlobalValueTree::Find(k)).referenceCount, count) << "seed 77";
  }
  EXPECT_EQ(Keys(), keys) << "seed 77";
  // Gives back every holder still outstanding. Only then must the root be empty and the block
  // count be back where it began.
  for (auto& [k, count] : model) {
    for (s32 i = 0; i < count; ++i) {
      GlobalValue::ReleaseByName(k);
    }
  }
  EXPECT_EQ(Root(), 0u);
  EXPECT_EQ(UsedBlocks(), before);
}

TEST_F(GlobalValueTest, ANodeThatCannotBeAllocatedIsNeverWrittenThrough) {
  // With this block taken there is no room left for a node, which sends Acquire down its failure
  // path.
  u32 hog = SmallBlockAlloc(0xFFFE8);
  ASSERT_NE(hog, 0u);
  ScopedLogCapture log;
  ScriptValue* v = GlobalValue::Acquire(0x1000);
  EXPECT_TRUE(log.Contains(kAssertionTrap));
  ASSERT_NE(v, nullptr);
  // The caller still gets an address it may write to, but the name does not enter the tree.
  EXPECT_EQ(v->type, ScriptType::Nil);
  EXPECT_EQ(GlobalValueTree::Find(0x1000), 0u);
  SmallBlockFree(hog);
  // What the caller stored there is released at the next failure, not leaked.
  v->SetString(Text("stored"));
  // The stored text now occupies part of the heap, so the size that fills the remaining space is
  // asked for instead of fixed.
  u32 hog2 = SmallBlockAlloc(SmallBlockAllocator::Instance().heap.GetLargestFreeSize());
  ASSERT_NE(hog2, 0u);
  GlobalValue::Acquire(0x1001);
  SmallBlockFree(hog2);
  EXPECT_EQ(UsedBlocks(), 0u);
}

}  // namespace

namespace {

// Every node of the tree in key order by successor steps, from the leftmost.
TEST_F(GlobalValueTest, NextWalksASeededRandomTreeInKeyOrder) {
  for (const u32 seed : {1u, 42u, 2026u}) {
    std::mt19937 random(seed);
    std::set<u32> keys;
    std::map<u32, u32> node_of;
    for (u32 i = 0; i < 300; ++i) {
      const u32 key = random();
      // The generator may repeat a key. Only new ones are inserted, because the helper expects the
      // tree to accept every node.
      if (keys.insert(key).second) {
        node_of[key] = Insert(key);
      }
    }
    // Some removals, so the walk also meets rebalanced shapes.
    u32 removed = 0;
    for (auto it = keys.begin(); it != keys.end() && removed < 60;) {
      // Each key visited goes with a chance of about one in three until 60 are gone. The loop runs
      // upwards, so the removals gather among the smaller keys and thin out one side of the tree.
      if (random() % 3 == 0) {
        ASSERT_EQ(GlobalValueTree::Remove(node_of[*it]), 1) << "seed " << seed;
        it = keys.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    const std::vector<u32> in_order = Keys();
    ASSERT_EQ(in_order, std::vector<u32>(keys.begin(), keys.end())) << "seed " << seed;
    u32 node = Root();
    // Next only moves forward, so the walk has to begin at the smallest key, the end of the left
    // links from the root.
    while (N(node).link.left != 0u) {
      node = N(node).link.left;
    }
    std::vector<u32> walked;
    // The size limit ends the walk if the successor steps ever run in a circle. It allows one node
    // more than there are keys, enough to make the comparison below fail.
    for (; node != 0 && walked.size() <= keys.size(); node = GlobalValueTree::Next(node)) {
      walked.push_back(N(node).key);
    }
    EXPECT_EQ(walked, in_order) << "seed " << seed;
    EXPECT_EQ(GlobalValueTree::Next(0), 0u);
    // Clean up for the next seed.
    for (u32 key : keys) {
      // Goes through keys and not node_of, which still lists the nodes removed earlier; for those
      // Remove would answer 0.
      ASSERT_EQ(GlobalValueTree::Remove(node_of[key]), 1);
    }
    ASSERT_EQ(Root(), 0u);
  }
}

}  // namespace
