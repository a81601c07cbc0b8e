/*
 * Exercises a registry of guest objects kept as a height-balanced search tree, whose links sit
 * inside the objects and whose order is by unsigned 32-bit key. One fixture builds a pool of
 * objects and takes them through registration, removal and destruction, checking the root slot and
 * the node links along the way. A second one writes small trees and record tables by hand, so its
 * searches do not depend on insertion being right. The parameterised suite built on it calls
 * objects by key and checks which dispatch-table position is reached and with which arguments.
 * Stub operations report through namespace-level vectors, which have to be emptied before a
 * sequence whose calls are counted.
 */
#include "port/game/core/registry/keyed_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Filled by the stubs in call order. They are free functions bound as guest code and have no
// access to the fixture, so the log has to live outside it.
std::vector<std::string> g_calls;

void FourthOperation(u32 object) { g_calls.push_back(fmt::format("fourth {:08X}", object)); }
void Destroy(u32 object, u32 flags) { g_calls.push_back(fmt::format("destroy {:08X} {}", object, flags)); }
// Remove takes the node's address, so the object address received here is shifted by the node
// offset first. Unlinking from inside the object's own operation changes the tree while
// DestroyByKey is still at work on it.
void FourthUnregisters(u32 object) {
  g_calls.push_back("fourth unregisters");
  KeyedRegistry::Remove(object + KeyedRegistry::kNodeOffset);
}

// Each object is 32 bytes: the dispatch table address in the first word, the embedded node at
// kNodeOffset. Object(i) and Node(i) convert an index to the two addresses; links and the root
// slot hold node addresses, while searches answer object addresses.
class KeyedRegistryTest : public orv::testing::GuestTest {
 protected:
  static constexpr u32 kObjects = 256;
  static constexpr u32 kObjectSize = 32;

  void SetUp() override {
    GuestTest::SetUp();
    g_calls.clear();
    u32 fourth = ImageBuilder::Bind(GuestEntry<&FourthOperation>, "FourthOperation");
    u32 destroy = ImageBuilder::Bind(GuestEntry<&Destroy>, "Destroy");
    // Destroy stands at position 1 and the other stub at position 4; the zero entries between them
    // only keep the positions right.
    table_ = image_.DispatchTable({destroy, 0, 0, fourth});
    objects_ = image_.Reserve(kObjects * kObjectSize, 16);
    for (u32 i = 0; i < kObjects; ++i) {
      Store<u32>(Object(i), table_);
    }
  }

  u32 Object(u32 i) const { return objects_ + i * kObjectSize; }
  u32 Node(u32 i) const { return Object(i) + KeyedRegistry::kNodeOffset; }
  KeyedRegistryNode& N(u32 node) const { return *Translate<KeyedRegistryNode>(node); }
  // The key is written before the call because the node's address is the only argument the
  // insertion gets. The call goes through the guest address, so the binding is tested with it.
  // Answers 1 when the node was linked and 0 when the key was already present.
  u32 Register(u32 i, u32 key) {
    N(Node(i)).key = key;
    return GuestCall<u32>(0x821360D0, Node(i));
  }
  u32 Root() const { return Load<u32>(KeyedRegistry::kRootSlot); }
  // A lone root passes as well, since it has height 0, no children and no parent. The result shows
  // that a node is unlinked only together with a look at the root or a search for the key.
  bool LinksCleared(u32 node) const {
    const KeyedRegistryNode& l = N(node);
    return l.height == 0 && l.left == 0 && l.right == 0 && l.parent == 0;
  }

  ImageBuilder image_;
  u32 table_ = 0;
  u32 objects_ = 0;
};

