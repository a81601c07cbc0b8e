/*
 * Checks a node binding component, and the attachment functions that work on the same record, in
 * guest memory addressed by u32. The cases set the record's instance, node and target words by
 * hand, call an entry point and read the guest words back. Cases that build a component on the
 * heap must also end it through one of its destroy calls, and two of them compare heap use before
 * and after to prove that nothing stays allocated.
 */
#include "port/game/render/instance/node_binding_component.h"

#include <gtest/gtest.h>

#include <utility>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class NodeBindingComponentTest : public orv::testing::GuestTest {
 protected:
  // Tests compare two readings of this figure, so whatever the heap already holds cancels out.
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
  // Filled with a pattern first, so a field that construction forgets to set shows up instead of
  // passing as a zero.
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
  // The argument 1 asks for the component's own memory to be freed along with its parameter block.
  // The heap figure returns to its start only if both go, and c must not be read afterwards.
  GuestVirtualCall<u32>(c, node_binding_slot::kDestroy, 1u);
  EXPECT_EQ(UsedBytes(), before);
}

// An instance of three nodes (identifiers 7, 9, 9) with world matrix i
// translated to (i, 10 i, 100 i), and an attachment bound to `node`.
class InstanceAttachmentTest : public NodeBindingComponentTest {
 protected:
  // The caller must end the returned component with a destroy call; everything else built here
  // belongs to image_. The target area is reserved even without with_target, so a test can see
  // that it stayed untouched.
  u32 Attachment(u32 node, bool with_target) {
    const u32 resource = image_.Reserve(sizeof(RenderResource), 16);
    *Translate<RenderResource>(resource) = RenderResource{};
    const u32 ids[3] = {7, 9, 9};
    u32 nodes[3];
    for (u32 i = 0; i < 3; ++i) {
      // The identifier is the third word of a node record.
      nodes[i] = image_.Words({0, 0, ids[i], 0});
    }
    Translate<RenderResource>(resource)->nodeCount = 3;
    Translate<RenderResource>(resource)->nodeTable = image_.Words({nodes[0], nodes[1], nodes[2]});
    const u32 world = image_.Reserve(3 * 64, 16);
    for (u32 i = 0; i < 3; ++i) {
      // Only the translation row, at byte 48 of each matrix, is written: node 2 gets (2, 20, 200,
      // 1) at world + 176.
      const f32 row[4] = {static_cast<f32>(i), 10.0f * i, 100.0f * i, 1.0f};
      for (u32 k = 0; k < 4; ++k) Store<f32>(world + 64 * i + 48 + 4 * k, row[k]);
    }
    const u32 instance = image_.Reserve(sizeof(RenderInstance), 16);
    *Translate<RenderInstance>(instance) = RenderInstance{};
    RenderInstance::At(instance).definition = resource;
    RenderInstance::At(instance).worldMatrices = world;
    const u32 c = AllocateMemory(sizeof(NodeBindingComponent));
    NodeBindingComponent::Construct(c);
    NodeBindingComponent::At(c).instance = instance;
    NodeBindingComponent::At(c).boundNode = node;
    target_ = image_.Reserve(64, 16);
    // No update in these tests writes -1, so a word still holding it was not touched.
    for (u32 b = 0; b < 64; b += 4) Store<f32>(target_ + b, -1.0f);
    NodeBindingComponent::At(c).boundValue = with_target ? target_ : 0;
    return c;
  }
  f32 T(u32 offset) { return Load<f32>(target_ + offset); }

  orv::testing::ImageBuilder image_;
  u32 target_ = 0;
};

