#include "port/game/render/instance/node_binding_component.h"

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"

namespace {

class NodeBindingComponentTest : public orv::testing::GuestTest {
 protected:
  u32 UsedBytes() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBytes;
  }
};

TEST_F(NodeBindingComponentTest, ConstructionFillsTheFieldsAndTheDestructorReturnsBothBlocks) {
  const u32 before = UsedBytes();
  const u32 c = AllocateMemory(sizeof(NodeBindingComponent));
  ASSERT_NE(c, 0u);
  for (u32 b = 0; b < sizeof(NodeBindingComponent); b += 4) Store<u32>(c + b, 0xDEADBEEF);
  NodeBindingComponent::Construct(c);
  const NodeBindingComponent& n = NodeBindingComponent::At(c);
  EXPECT_EQ(n.classTable, NodeBindingComponentClassTable());
  EXPECT_EQ(f32{n.values[2]}, 0.0f);
  EXPECT_EQ(n.orderKey, 0x7FFFFFFFu);
  EXPECT_EQ(n.flag, 0u);
  EXPECT_EQ(n.boundValue, 0u);
  const u32 block = n.parameterBlock;
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Load<f32>(block + 24), 1.0f);
  EXPECT_EQ(Load<u32>(block + 44), kNodeBindingParameterType);
  EXPECT_EQ(Load<u32>(block + 48), kNodeBindingParameterType);
  EXPECT_EQ(Load<u32>(block + 76), 0u);

  EXPECT_EQ(GuestVirtualCall<u32>(c, node_binding_slot::kTypeHash), kNodeBindingComponentTypeHash);
  NodeBindingComponent::At(c).values[0] = 2.5f;
  EXPECT_EQ(GuestVirtualCall<f32>(c, node_binding_slot::kGetTime), 2.5f) << "the time is the first value";
  GuestVirtualCall<u32>(c, node_binding_slot::kDestroy, 1u);
  EXPECT_EQ(UsedBytes(), before);
}

}  // namespace
