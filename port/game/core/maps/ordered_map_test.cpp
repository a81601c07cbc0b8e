/*
 * Drives the ordered maps through the entry points their users call, by wrapper or by guest
 * address, and compares the answers with standard containers. The random tests change a guest map
 * and an oracle together, then use CheckMap for the tree's links and colours and Contents for its
 * order and values. Fixed cases cover the end position, duplicates, hints, ranges, the recorded
 * tree shape and the length limit. A second fixture builds the resource manager's map and list on
 * fixed pools and counts free blocks to show that no node is lost. A map has to be constructed
 * before it is used, and its nodes come from allocator A or from its pool.
 */
#include "port/game/core/maps/ordered_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "port/game/core/maps/resource_map.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/fixed_pool.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Checks the head's links and bytes, parent links, key order, the count and
// the red-black rules; answers what is wrong, empty when nothing.
std::string CheckMap(const OrderedMap& m, bool unique) {
  // Faults are appended instead of stopping at the first, so one failed assertion shows every
  // broken rule that was reached. A sound map gives the empty string the callers compare with.
  std::string fault;
  u32 head = m.Head();
  if (!m.IsNil(head) || m.Colour(head) != kMapBlack) {
    fault += "the head is not a black nil node; ";
  }
  u32 root = m.Root();
  // An empty map has no root element, so it is judged by the head's three links alone and the walk
  // below is skipped.
  if (m.Count() == 0) {
    if (root != head || m.Leftmost() != head || m.Rightmost() != head) {
      fault += "an empty map's head does not point to itself; ";
    }
    return fault;
  }
  if (m.Colour(root) != kMapBlack) {
    fault += "the root is red; ";
  }
  if (m.Parent(root) != head) {
    fault += "the root's parent is not the head; ";
  }
  u32 elements = 0;
  // 0 means that no element has been visited yet, as node addresses are not 0.
  u32 first = 0;
  u32 last = 0;
  bool have_key = false;
  u32 previous_key = 0;
  // Walks in order and answers the number of black nodes on the way down to a nil, the nil
  // counting as 1. A red leaf answers 1, and a black root over two red leaves answers 2.
  std::function<s32(u32, u32)> walk = [&](u32 node, u32 parent) -> s32 {
    if (m.IsNil(node)) {
      return 1;
    }
    // The head normally ends the walk as nil. This test catches a head whose is-nil byte is
    // broken, and a walk that has already visited more elements than the count allows.
    if (node == head || elements > m.Count()) {
      fault += "an element link leads back to the head or the walk runs past the count; ";
      return 0;
    }
    if (m.Parent(node) != parent) {
      fault += fmt::format("node {:08X} names parent {:08X}, not {:08X}; ", node, m.Parent(node), parent);
    }
    // A missing child is the head, which is black, so a red leaf passes without a separate test
    // for nil.
    if (m.Colour(node) == kMapRed && (m.Colour(m.Left(node)) == kMapRed || m.Colour(m.Right(node)) == kMapRed)) {
      fault += fmt::format("red node {:08X} has a red child; ", node);
    }
    s32 left = walk(m.Left(node), node);
    // Counting between the two subtree walks makes this the in-order position, so the first node
    // seen must be the leftmost and the last one the rightmost.
    ++elements;
    if (first == 0) {
      first = node;
    }
    last = node;
    u32 key = m.Key(node);
    // Equal neighbours are a fault only when keys are unique; otherwise just a falling key is. The
    // comparison is unsigned, as the map's order is.
    if (have_key && (unique ? key <= previous_key : key < previous_key)) {
      fault += fmt::format("keys {:08X} and {:08X} are out of order; ", previous_key, key);
    }
    have_key = true;
    previous_key = key;
    s32 right = walk(m.Right(node), node);
    if (left != right) {
      fault += fmt::format("node {:08X} has {} black nodes on the left and {} on the right; ", node, left, right);
    }
    // Only the left count is passed up. When the sides differ the fault is already noted, and the
    // walk goes on to look for others.
    return left + (m.Colour(node) == kMapBlack ? 1 : 0);
  };
  walk(root, head);
  if (elements != m.Count()) {
    fault += fmt::format("{} elements but count {}; ", elements, m.Count());
  }
  if (m.Leftmost() != first || m.Rightmost() != last) {
    fault += "the head's leftmost or rightmost link is stale; ";
  }
  return fault;
}

// (key, first mapped word) in iteration order.
std::vector<std::pair<u32, u32>> Contents(const OrderedMap& m) {
  std::vector<std::pair<u32, u32>> out;
  // The size test lets at most count + 1 elements in, so a chain of successors that never reaches
  // the head gives a list that is too long instead of an endless loop.
  for (u32 it = m.Begin(); it != m.Head() && out.size() <= m.Count(); it = m.Next(it)) {
    out.emplace_back(m.Key(it), m.N(it).value);
  }
  return out;
}

// Counts allocator A's blocks at this moment. Tests compare two readings, so blocks held by other
// users cancel out as long as nothing else allocates in between.
u32 UsedBlocksOfA() {
  HeapStatistics s{};
  AllocatorA().GetStatistics(&s);
  return s.usedBlocks;
}