TEST_F(KeyedRegistryTest, InsertionFindingAndTheUnsignedOrder) {
  EXPECT_EQ(Register(0, 0x7FFFFFFF), 1u);
  EXPECT_EQ(Root(), Node(0)) << "the first node becomes the root";
  EXPECT_EQ(N(Node(0)).height, 0);
  // Read as signed, 0x80000000 is the smallest value and would go to the left of 0x7FFFFFFF, so
  // this pair of keys tells the two orders apart.
  EXPECT_EQ(Register(1, 0x80000000), 1u);
  EXPECT_EQ(N(Node(0)).right, Node(1)) << "0x80000000 goes to the right of 0x7FFFFFFF";
  EXPECT_EQ(GuestCall<u32>(0x8242C1B0, 0x80000000u), Object(1)) << "Find answers the object, not the node";
  EXPECT_EQ(KeyedRegistry::Find(0x12345678), 0u);

  // A second object with a present key: refused, tree unchanged, links zero.
  Store<u32>(Node(2) + 4, 0xDEADBEEF);
  EXPECT_EQ(Register(2, 0x7FFFFFFF), 0u);
  EXPECT_TRUE(LinksCleared(Node(2)));
  // Register has written 0x7FFFFFFF into node 2 too, although that node was refused. The search
  // must still answer the object that came first.
  EXPECT_EQ(KeyedRegistry::Find(0x7FFFFFFF), Object(0));
  EXPECT_EQ(N(Node(0)).right, Node(1));
}

TEST_F(KeyedRegistryTest, RemovalCases) {
  // Inserting 20, 10 and 30 in this order gives a root with two leaves and needs no rotation; the
  // checks below count on that shape.
  Register(0, 20);
  Register(1, 10);
  Register(2, 30);
  EXPECT_EQ(KeyedRegistry::Remove(0), 0u) << "node 0";
  // The root has no parent either, so a zero parent alone does not mark a node as unlinked; the
  // root slot has to be compared too.
  EXPECT_EQ(KeyedRegistry::Remove(Node(9)), 0u) << "no parent and not the root";
  EXPECT_EQ(Root(), Node(0));
  EXPECT_EQ(GuestCall<u32>(0x821361A0, Node(0)), 1u);
  EXPECT_EQ(Root(), Node(1)) << "the left child without right child takes the place";
  EXPECT_EQ(N(Node(1)).right, Node(2));
  EXPECT_TRUE(LinksCleared(Node(0)));
  // The tree is now 10 with 30 on its right. 20 goes right of 10 and left of 30, which leaves 10
  // with two levels on the right and none on the left, so restoring the balance takes a double
  // rotation.
  EXPECT_EQ(Register(0, 20), 1u) << "a removed node can be inserted again";
  KeyedRegistry::Remove(Node(0));
  KeyedRegistry::Remove(Node(1));
  EXPECT_EQ(KeyedRegistry::Remove(Node(2)), 1u);
  EXPECT_EQ(Root(), 0u) << "removing the only node empties the registry";
}

TEST_F(KeyedRegistryTest, DestroyByKeyDestroysWithoutFreeingAndUnlinks) {
  Register(0, 0xA);
  Register(1, 0xB);
  EXPECT_EQ(GuestCall<u32>(0x8242C5D0, 0xAu), 1u);
  // The order is part of the expectation: the fourth operation runs while the object is still
  // intact, and destroy follows with 0 as its second argument.
  EXPECT_EQ(g_calls, (std::vector<std::string>{fmt::format("fourth {:08X}", Object(0)),
                                               fmt::format("destroy {:08X} 0", Object(0))}));
  EXPECT_EQ(KeyedRegistry::Find(0xA), 0u);
  // The destroy stub only logs, so the zero links must come from the registry itself.
  EXPECT_TRUE(LinksCleared(Node(0)));

  g_calls.clear();
  EXPECT_EQ(KeyedRegistry::DestroyByKey(0xC), 0u) << "an unregistered key";
  EXPECT_TRUE(g_calls.empty());

  // An object whose own operations unregister it: the second search finds nothing.
  u32 unregisters = ImageBuilder::Bind(GuestEntry<&FourthUnregisters>, "FourthUnregisters");
  Store<u32>(Object(1),
             image_.DispatchTable({ImageBuilder::Bind(GuestEntry<&Destroy>, "Destroy2"), 0, 0, unregisters}));
  // The answer is 0 although the key was registered when the call began, because the node was
  // already gone when the registry came to unlink it. Only the first log entry is checked below,
  // so the test leaves open what is called after it.
  EXPECT_EQ(KeyedRegistry::DestroyByKey(0xB), 0u);
  EXPECT_EQ(g_calls.front(), "fourth unregisters");
  EXPECT_EQ(Root(), 0u);
}

