#include "port/game/sound/actions/action_node.h"

#include <gtest/gtest.h>

#include "port/game/sound/framework/framework_globals.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class ActionRootTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Kind n's pair is {n + 0x10, n + 0x40}.
    for (u32 kind = 0; kind <= kLastActionKind + 1; ++kind) {
      Store<u8>(kActionStepTable + kind * 2, static_cast<u8>(kind + 0x10));
      Store<u8>(kActionStepTable + kind * 2 + 1, static_cast<u8>(kind + 0x40));
    }
    root_ = image_.Reserve(ActionNode::kSize, 4);
    ActionRootInstance() = root_;
  }
  ActionNode& Root() { return *Translate<ActionNode>(root_); }
  orv::testing::ImageBuilder image_;
  u32 root_ = 0;
};

TEST_F(ActionRootTest, StartingAKindSetsTheRecordFromTheStepTable) {
  Root().clock = 500;
  Root().step = 7;
  EXPECT_EQ(ActionRoot::StartKind(12), 0u);
  EXPECT_EQ(Root().kind, 12u);
  EXPECT_EQ(Root().clock, 0u);
  EXPECT_EQ(Root().subState, 0x1Cu) << "the first byte of kind 12's pair";
  EXPECT_EQ(Root().state, ActionNode::kRunning);
  EXPECT_EQ(Root().step, 0u);
}

TEST_F(ActionRootTest, ARunningRootKindsOutsideTheTableAndNoRootAreRefused) {
  ASSERT_EQ(ActionRoot::StartKind(1), 0u);
  Root().clock = 40;
  EXPECT_EQ(ActionRoot::StartKind(2), 1u) << "a second start";
  EXPECT_EQ(Root().kind, 1u);
  EXPECT_EQ(Root().clock, 40u) << "nothing changed";

  Root().state = 0;
  for (u32 kind : {0u, 21u, 0x10000u}) {
    EXPECT_EQ(ActionRoot::StartKind(kind), 1u) << kind;
    EXPECT_EQ(Root().kind, 1u);
  }
  EXPECT_EQ(ActionRoot::StartKind(20), 0u) << "the last kind";
  ActionRootInstance() = 0;
  Root().state = 0;
  EXPECT_EQ(ActionRoot::StartKind(3), 1u);
}

}  // namespace