TEST_F(InstanceAttachmentTest, TheTargetFollowsTheFirstMatchingNode) {
  InstanceAttachment::AttachmentScale() = 0.25f;
  const struct {
    const char* what;
    u32 node;
    bool target;
    f32 x, y, z, w, scale;
  } rows[] = {
      {"the root", 7, true, 0, 0, 0, 1, 0.25f},
      {"the first of two nodes 9", 9, true, 1, 10, 100, 1, 0.25f},
      {"no node 5: the target keeps its place", 5, true, -1, -1, -1, -1, -1},
      {"no target", 9, false, -1, -1, -1, -1, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const u32 c = Attachment(r.node, r.target);
    InstanceAttachment::UpdateTarget(c);
    // Bytes 32 to 44 take the node's translation row and 48 to 56 the scale. Identifier 9 matches
    // index 1 first, which gives 1, 10, 100, 1.
    EXPECT_EQ(T(32), r.x);
    EXPECT_EQ(T(36), r.y);
    EXPECT_EQ(T(40), r.z);
    EXPECT_EQ(T(44), r.w);
    EXPECT_EQ(T(48), r.scale);
    EXPECT_EQ(T(56), r.scale);
    EXPECT_EQ(T(60), -1.0f) << "the scale's fourth component is kept";
    InstanceAttachment::DeleteThis(c);
  }
}

TEST_F(InstanceAttachmentTest, DeleteThisReturnsTheBlockAndTheAttachment) {
  const u32 before = UsedBytes();
  const u32 c = AllocateMemory(sizeof(NodeBindingComponent));
  NodeBindingComponent::Construct(c);
  ASSERT_NE(NodeBindingComponent::At(c).parameterBlock, 0u);
  InstanceAttachment::Destruct(c);
  // The block's address is cleared once it is freed, which is what makes a repeated run harmless.
  // The record itself stays readable until DeleteThis.
  EXPECT_EQ(NodeBindingComponent::At(c).parameterBlock, 0u);
  InstanceAttachment::Destruct(c);  // a second run frees nothing twice
  InstanceAttachment::DeleteThis(c);
  EXPECT_EQ(UsedBytes(), before);
}

// Identifiers 7, 9, 9: the lower index wins; no match changes nothing.
TEST_F(InstanceAttachmentTest, BindingByNameTakesTheFirstNodeOfTheName) {
  const u32 c = Attachment(0, false);
  NodeBindingComponent& n = NodeBindingComponent::At(c);
  EXPECT_EQ(NodeBindingComponent::BindNodeByName(c, target_, 9), 1u);
  EXPECT_EQ(n.boundNode, 9u);
  EXPECT_EQ(n.boundValue, target_);
  InstanceAttachment::AttachmentScale() = 1.0f;
  InstanceAttachment::UpdateTarget(c);
  EXPECT_EQ(T(InstanceAttachment::kTargetPositionOffset), 1.0f) << "node 1, not node 2";
  // A failed bind must store neither the new target address nor the new identifier.
  EXPECT_EQ(NodeBindingComponent::BindNodeByName(c, 0x1234, 8), 0u);
  EXPECT_EQ(n.boundNode, 9u);
  EXPECT_EQ(n.boundValue, target_);
  // Identifier 7 does exist in the node table, so only the missing instance can make this bind
  // fail.
  n.instance = 0;
  EXPECT_EQ(NodeBindingComponent::BindNodeByName(c, 0x1234, 7), 0u) << "no instance";
  EXPECT_EQ(n.boundValue, target_);
  NodeBindingComponent::DeletingDestruct(c, 1);
}

TEST_F(NodeBindingComponentTest, TheAccessorsReadTheirWords) {
  orv::testing::ImageBuilder image;
  const u32 c = image.Reserve(sizeof(NodeBindingComponent), 16);
  NodeBindingComponent& n = NodeBindingComponent::At(c);
  n.values[0] = 2.5f;
  n.flag = 0xA5;
  n.word40 = 0x11223344;
  EXPECT_EQ(ObjectAccessors::GetSecondFloat(c), 2.5f);
  EXPECT_EQ(ObjectAccessors::GetFlagByte(c), 0xA5u);
  EXPECT_EQ(ObjectAccessors::GetWordAfterInstance(c), 0x11223344u);
  // The arithmetic wraps at 32 bits: 5 gives 10 - 2 = 8, 0 gives -2 as 0xFFFFFFFE, and 0x80000001
  // doubles to 2 once the top bit is lost, which leaves 0.
  for (const auto& [word, answer] : {std::pair<u32, u32>{5, 8}, {0, 0xFFFFFFFE}, {0x80000001, 0}}) {
    Store<u32>(c + 4, word);
    EXPECT_EQ(ObjectAccessors::DoubledMinusTwo(c), answer) << word;
  }
}

}  // namespace