// Checks the node heights, balance, parents and order; answers the keys.
std::string Check(u32 node, u32 parent, std::vector<u32>& keys, s32* height) {
  // An empty subtree counts as height -1, which gives a leaf max(-1, -1) + 1 = 0, the height the
  // registry stores for one.
  if (node == 0) {
    *height = -1;
    return {};
  }
  const KeyedRegistryNode& n = *Translate<KeyedRegistryNode>(node);
  s32 left = 0;
  s32 right = 0;
  std::string fault = Check(n.left, node, keys, &left);
  // The key is taken between the two subtrees, so a correctly ordered tree yields ascending keys.
  // Order is not checked here: the caller finds a misplaced key by comparing the list with a
  // sorted set.
  keys.push_back(n.key);
  fault += Check(n.right, node, keys, &right);
  *height = std::max(left, right) + 1;
  if (n.parent != parent) fault += fmt::format("key {:x}: wrong parent; ", n.key.value());
  if (n.height != *height) fault += fmt::format("key {:x}: stale height; ", n.key.value());
  if (left - right > 1 || right - left > 1) fault += fmt::format("key {:x}: out of balance; ", n.key.value());
  return fault;
}

TEST_F(KeyedRegistryTest, RandomRegistrationMatchesAnOrderedSet) {
  for (u32 seed : {11u, 12u}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    // Only the root slot is emptied for the second seed. Nodes still linked at the end of the
    // first run keep their old links, so the second run also depends on registration overwriting
    // them.
    Store<u32>(KeyedRegistry::kRootSlot, 0);
    std::mt19937 rng(seed);
    std::set<u32> model;
    std::vector<bool> linked(kObjects, false);
    for (int step = 0; step < 3000; ++step) {
      u32 i = rng() % kObjects;
      if (!linked[i]) {
        // There are 500 possible keys, the largest being 499 * 0x00830001 = 4284023283, which
        // still fits 32 bits. Multipliers from 251 up set the top bit, so both halves of the
        // unsigned range occur, and 256 objects drawing from 500 keys collide often enough to try
        // refusals.
        u32 key = (rng() % 500) * 0x00830001u;
        bool fresh = model.insert(key).second;
        ASSERT_EQ(Register(i, key), fresh ? 1u : 0u);
        // A refused object stays marked as unlinked and may be drawn again later with another key.
        linked[i] = fresh;
      } else if (rng() % 2 == 0) {
        model.erase(N(Node(i)).key);
        ASSERT_EQ(KeyedRegistry::Remove(Node(i)), 1u);
        linked[i] = false;
      } else {
        u32 key = N(Node(i)).key;
        model.erase(key);
        // Keys are unique within the tree, so destroying by key takes out object i and no other,
        // and its flag can be dropped.
        ASSERT_EQ(KeyedRegistry::DestroyByKey(key), 1u);
        linked[i] = false;
      }
      std::vector<u32> keys;
      s32 height = 0;
      ASSERT_EQ(Check(Root(), 0, keys, &height), "") << "step " << step;
      ASSERT_EQ(keys, std::vector<u32>(model.begin(), model.end())) << "step " << step;
    }
  }
}

// Fixture for searches over hand-written structures. Node addresses are object + 4 here; the tests
// store those in links and in the root but expect object addresses as answers.
class KeyedRegistryLookupTest : public orv::testing::GuestTest {
 protected:
  // An object whose node carries `key`, linked under `parent` on one side.
  u32 Object(u32 key) {
    // Nothing is linked here: each test writes the child links and the root itself.
    u32 object = image_.Reserve(24, 4);
    Translate<KeyedRegistryNode>(object + kKeyedRegistryNodeOffset)->key = key;
    return object;
  }
  static KeyedRegistryNode& Node(u32 object) { return *Translate<KeyedRegistryNode>(object + 4); }
  orv::testing::ImageBuilder image_;
};