// The two helpers are public because the functions stored in MapKind call them through a reference
// to the fixture. Each call takes fresh guest memory from the image, so an earlier record is not
// overwritten by a later one.
class OrderedMapTest : public orv::testing::GuestTest {
 public:
  u32 Value(u32 key, u32 value, u32 second = 0) { return image_.Words({key, value, second}); }
  // Eight bytes hold an OrderedMapInsertResult: the iterator at +0 and the inserted byte at +4.
  // Erasures use the same record and only their iterator word is read.
  u32 ResultRecord() { return image_.Reserve(8, 4); }

 protected:
  ImageBuilder image_;
};

// One map under test with the entry points its users call.
struct MapKind {
  const char* name;
  // Chooses both what the oracle expects of a repeated key and how strict CheckMap is about key
  // order.
  bool unique;
  std::function<void()> construct;
  // An OrderedMap holds only an address, a layout and a node source, so a copy still sees every
  // later change in guest memory.
  std::function<OrderedMap()> map;
  // Inserts {key, value}; answers whether an element was added.
  std::function<bool(OrderedMapTest&, u32 key, u32 value)> insert;
  // Answers the iterator that the erasure wrote, which must be the erased element's successor.
  std::function<u32(OrderedMapTest&, u32 iterator)> erase;
};

class RandomMapTest : public OrderedMapTest, public ::testing::WithParamInterface<int> {};

std::vector<MapKind> Kinds() {
  std::vector<MapKind> kinds;
  kinds.push_back({"IntMap by InsertValue", true, [] { IntMap::Construct(); }, [] { return IntMap::Map(); },
                   [](OrderedMapTest& t, u32 key, u32 value) {
                     u32 r = t.ResultRecord();
                     IntMap::InsertValue(r, t.Value(key, value));
                     return Load<u8>(r + 4) != 0;
                   },
                   [](OrderedMapTest& t, u32 it) {
                     u32 r = t.ResultRecord();
                     IntMap::Erase(r, it);
                     return Load<u32>(r);
                   }});
  kinds.push_back({"SceneChunkHandlerMap by GetOrInsert and hints", true, [] { SceneChunkHandlerMap::Construct(); },
                   [] { return SceneChunkHandlerMap::Map(); },
                   [](OrderedMapTest& t, u32 key, u32 value) {
                     OrderedMap m = SceneChunkHandlerMap::Map();
                     u32 before = m.Count();
                     // The random value's lowest bit picks the entry point, so both ways of
                     // inserting act on the same tree in one run.
                     if (value % 2 == 0) {
                       u32 word = SceneChunkHandlerMap::GetOrInsert(t.Value(key, 0));
                       // Only a new element receives the value. A present key keeps its old one,
                       // just as the oracle does when nothing was added.
                       if (m.Count() != before) {
                         EXPECT_EQ(Load<u32>(word), 0u) << "a new key maps to 0";
                         Store<u32>(word, value);
                       }
                     } else {
                       // A hint from anywhere in the map, right or wrong.
                       u32 hint = m.Begin();
                       // The step count runs from 0 to the element count, so a hint can be any
                       // element or the end. With 3 elements and value 7, 7 % 4 = 3 steps from the
                       // first element reach the head.
                       for (u32 i = value % (m.Count() + 1); i > 0; --i) {
                         hint = m.Next(hint);
                       }
                       // The node is handed over to the insertion. For a present key it has to be
                       // released there, or the block count at the end of the run would be too
                       // high.
                       u32 node = m.AllocateNode(key, value);
                       u32 r = t.ResultRecord();
                       SceneChunkHandlerMap::InsertWithHint(r, hint, node);
                       EXPECT_EQ(m.Key(Load<u32>(r)), key) << "the hint insertion answers the element of the key";
                     }
                     // The count, not the result record, tells whether an element was added, which
                     // works for both entry points above.
                     return m.Count() != before;
                   },
                   [](OrderedMapTest& t, u32 it) {
                     u32 r = t.ResultRecord();
                     SceneChunkHandlerMap::Erase(r, it);
                     return Load<u32>(r);
                   }});
  kinds.push_back({"ObjectTypeRegistryA by prepared nodes", true, [] { ObjectTypeRegistryA::Construct(); },
                   [] { return ObjectTypeRegistryA::Map(); },
                   [](OrderedMapTest& t, u32 key, u32 value) {
                     u32 r = t.ResultRecord();
                     GuestCall<void>(0x82130850, r, ObjectTypeRegistryA::Map().AllocateNode(key, value));
                     return Load<u8>(r + 4) != 0;
                   },
                   [](OrderedMapTest& t, u32 it) {
                     u32 r = t.ResultRecord();
                     ObjectTypeRegistryA::Erase(r, it);
                     return Load<u32>(r);
                   }});
  kinds.push_back({"GlobalIdMap with equal keys", false, [] { GlobalIdMap::Construct(); },
                   [] { return GlobalIdMap::Map(); },
                   [](OrderedMapTest& t, u32 key, u32 value) {
                     u32 r = t.ResultRecord();
                     GuestCall<void>(0x82132198, r, t.Value(key, value, ~value));
                     // The second mapped word lies at +20 in the 28-byte layout, after the key at
                     // +12 and the first mapped word at +16. Storing the complement of the value
                     // shows up a swapped or doubled word.
                     EXPECT_EQ(Load<u32>(Load<u32>(r) + 20), ~value) << "the second mapped word";
                     return Load<u8>(r + 4) != 0;
                   },
                   [](OrderedMapTest& t, u32 it) {
                     u32 r = t.ResultRecord();
                     GuestCall<void>(0x82131A40, r, it);
                     return Load<u32>(r);
                   }});
  kinds.push_back({"VertexLayoutMap by Insert", true, [] { VertexLayoutMap::Construct(); },
                   [] { return VertexLayoutMap::Map(); },
                   [](OrderedMapTest& t, u32 key, u32 value) {
                     u32 r = t.ResultRecord();
                     VertexLayoutMap::Insert(r, t.Value(key, value));
                     return Load<u8>(r + 4) != 0;
                   },
                   [](OrderedMapTest& t, u32 it) {
                     u32 r = t.ResultRecord();
                     VertexLayoutMap::Erase(r, it);
                     return Load<u32>(r);
                   }});
  return kinds;
}

