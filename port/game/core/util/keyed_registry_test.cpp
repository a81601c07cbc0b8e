/*
 * Checks the tree lookup and the table chain search on structures written straight into guest
 * memory. The trees are linked by hand, without Insert, which allows shapes that insertion
 * wouldn't build.
 */
#include "port/game/core/util/keyed_registry.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class KeyedRegistryTest : public orv::testing::GuestTest {
 protected:
  // An object whose node carries `key`, linked under `parent` on one side.
  u32 Object(u32 key) {
    // One class-table word and the 20-byte node.
    u32 object = image_.Reserve(24, 4);
    Translate<KeyedRegistryNode>(object + kKeyedRegistryNodeOffset)->key = key;
    return object;
  }
  static KeyedRegistryNode& Node(u32 object) { return *Translate<KeyedRegistryNode>(object + 4); }
  orv::testing::ImageBuilder image_;
};

TEST_F(KeyedRegistryTest, FindDescendsByUnsignedKeys) {
  EXPECT_EQ(KeyedRegistry::Find(5), 0u) << "empty registry";
  const u32 root = Object(0x7FFFFFFF);
  const u32 low = Object(3);
  const u32 high = Object(0x80000000);
  // Links hold node addresses, so each is the object plus 4, while Find answers the object.
  Node(root).left = low + 4;
  Node(root).right = high + 4;
  KeyedRegistryRoot() = root + 4;
  EXPECT_EQ(KeyedRegistry::Find(0x7FFFFFFF), root);
  EXPECT_EQ(KeyedRegistry::Find(3), low);
  EXPECT_EQ(KeyedRegistry::Find(0x80000000), high) << "0x80000000 sorts after 0x7FFFFFFF";
  EXPECT_EQ(KeyedRegistry::Find(4), 0u);
}

TEST_F(KeyedRegistryTest, ABrokenTreeEndsTheSearch) {
  const u32 a = Object(10);
  // 20 is above 10, so the search keeps going right to the same node and must stop by itself.
  Node(a).right = a + 4;  // a cycle
  KeyedRegistryRoot() = a + 4;
  EXPECT_EQ(KeyedRegistry::Find(20), 0u);
}

TEST_F(KeyedRegistryTest, TableChainAnswersTheNewestTablesValue) {
  // Writes the next table at 0, the count at 8 and the pairs from 12; they must be passed in
  // ascending key order.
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
  const u32 head = image_.Words({new_table});
  EXPECT_EQ(BinarySearchTableChain(head, 5), 555u) << "the newer table shadows";
  EXPECT_EQ(BinarySearchTableChain(head, 1), 100u);
  // The key is found only if it sorts as unsigned, after 5.
  EXPECT_EQ(BinarySearchTableChain(head, 0x90000000), 900u);
  EXPECT_EQ(BinarySearchTableChain(head, 6), 0u);
  Store<s32>(new_table + 8, -3);
  EXPECT_EQ(BinarySearchTableChain(head, 5), 500u) << "a table without records is skipped";
  // Both tables now point at each other, so a missing key ends only by the visit limit.
  Store<u32>(old_table, new_table);  // a cycle
  EXPECT_EQ(BinarySearchTableChain(head, 6), 0u);
  EXPECT_EQ(BinarySearchTableChain(0, 6), 0u);
}

}  // namespace