TEST_F(KeyedRegistryLookupTest, FindDescendsByUnsignedKeys) {
  for (u32 key : {0u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(KeyedRegistry::Find(key), 0u) << "empty registry, key " << key;
  const u32 root = Object(0x7FFFFFFF);
  const u32 low = Object(3);
  const u32 high = Object(0x80000000);
  // Parents and heights are not filled in, so the search has to manage with keys and child links.
  Node(root).left = low + 4;
  Node(root).right = high + 4;
  KeyedRegistryRoot() = root + 4;
  EXPECT_EQ(KeyedRegistry::Find(0x7FFFFFFF), root);
  EXPECT_EQ(KeyedRegistry::Find(3), low);
  EXPECT_EQ(KeyedRegistry::Find(0x80000000), high) << "0x80000000 sorts after 0x7FFFFFFF";
  // 4 is below the root's key and goes left to 3, then right to an empty link, where the search
  // ends.
  EXPECT_EQ(KeyedRegistry::Find(4), 0u);
}

TEST_F(KeyedRegistryLookupTest, ABrokenTreeEndsTheSearch) {
  const u32 a = Object(10);
  Node(a).right = a + 4;  // a cycle
  KeyedRegistryRoot() = a + 4;
  // 20 is greater than 10, so each step goes right and lands on the same node again. The search
  // has to give up by itself and answer 0.
  EXPECT_EQ(KeyedRegistry::Find(20), 0u);
}

TEST_F(KeyedRegistryLookupTest, TableChainAnswersTheNewestTablesValue) {
  // Writes a table as the search reads it: the next table's address at +0, a signed record count
  // at +8, and from +12 on 8-byte records of key and value. The pairs must be given in ascending
  // unsigned key order, or the binary search would miss some.
  auto table = [&](u32 next, std::initializer_list<std::pair<u32, u32>> pairs) {
    u32 t = image_.Reserve(12 + static_cast<u32>(pairs.size()) * 8, 4);
    Store<u32>(t, next);
    Store<s32>(t + 8, static_cast<s32>(pairs.size()));
    u32 at = t + 12;
    for (auto [k, v] : pairs) {
      Store<u32>(at, k);
      Store<u32>(at + 4, v);
      at += 8;
    }
    return t;
  };
  const u32 old_table = table(0, {{1, 100}, {5, 500}, {0x90000000, 900}});
  const u32 new_table = table(old_table, {{5, 555}, {7, 777}});
  // The search is handed the address of a word that holds the newest table, not the table's own
  // address.
  const u32 head = image_.Words({new_table});
  EXPECT_EQ(BinarySearchTableChain(head, 5), 555u) << "the newer table shadows";
  EXPECT_EQ(BinarySearchTableChain(head, 1), 100u);
  EXPECT_EQ(BinarySearchTableChain(head, 0x90000000), 900u);
  EXPECT_EQ(BinarySearchTableChain(head, 6), 0u);
  // The count has to be read as signed: -3 taken as unsigned would mean 4294967293 records.
  Store<s32>(new_table + 8, -3);
  EXPECT_EQ(BinarySearchTableChain(head, 5), 500u) << "a table without records is skipped";
  Store<u32>(old_table, new_table);  // a cycle
  // 6 is in neither table, so no match ends the walk early and the search must limit it by itself.
  EXPECT_EQ(BinarySearchTableChain(head, 6), 0u);
  EXPECT_EQ(BinarySearchTableChain(0, 6), 0u);
}

TEST_F(KeyedRegistryLookupTest, FindResourceSearchesTheTableChainNewestFirst) {
  EXPECT_EQ(KeyedRegistry::FindResource(0), 0u) << "empty chain";
  EXPECT_EQ(KeyedRegistry::FindResource(0xFFFFFFFF), 0u) << "empty chain";
  // 32-byte records; the word after each key tells the tables apart.
  auto table = [&](u32 next, u32 tag, std::initializer_list<u32> keys) {
    u32 t = image_.Reserve(kKeyedRecordTableRecords + static_cast<u32>(keys.size()) * 32, 4);
    Store<u32>(t, next);
    Store<s32>(t + 8, static_cast<s32>(keys.size()));
    u32 at = t + kKeyedRecordTableRecords;
    for (u32 k : keys) {
      Store<u32>(at, k);
      Store<u32>(at + 4, tag);
      at += 32;
    }
    return t;
  };
  const u32 oldest = table(0, 1, {2, 0x7FFFFFFF, 0x80000000});
  const u32 newest = table(oldest, 2, {9, 0x7FFFFFFF});
  // This chain starts at a fixed guest address, unlike the one above, whose head is passed as an
  // argument.
  Store<u32>(kKeyedTableChainHead, newest);
  // A miss gives 0, which no table uses as its tag, so it cannot be mistaken for a find.
  auto tag_of = [](u32 record) { return record != 0 ? Load<u32>(record + 4) : 0u; };
  EXPECT_EQ(KeyedRegistry::FindResource(9), newest + 12) << "the record itself is answered";
  EXPECT_EQ(tag_of(KeyedRegistry::FindResource(0x7FFFFFFF)), 2u) << "the table pushed last shadows";
  EXPECT_EQ(tag_of(KeyedRegistry::FindResource(0x80000000)), 1u) << "sorted after 0x7FFFFFFF";
  EXPECT_EQ(KeyedRegistry::FindResource(3), 0u);
  // With the newest table skipped, 0x7FFFFFFF is found in the oldest one with tag 1, while 9 is in
  // no other table and disappears.
  for (s32 count : {0, -1}) {
    Store<s32>(newest + 8, count);
    EXPECT_EQ(tag_of(KeyedRegistry::FindResource(0x7FFFFFFF)), 1u) << "count " << count << " is skipped";
    EXPECT_EQ(KeyedRegistry::FindResource(9), 0u);
  }
}

// What the widget's operation received, and what it answers.
struct Received {
  u32 widget;
  std::array<u32, 7> integers;
  std::array<f64, 4> floats;
};
std::vector<Received> g_received;

// Reads the registers directly, so that it sees all the arguments whatever signature the caller
// assumes: r3 is the widget, r4 to r10 the seven integers, f1 to f4 the floats. The answer 0x5A is
// neither 0 nor 1, so a call that hands it on can be told from one that answers 1.
void RecordCall(PPCContext& ctx, u8*) {
  Received r{ctx.r[3].u32, {}, {}};
  for (u32 i = 0; i < 7; ++i) {
    r.integers[i] = ctx.r[4 + i].u32;
  }
  for (u32 i = 0; i < 4; ++i) {
    r.floats[i] = ctx.f[1 + i].f64;
  }
  g_received.push_back(r);
  ctx.r[3].u64 = 0x5A;
}

using CallById = u32 (*)(u32, u32, u32, u32, u32, u32, u32, u32, f64, f64, f64, f64);

// One row for each call by identifier. The test passes the integers 1 to 7; a row with forced
// index 3 and value 1 expects 1, 2, 3, 1, 5, 6, 7 to arrive.
struct CallCase {
  const char* name;
  CallById call;
  u32 position;      // in the class table, the first operation counted as 1
  // 0x5A where the operation's answer is handed back, 1 where the call does not pass that value
  // on.
  u32 answer;        // when the widget exists
  u32 forced_index;  // which passed-on integer (0 = the second argument) is changed, or 7 for none
  u32 forced_value;
};

class KeyedRegistryCallTest : public KeyedRegistryLookupTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(KeyedRegistryCallTest, ReachesTheOperationAtItsPositionWithTheArgumentsPassedOn) {
  const CallCase& c = GetParam();
  g_received.clear();
  // The other positions stay zero, so only a call through the expected one can reach the recorder.
  std::vector<u32> slots(40, 0);
  slots[c.position - 1] = orv::testing::ImageBuilder::Bind(&RecordCall, "RecordCall");
  const u32 widget = Object(0xC0DE);
  Store<u32>(widget, image_.DispatchTable(slots));
  KeyedRegistryRoot() = widget + 4;

  EXPECT_EQ(c.call(0xBAD, 1, 2, 3, 4, 5, 6, 7, 0.5, 1.5, 2.5, 3.5), 0u) << "unregistered identifier";
  EXPECT_TRUE(g_received.empty()) << "nothing is called for an unregistered identifier";

  // The arguments all differ from one another, so a swapped or dropped one shows up in the
  // comparison.
  ASSERT_EQ(c.call(0xC0DE, 1, 2, 3, 4, 5, 6, 7, 0.5, 1.5, 2.5, 3.5), c.answer);
  ASSERT_EQ(g_received.size(), 1u);
  const Received& r = g_received[0];
  EXPECT_EQ(r.widget, widget);
  std::array<u32, 7> expected{1, 2, 3, 4, 5, 6, 7};
  if (c.forced_index < 7) {
    expected[c.forced_index] = c.forced_value;
  }
  EXPECT_EQ(r.integers, expected);
  EXPECT_EQ(r.floats, (std::array<f64, 4>{0.5, 1.5, 2.5, 3.5}));
}

// Position 6 is listed twice: once with all integers unchanged, and once through the variant that
// raises the fifth from 5 to 6. The row names become test names, so they must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(Family, KeyedRegistryCallTest,
                         ::testing::Values(CallCase{"Sixth", &KeyedRegistry::CallSixthById, 6, 0x5A, 7, 0},
                                           CallCase{"SixthNextIndex", &KeyedRegistry::CallSixthByIdNextIndex, 6, 0x5A,
                                                    4, 6},
                                           CallCase{"Seventh", &KeyedRegistry::CallSeventhById, 7, 0x5A, 7, 0},
                                           CallCase{"Eighth", &KeyedRegistry::CallEighthById, 8, 0x5A, 3, 1},
                                           CallCase{"Ninth", &KeyedRegistry::CallNinthById, 9, 0x5A, 7, 0},
                                           CallCase{"Twentieth", &KeyedRegistry::CallTwentiethById, 20, 1, 0, 1},
                                           CallCase{"TwentySecond", &KeyedRegistry::CallTwentySecondById, 22, 1, 0, 1},
                                           CallCase{"TwentyThird", &KeyedRegistry::CallTwentyThirdById, 23, 0x5A, 7, 0},
                                           CallCase{"ThirtySecond", &KeyedRegistry::CallThirtySecondById, 32, 1, 7, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyedRegistryLookupTest, NextIndexLeavesMinusOneAndVisibilityReadsTheVisibleByte) {
  g_received.clear();
  std::vector<u32> slots(8, 0);
  slots[5] = orv::testing::ImageBuilder::Bind(&RecordCall, "RecordCall");
  // Object() reserves only 24 bytes; this widget gets 256 to leave room for the visible byte
  // written further down.
  const u32 widget = image_.Reserve(256, 4);
  Translate<KeyedRegistryNode>(widget + 4)->key = 0x10;
  Store<u32>(widget, image_.DispatchTable(slots));
  KeyedRegistryRoot() = widget + 4;
  // The index is the fifth integer after the identifier. Adding one to 0xFFFFFFFF would wrap to 0
  // and turn -1 into a real index.
  KeyedRegistry::CallSixthByIdNextIndex(0x10, 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].integers[4], 0xFFFFFFFFu) << "-1 stays -1";

  // The byte has not been written yet, so this first answer counts on reserved memory reading as
  // zero.
  EXPECT_EQ(KeyedRegistry::IsVisibleById(0x10), 0u);
  Store<u8>(widget + kWidgetVisibleByte, 1);
  EXPECT_EQ(KeyedRegistry::IsVisibleById(0x10), 1u);
  EXPECT_EQ(KeyedRegistry::IsVisibleById(0x11), 0u) << "unregistered";
}

}  // namespace