// Every map against the standard library's map or multimap over a seeded
// random run, the tree checked after every step.
TEST_P(RandomMapTest, MatchesTheStandardMapStepByStep) {
  const u32 seed = static_cast<u32>(GetParam());
  for (const MapKind& kind : Kinds()) {
    SCOPED_TRACE(fmt::format("{}, seed {}", kind.name, seed));
    kind.construct();
    OrderedMap m = kind.map();
    std::multimap<u32, u32> oracle;
    std::mt19937 rng(seed);
    // Read after construction, so the head node is part of the baseline. Clear keeps the head,
    // which is why the two readings can be equal at the end.
    u32 baseline = UsedBlocksOfA();
    for (int step = 0; step < 1500; ++step) {
      u32 choice = rng() % 100;
      // Out of 100 steps about 55 insert, 40 erase and 5 only look up. An empty oracle forces an
      // insertion, because the erase branch takes a remainder by its size.
      if (choice < 55 || oracle.empty()) {
        // Few distinct keys, so present keys come up; high keys test unsigned order.
        u32 key = (rng() % 64) * 0x04000001u;
        u32 value = rng();
        bool present = oracle.count(key) != 0;
        bool added = kind.insert(*this, key, value);
        // A map with unique keys adds only an absent key; one with equal keys adds every time.
        ASSERT_EQ(added, !kind.unique || !present) << "step " << step;
        if (added) {
          // The multimap places a new element after those with the same key, the same rule
          // InsertEqual follows, so the two orders stay comparable.
          oracle.emplace(key, value);
        }
      } else if (choice < 95) {
        // Both containers have the same order, so the same index names the same element, even
        // within a group of equal keys.
        u32 index = rng() % oracle.size();
        auto expected = oracle.begin();
        std::advance(expected, index);
        u32 it = m.Begin();
        for (u32 i = 0; i < index; ++i) {
          it = m.Next(it);
        }
        ASSERT_EQ(m.Key(it), expected->first);
        // The successor has to be read first, since the erased node is released. Its address is
        // still good afterwards because erasing moves no other element's node.
        u32 successor = m.Next(it);
        ASSERT_EQ(kind.erase(*this, it), successor) << "erase answers the successor, step " << step;
        // Erasing by iterator removes just this element; erasing by key would drop the whole group
        // of equal keys.
        oracle.erase(expected);
      } else {
        u32 key = (rng() % 64) * 0x04000001u;
        OrderedMap::Range range = m.EqualRange(key);
        ASSERT_EQ(m.CountKey(key), oracle.count(key));
        // This holds for absent keys as well: the range is then empty, but its low end is still
        // the first element above the key.
        ASSERT_EQ(range.low, m.LowerBound(key));
        u32 found = m.Find(key);
        ASSERT_EQ(found == m.Head(), oracle.count(key) == 0);
        if (found != m.Head()) {
          ASSERT_EQ(m.N(found).value, oracle.find(key)->second) << "Find gives the first element of the key";
        }
      }
      ASSERT_EQ(CheckMap(m, kind.unique), "") << "step " << step;
      // Copied in order as plain pairs so that the whole sequence can be compared with Contents,
      // including the order of values under one key.
      std::vector<std::pair<u32, u32>> expected(oracle.begin(), oracle.end());
      ASSERT_EQ(Contents(m), expected) << "step " << step;
    }
    m.Clear();
    EXPECT_EQ(CheckMap(m, kind.unique), "");
    EXPECT_EQ(UsedBlocksOfA(), baseline) << "every node went back to allocator A";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomMapTest, ::testing::Values(1, 2, 3));

TEST_F(OrderedMapTest, LookupsOnEmptyAndSparseMaps) {
  IntMap::Construct();
  OrderedMap m = IntMap::Map();
  u32 result = ResultRecord();
  u32 key = image_.Words({20});
  IntMap::Find(result, key);
  EXPECT_EQ(Load<u32>(result), m.Head()) << "an empty map finds the end";
  IntMap::InsertValue(ResultRecord(), Value(10, 1));
  IntMap::InsertValue(ResultRecord(), Value(30, 3));
  // The first key not below 20 is 30, so Find must compare for equality and answer the end, not
  // that neighbour.
  IntMap::Find(result, key);
  EXPECT_EQ(Load<u32>(result), m.Head()) << "a key between two present keys";
  // The key is passed by address, so changing the word in place is enough for the next search.
  Store<u32>(key, 30);
  IntMap::Find(result, key);
  EXPECT_EQ(m.Key(Load<u32>(result)), 30u);
}

TEST_F(OrderedMapTest, IteratorStepsAtTheEnds) {
  IntMap::Construct();
  OrderedMap m = IntMap::Map();
  // The iterator is a word in guest memory that holds a node address; the steps below move it in
  // place.
  u32 it = image_.Words({m.Head()});
  TreeIterator::Decrement(it);
  EXPECT_EQ(Load<u32>(it), m.Head()) << "decrementing the end of an empty map";
  for (u32 k : {5u, 1u, 9u}) {
    IntMap::InsertValue(ResultRecord(), Value(k, k));
  }
  // The word is set again before each step from an end, because the previous step has changed it.
  Store<u32>(it, m.Head());
  // The guest address is that of TreeIterator::Increment, so this step is reached as guest code
  // would reach it.
  GuestCall<void>(0x821326C8, it);
  EXPECT_EQ(Load<u32>(it), m.Head()) << "incrementing the end leaves it there";
  TreeIterator::Decrement(it);
  EXPECT_EQ(m.Key(Load<u32>(it)), 9u) << "decrementing the end gives the rightmost element";
  Store<u32>(it, m.Begin());
  TreeIterator::Decrement(it);
  EXPECT_EQ(Load<u32>(it), m.Head()) << "decrementing the first element gives the end";
}

TEST_F(OrderedMapTest, ErasingKeepsTheHeadsLinksAndTheOtherNodes) {
  ObjectTypeRegistryA::Construct();
  OrderedMap m = ObjectTypeRegistryA::Map();
  auto insert = [&](u32 key) {
    u32 r = ResultRecord();
    ObjectTypeRegistryA::InsertNode(r, m.AllocateNode(key, key * 10));
    return Load<u32>(r);
  };
  // With one element the erased node is root, leftmost and rightmost at once, so all three head
  // links must return to the head.
  u32 only = insert(7);
  u32 r = ResultRecord();
  ObjectTypeRegistryA::Erase(r, only);
  EXPECT_EQ(Load<u32>(r), m.Head()) << "erasing the only element answers the end";
  EXPECT_EQ(m.Count(), 0u);
  EXPECT_EQ(CheckMap(m, true), "");

  std::map<u32, u32> nodes;
  // This order fills three levels without a rotation: 50 at the root, 30 and 70 below it, then 20,
  // 40, 60 and 80. The erasures below depend on that shape.
  for (u32 k : {50u, 30u, 70u, 20u, 40u, 60u, 80u}) {
    nodes[k] = insert(k);
  }
  ObjectTypeRegistryA::Erase(r, nodes[20]);
  EXPECT_EQ(m.Leftmost(), nodes[30]) << "erasing the leftmost element";
  ObjectTypeRegistryA::Erase(r, nodes[80]);
  EXPECT_EQ(m.Rightmost(), nodes[70]) << "erasing the rightmost element";
  // 50 is the root with two children; its successor 60 moves into its place.
  ASSERT_EQ(m.Root(), nodes[50]);
  // Read before the erasure, which releases the node.
  u8 colour = m.Colour(nodes[50]);
  ObjectTypeRegistryA::Erase(r, nodes[50]);
  EXPECT_EQ(Load<u32>(r), nodes[60]);
  EXPECT_EQ(m.Root(), nodes[60]) << "the successor's node took the erased node's place";
  EXPECT_EQ(m.Colour(nodes[60]), colour) << "and its colour";
  // The values are ten times the keys, so 30 must still hold 300. Copying contents between nodes
  // instead of relinking them could break the iterators that callers keep.
  EXPECT_EQ(m.N(nodes[30]).value, 300u) << "other nodes keep their contents";
  EXPECT_EQ(CheckMap(m, true), "");
}

TEST_F(OrderedMapTest, RangeAndKeyErasure) {
  ObjectTypeRegistryB::Construct();
  OrderedMap m = ObjectTypeRegistryB::Map();
  std::map<u32, u32> nodes;
  for (u32 k = 1; k <= 8; ++k) {
    u32 r = ResultRecord();
    ObjectTypeRegistryB::InsertNode(r, m.AllocateNode(k, k));
    nodes[k] = Load<u32>(r);
  }
  u32 r = ResultRecord();
  // The range is half open: 3, 4 and 5 go, and 6, named as last, stays and is the answer.
  GuestCall<void>(0x821325A8, r, nodes[3], nodes[6]);
  EXPECT_EQ(Load<u32>(r), nodes[6]) << "a partial range answers last";
  EXPECT_EQ(Contents(m), (std::vector<std::pair<u32, u32>>{{1, 1}, {2, 2}, {6, 6}, {7, 7}, {8, 8}}));
  u32 key = image_.Words({7});
  EXPECT_EQ(ObjectTypeRegistryB::EraseKey(key), 1u);
  EXPECT_EQ(ObjectTypeRegistryB::EraseKey(key), 0u) << "an absent key";
  EXPECT_EQ(m.Count(), 4u);
  // After 3, 4, 5 and 7 are gone, the keys 1, 2, 6 and 8 remain. These are the four blocks
  // expected back below, while the head stays allocated.
  u32 used = UsedBlocksOfA();
  ObjectTypeRegistryB::EraseRange(r, m.Begin(), m.Head());
  EXPECT_EQ(Load<u32>(r), m.Head()) << "the whole map answers the end";
  EXPECT_EQ(m.Count(), 0u);
  EXPECT_EQ(CheckMap(m, true), "");
  EXPECT_EQ(UsedBlocksOfA(), used - 4);
  // In an empty map the first position is already the end, so both bounds are the head. That must
  // not be mistaken for an element to erase.
  ObjectTypeRegistryB::EraseRange(r, m.Begin(), m.Head());
  EXPECT_EQ(Load<u32>(r), m.Head()) << "an empty range changes nothing";
}

TEST_F(OrderedMapTest, APresentKeyReleasesThePreparedNode) {
  ObjectTypeRegistryC::Construct();
  OrderedMap m = ObjectTypeRegistryC::Map();
  u32 r = ResultRecord();
  ObjectTypeRegistryC::InsertNode(r, m.AllocateNode(0x7FFFFFFF, 1));
  u32 first = Load<u32>(r);
  ObjectTypeRegistryC::InsertNode(r, m.AllocateNode(0x80000000, 2));
  // Read as signed numbers, 0x80000000 would be negative and go to the left, so this checks that
  // the keys are compared unsigned.
  EXPECT_EQ(m.Right(first), Load<u32>(r)) << "0x80000000 goes to the right of 0x7FFFFFFF";
  // Taken before the duplicate is allocated. Equal readings afterwards mean that the insertion
  // itself released the node; the caller must not release it again.
  u32 used = UsedBlocksOfA();
  u32 duplicate = m.AllocateNode(0x7FFFFFFF, 3);
  ObjectTypeRegistryC::InsertNode(r, duplicate);
  EXPECT_EQ(Load<u32>(r), first);
  EXPECT_EQ(Load<u8>(r + 4), 0u);
  EXPECT_EQ(m.Count(), 2u);
  EXPECT_EQ(UsedBlocksOfA(), used) << "the rejected node went back";
}

TEST_F(OrderedMapTest, EqualKeysGoAfterThePresentOnes) {
  GlobalIdMap::Construct();
  OrderedMap m = GlobalIdMap::Map();
  // The values 1, 2 and 3 record the order of insertion, which the key alone could not show.
  for (u32 v : {1u, 2u, 3u}) {
    GlobalIdMap::Insert(ResultRecord(), Value(0x42, v, 0));
  }
  // A smaller key inserted last must come first and leave the group of equal keys as it was.
  GlobalIdMap::Insert(ResultRecord(), Value(0x41, 9, 0));
  EXPECT_EQ(Contents(m), (std::vector<std::pair<u32, u32>>{{0x41, 9}, {0x42, 1}, {0x42, 2}, {0x42, 3}}));
  EXPECT_EQ(GlobalIdMap::Count(image_.Words({0x42})), 3u);
  u32 it = image_.Words({m.Begin()});
  // One step from 0x41 must land on the oldest element of 0x42, the one with value 1.
  GuestCall<void>(0x82131F28, it);
  EXPECT_EQ(m.N(Load<u32>(it)).value, 1u);
}

TEST_F(OrderedMapTest, HintedInsertionLinksAtTheHintOrFallsBack) {
  SceneChunkHandlerMap::Construct();
  OrderedMap m = SceneChunkHandlerMap::Map();
  for (u32 k : {10u, 20u, 30u}) {
    Store<u32>(SceneChunkHandlerMap::GetOrInsert(image_.Words({k})), k + 1);
  }
  u32 r = ResultRecord();
  u32 n20 = m.Find(20);
  // 25 fits between 20 and its successor 30, so the hint is a true neighbour.
  u32 node = m.AllocateNode(25, 0);
  SceneChunkHandlerMap::InsertWithHint(r, n20, node);
  EXPECT_EQ(Load<u32>(r), node) << "the right neighbour as hint";
  node = m.AllocateNode(5, 0);
  // 5 belongs before 10 and does not touch 30, so the insertion has to find the place itself.
  SceneChunkHandlerMap::InsertWithHint(r, m.Find(30), node);
  EXPECT_EQ(Load<u32>(r), node) << "a wrong hint still inserts";
  u32 used = UsedBlocksOfA();
  // Even with the present element as the hint, the prepared node must be released and the stored
  // value left alone.
  SceneChunkHandlerMap::InsertWithHint(r, n20, m.AllocateNode(20, 0));
  EXPECT_EQ(Load<u32>(r), n20) << "a present key answers the existing element";
  EXPECT_EQ(UsedBlocksOfA(), used);
  u32 value_word = SceneChunkHandlerMap::GetOrInsert(image_.Words({20}));
  // GetOrInsert answers the address of the first mapped word, at +16 in the node, and not the node
  // itself. The 21 stored at the start shows that a present key is not set back to 0.
  EXPECT_EQ(value_word, n20 + 16);
  EXPECT_EQ(Load<u32>(value_word), 21u);
  EXPECT_EQ(m.Count(), 5u);
  EXPECT_EQ(CheckMap(m, true), "");
}

// The tree's exact shape (pre-order keys, colours and where the nil links
// are) after seeded inserts and erases, as a digest: rebalancing that keeps
// the red-black rules but links or colours one node differently changes it.
// The digests were recorded from the member-by-member rebalancing.
TEST_F(OrderedMapTest, SeededInsertsAndErasesGiveTheRecordedTreeShape) {
  const struct {
    u32 seed;
    u64 digest;
  } rows[] = {{1, 0xe7165bae3827089full}, {2, 0x39ecc89847adf6e5ull}, {3, 0x205910e5d0bf4367ull}};
  for (const auto& row : rows) {
    // A map outside the static ones: the 12 bytes are one OrderedMapObject, and the nodes come
    // from allocator A by default.
    OrderedMap m(image_.Reserve(12, 4), kWordMapLayout);
    m.Construct();
    std::mt19937 rng(row.seed);
    std::vector<u32> present;
    for (int step = 0; step < 600; ++step) {
      // The first test skips a random draw while nothing is present. The number and order of draws
      // decide the tree, so changing either one changes the digests.
      if (present.empty() || rng() % 100 < 70) {
        const u32 key = rng() % 4096;
        // Only keys that were really added are noted. A repeated key would otherwise be listed
        // twice, and its second erasure would find the end.
        if (m.InsertNode(m.AllocateNode(key, step)).inserted) {
          present.push_back(key);
        }
      } else {
        const size_t i = rng() % present.size();
        m.Erase(m.Find(present[i]));
        present.erase(present.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    ASSERT_EQ(CheckMap(m, true), "");
    u64 digest = 1469598103934665603ull;
    // Each value is mixed in by exclusive or and a multiplication that wraps at 64 bits, so the
    // digest depends on the order of the values as well as on the values.
    auto mix = [&](u32 v) { digest = (digest ^ v) * 1099511628211ull; };
    std::function<void(u32)> walk = [&](u32 node) {
      if (m.IsNil(node)) {
        // Nil links are mixed in too, because keys and colours alone do not fix the shape. The
        // marker cannot be taken for a key, as keys stay below 4096.
        mix(0xFFFFFFFF);
        return;
      }
      mix(m.Key(node));
      mix(m.Colour(node));
      walk(m.Left(node));
      walk(m.Right(node));
    };
    walk(m.Root());
    EXPECT_EQ(digest, row.digest) << fmt::format("seed {}: digest {:#x}", row.seed, digest);
    // Frees the elements and the head, so the next seed starts with a map of its own.
    m.Destroy();
  }
}

TEST_F(OrderedMapTest, AscendingInsertionStaysBalanced) {
  VertexLayoutMap::Construct();
  OrderedMap m = VertexLayoutMap::Map();
  // Each key is the largest so far and goes in at the far right. Without rebalancing the tree
  // would become a list 1000 nodes deep.
  for (u32 k = 0; k < 1000; ++k) {
    VertexLayoutMap::Insert(ResultRecord(), Value(k, k));
    ASSERT_EQ(CheckMap(m, true), "") << "after key " << k;
  }
  VertexLayoutMap::Clear();
  EXPECT_EQ(m.Count(), 0u);
  EXPECT_EQ(CheckMap(m, true), "");
}

class OrderedMapDeathTest : public OrderedMapTest {
 protected:
  // This style runs each death statement in a newly started test process instead of a plain fork,
  // which is more reliable when threads exist.
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(OrderedMapDeathTest, ErasingTheEndIsTheOutOfRangeError) {
  IntMap::Construct();
  EXPECT_DEATH(IntMap::Erase(ResultRecord(), IntMap::Map().Head()), "out of range: invalid map/set<T> iterator");
}

TEST_F(OrderedMapDeathTest, TheLargestCountIsTheLengthError) {
  GlobalIdMap::Construct();
  // Writing the count reaches the limit without hundreds of millions of insertions. The two-word
  // layout allows 0xFFFFFFFF / 12 = 0x15555555, and the error is already due at one less.
  Translate<OrderedMapObject>(GlobalIdMap::kAddress)->count = 0x15555555 - 1;
  EXPECT_DEATH(GlobalIdMap::Insert(ResultRecord(), Value(1, 2, 3)), "length error: map/set<T> too long");
  IntMap::Construct();
  // The one-word layout has 8 bytes of key and value, so its limit is 0xFFFFFFFF / 8 = 0x1FFFFFFF
  // and the count is again set one below it.
  Translate<OrderedMapObject>(IntMap::kAddress)->count = 0x1FFFFFFE;
  EXPECT_DEATH(IntMap::InsertValue(ResultRecord(), Value(1, 2)), "length error: map/set<T> too long");
}

// The resource manager's pooled map and list over pools of its own storage.
class ResourceMapTest : public orv::testing::GuestTest {
 protected:
  static constexpr u32 kMapBlocks = 6;  // the head and five elements
  void SetUp() override { SetUpWith(kMapBlocks); }
  // `map_store` 0: the map's nodes come from the image's reserve.
  void SetUpWith(u32 map_blocks, u32 map_store_at = 0) {
    GuestTest::SetUp();
    map_ = image_.Reserve(sizeof(ResourceMapObject), 4);
    list_ = image_.Reserve(sizeof(ResourceListObject), 4);
    map_pool_ = image_.Reserve(sizeof(FixedPool), 4);
    list_pool_ = image_.Reserve(sizeof(FixedPool), 4);
    // Each map block is one 24-byte node of the one-word layout; a list block below is 12 bytes.
    u32 map_store = map_store_at != 0 ? map_store_at : image_.Reserve(24 * map_blocks, 8);
    u32 list_store = image_.Reserve(12 * 3, 8);
    // Init is given the store's start and end, the block size and the number of blocks. The end
    // must equal start plus size times number, here 24 * 6 = 144 bytes in the default setup.
    ASSERT_EQ(FixedPool::Init(map_pool_, map_store, map_store + 24 * map_blocks, 24, map_blocks), 1u);
    ASSERT_EQ(FixedPool::Init(list_pool_, list_store, list_store + 36, 12, 3), 1u);
    // The manager's construction: heads from the pools, counts 0.
    ResourceMapObject& m = *Translate<ResourceMapObject>(map_);
    m.pool = map_pool_;
    m.poolCopy = map_pool_;
    // The head is taken before any element, so a pool of six blocks leaves room for five elements.
    u32 head = FixedPool::Take(map_pool_, 24);
    m.head = head;
    m.count = 0;
    // The links at +0, +4 and +8 point to the head itself, with black at +20 and is-nil at +21.
    // This is the empty state CheckMap expects; without the is-nil byte, searches would not stop
    // at the head.
    Store<u32>(head, head);
    Store<u32>(head + 4, head);
    Store<u32>(head + 8, head);
    Store<u8>(head + 20, kMapBlack);
    Store<u8>(head + 21, 1);
    ResourceListObject& l = *Translate<ResourceListObject>(list_);
    l.pool = list_pool_;
    l.poolCopy = list_pool_;
    u32 list_head = FixedPool::Take(list_pool_, 12);
    // The list head has only two links, at +0 and +4, and both point to itself while the list is
    // empty.
    Store<u32>(list_head, list_head);
    Store<u32>(list_head + 4, list_head);
    l.head = list_head;
    l.count = 0;
  }

  u32 Insert(u32 key, u32 value) {
    u32 r = image_.Reserve(8, 4);
    ResourceMap::Insert(r, map_, image_.Words({key, value}));
    // This map allows equal keys, so an insertion fails only for want of a block. The inserted
    // byte must therefore be 1 exactly when a node was answered.
    EXPECT_EQ(Load<u8>(r + 4), Load<u32>(r) != 0 ? 1u : 0u);
    return Load<u32>(r);
  }
  u32 FreeBlocks(u32 pool) {
    u32 n = 0;
    // Free blocks are chained through their word at +4. The limit of 2000 lies above the largest
    // pool used here, 1025 blocks, and stops the count if the chain loops.
    for (u32 b = Translate<FixedPool>(pool)->freeHead; b != 0 && n < 2000; b = Load<u32>(b + 4)) {
      ++n;
    }
    return n;
  }
  OrderedMap Map() { return ResourceMap::Map(map_); }

  ImageBuilder image_;
  u32 map_ = 0, list_ = 0, map_pool_ = 0, list_pool_ = 0;
};

TEST_F(ResourceMapTest, EqualNamesAreKeptInOrderAndFindGivesTheFirst) {
  u32 r = image_.Reserve(4, 4);
  u32 key = image_.Words({0xABCD});
  ResourceMap::Find(r, map_, key);
  EXPECT_EQ(Load<u32>(r), Map().Head());
  EXPECT_EQ(ResourceMap::Count(map_, key), 0u);
  u32 first = Insert(0xABCD, 1);
  Insert(0x1111, 2);
  u32 second = Insert(0xABCD, 3);
  EXPECT_NE(first, second);
  EXPECT_EQ(ResourceMap::Count(map_, key), 2u);
  ResourceMap::Find(r, map_, key);
  EXPECT_EQ(Load<u32>(r), first);
  ResourceMap::Erase(r, map_, first);
  // The two elements of 0xABCD are neighbours in the order, so the successor of the first is the
  // second.
  EXPECT_EQ(Load<u32>(r), second);
  // Of six blocks, one is the head and two hold the remaining elements, which leaves three free.
  EXPECT_EQ(FreeBlocks(map_pool_), kMapBlocks - 1 - 2) << "the erased node went back to the pool";
  EXPECT_EQ(CheckMap(Map(), false), "");
}

TEST_F(ResourceMapTest, ClearReturnsEveryNodeAndThePoolIsLastInFirstOut) {
  Insert(3, 0);
  // Kept because 1 becomes the leftmost element, the one expected to be released last.
  u32 smallest = Insert(1, 0);
  Insert(2, 0);
  ResourceMap::Clear(map_);
  EXPECT_EQ(FreeBlocks(map_pool_), kMapBlocks - 1) << "exactly count blocks returned, the head kept";
  EXPECT_EQ(Map().Count(), 0u);
  EXPECT_EQ(CheckMap(Map(), false), "");
  u32 top = Translate<FixedPool>(map_pool_)->freeHead;
  EXPECT_EQ(top, smallest) << "the walk ends on the leftmost element";
  // The pool hands out the top of its free chain, so the next node must have the address that was
  // just returned.
  EXPECT_EQ(Insert(9, 0), top) << "the block returned last is reused first";
}

TEST_F(ResourceMapTest, AnExhaustedPoolGivesNoNodeAndWritesNothingAtZero) {
  // Five insertions use up the pool, as the sixth block is the head.
  for (u32 k = 0; k < kMapBlocks - 1; ++k) {
    EXPECT_NE(Insert(k, k), 0u);
  }
  // Makes the page at address 0 writable for this test. A stray write through a missing node then
  // shows as a changed marker.
  orv::testing::UnguardedRange null_page(0, 0x1000);
  Store<u32>(0, 0x5A5A5A5A);
  orv::testing::ScopedLogCapture capture;
  EXPECT_EQ(Insert(99, 99), 0u) << "no node";
  EXPECT_EQ(Load<u32>(0), 0x5A5A5A5Au) << "nothing written at address 0";
  EXPECT_EQ(Map().Count(), kMapBlocks - 1);
  EXPECT_EQ(CheckMap(Map(), false), "");
  // Running out of blocks must also leave a message in the log, whatever its words.
  EXPECT_FALSE(capture.Messages().empty());
}

TEST_F(ResourceMapTest, AnEmptyListGivesBackOnlyItsHead) {
  u32 head = Translate<ResourceListObject>(list_)->head;
  // The list pool has three blocks and the head holds one, so two are free here and all three
  // after the teardown.
  u32 before = FreeBlocks(list_pool_);
  ResourceList::Destroy(list_);
  EXPECT_EQ(FreeBlocks(list_pool_), before + 1);
  EXPECT_EQ(Translate<FixedPool>(list_pool_)->freeHead, head);
}

TEST_F(ResourceMapTest, ListTeardownReturnsNodesThenTheHead) {
  // Two entries, linked as the manager links them.
  ResourceListObject& l = *Translate<ResourceListObject>(list_);
  u32 h = l.head;
  // With the head, these two use up the pool's three blocks, so the count of 3 at the end means
  // that each one came back.
  u32 a = FixedPool::Take(list_pool_, 12);
  u32 b = FixedPool::Take(list_pool_, 12);
  // Only the first word of each node is linked, from h to a to b and back to h. That is enough for
  // the teardown to reach both entries.
  Store<u32>(h, a);
  Store<u32>(a, b);
  Store<u32>(b, h);
  l.count = 2;
  ResourceList::Destroy(list_);
  EXPECT_EQ(FreeBlocks(list_pool_), 3u);
  EXPECT_EQ(Translate<FixedPool>(list_pool_)->freeHead, h) << "the head goes back last";
  EXPECT_EQ(l.count, 0u);
  // The head's block is free by now but its first word can still be read, because the free chain
  // uses the word at +4. It shows that the list was emptied before the head was given back.
  EXPECT_EQ(Load<u32>(h), h);
}

// The manager's full pool: 1025 blocks, one of them the head; with the
// nodes in the image's reserve, or in the shifted top range, whose
// translation the searches take apart from the plain one.
struct PooledCase {
  int seed;
  u32 store;  // 0: the image's reserve
};

class PooledRandomTest : public ResourceMapTest, public ::testing::WithParamInterface<PooledCase> {
 protected:
  // One block goes to the head, which leaves 1024 elements. The run below adds about 600 on
  // balance, so its insertions are not expected to empty the pool.
  void SetUp() override { SetUpWith(1025, GetParam().store); }
};

TEST_P(PooledRandomTest, MatchesTheStandardMultimapAndKeepsEveryBlock) {
  std::mt19937 rng(static_cast<u32>(GetParam().seed));
  std::multimap<u32, u32> oracle;
  OrderedMap m = Map();
  u32 r = image_.Reserve(8, 4);
  u32 key_word = image_.Reserve(4, 4);
  for (int step = 0; step < 3000; ++step) {
    // Drawn in every step, also when erasing, since the count check below uses it. The 40 keys
    // reach 39 * 0x06000001 = 0xEA000027, so some have the top bit set.
    u32 key = (rng() % 40) * 0x06000001u;
    if (rng() % 100 < 60 || oracle.empty()) {
      u32 value = rng();
      ASSERT_NE(Insert(key, value), 0u);
      oracle.emplace(key, value);
    } else {
      // The index only picks a key, so keys with more elements come up more often. The element
      // erased is the one Find answers for that key.
      u32 index = rng() % oracle.size();
      auto expected = oracle.begin();
      std::advance(expected, index);
      Store<u32>(key_word, expected->first);
      ResourceMap::Find(r, map_, key_word);
      u32 it = Load<u32>(r);
      // The manager erases what Find gave: the first element of the name.
      ASSERT_EQ(m.N(it).value, oracle.find(expected->first)->second);
      ResourceMap::Erase(r, map_, it);
      oracle.erase(oracle.find(expected->first));
    }
    Store<u32>(key_word, key);
    ASSERT_EQ(ResourceMap::Count(map_, key_word), oracle.count(key));
    ASSERT_EQ(CheckMap(m, false), "") << "step " << step;
    ASSERT_EQ(Contents(m), (std::vector<std::pair<u32, u32>>(oracle.begin(), oracle.end()))) << "step " << step;
    // Free blocks, elements and the head must always add up to the pool's size; a smaller sum
    // would mean that a node was dropped without being returned.
    ASSERT_EQ(FreeBlocks(map_pool_) + m.Count() + 1, 1025u) << "no block lost, step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PooledRandomTest,
                         ::testing::Values(PooledCase{7, 0}, PooledCase{8, 0}, PooledCase{9, 0xE0100000}),
                         [](const ::testing::TestParamInfo<PooledCase>& info) {
                           // Gives names such as Seed7 and Seed9TopRange. Test names must be
                           // unique and made of plain letters and digits.
                           return fmt::format("Seed{}{}", info.param.seed, info.param.store != 0 ? "TopRange" : "");
                         });

class ResourceMapDeathTest : public ResourceMapTest {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ResourceMapDeathTest, TheLengthLimitRaisesTheLengthError) {
  // One below the one-word limit of 0x1FFFFFFF. The pool still has free blocks, so the length
  // error, not a missing node, must end the insertion.
  Translate<ResourceMapObject>(map_)->count = 0x1FFFFFFE;
  EXPECT_DEATH(Insert(1, 1), "length error: map/set<T> too long");
}

}  // namespace
