/*
 * Checks that a flag written through a parent chain reaches only the topmost object, and that a
 * looped chain is left untouched.
 */
#include <gtest/gtest.h>

#include "port/game/world/objects/game_object_root.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class GameObjectRootTest : public orv::testing::GuestTest {
 protected:
  u32 Object(u32 parent) {
    // 512 bytes cover both fields used, the parent word at +460 and the flag byte at +464.
    const u32 object = image_.Reserve(512, 4);
    Store<u32>(object + GameObject::kParentOffset, parent);
    return object;
  }
  static u8 Flag(u32 object) { return Load<u8>(object + GameObject::kFlagOffset); }
  orv::testing::ImageBuilder image_;
};

TEST_F(GameObjectRootTest, TheTopmostObjectOfTheChainTakesTheFlag) {
  const u32 root = Object(0);
  const u32 middle = Object(root);
  const u32 leaf = Object(middle);
  GameObject::SetRootFlag(leaf, 1);
  EXPECT_EQ(Flag(root), 1);
  EXPECT_EQ(Flag(middle), 0);
  EXPECT_EQ(Flag(leaf), 0);
  GameObject::SetRootFlag(root, 0);
  EXPECT_EQ(Flag(root), 0) << "a topmost object takes its own flag";
}

TEST_F(GameObjectRootTest, AChainThatLoopsStoresNothing) {
  const u32 a = Object(0);
  const u32 b = Object(a);
  // Closes a loop of two, as b already points to a; the walk gives up after 256 steps.
  Store<u32>(a + GameObject::kParentOffset, b);
  GameObject::SetRootFlag(a, 1);
  EXPECT_EQ(Flag(a), 0);
  EXPECT_EQ(Flag(b), 0);
}

}  // namespace
