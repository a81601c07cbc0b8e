/*
 * Exercises a model's animator on guest memory: creation by type hash, typed writes to track
 * entries, and the answers given when the animator is missing or of another kind. The fixture
 * builds a bare model and can hang a hand-linked entry list on a real track animator, so the
 * expected values follow from the numbers it stores. A class table of scripted functions supplies
 * an animator of unknown kind, which separates the forwarders, which ask anything, from the typed
 * reads, which check the type first.
 */
#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/objects/game_object.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// The scripted answers differ from one another, so a result shows which slot was called.
f32 ScriptedTime(u32) { return 3.5f; }
f32 ScriptedLength(u32) { return 9.0f; }
u32 ScriptedBusy(u32) { return 1; }
// Matches neither kind that CreateAnimator accepts, so the typed operations must turn it down.
u32 UnknownType(u32) { return 0x12345678; }

class ModelAnimatorTest : public orv::testing::GuestTest {
 protected:
  // Read before and after a test's work to show that the animators' memory was given back.
  u32 UsedBytes() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBytes;
  }
  u32 NewModel() {
    const u32 model = image_.Reserve(sizeof(ModelObject));
    ModelObject::Construct(model, 0);
    // Only reserved memory, not a created render instance; these tests compare its address and
    // never draw it.
    ModelObject::At(model).firstInstance = image_.Reserve(kRenderInstanceSize);
    return model;
  }
  static ModelObject& M(u32 model) { return ModelObject::At(model); }
  // A track animator with `count` entries whose positions are 1, 2, 3 ...
  std::vector<u32> TrackEntries(u32 model, u32 count) {
    ModelObject::CreateAnimator(model, kTrackAnimatorType);
    const u32 group = M(model).component;
    // Four floats that start at 0, so a write to the pool's playback time can be seen.
    InstanceGroup::At(group).layerPool = image_.Floats({0, 0, 0, 0});
    std::vector<u32> entries;
    for (u32 i = 0; i < count; ++i) {
      entries.push_back(image_.Reserve(kLayerEntrySize));
      Store<f32>(entries[i] + kTrackEntryPosition, 1.0f + static_cast<f32>(i));
      Store<f32>(entries[i] + kTrackEntrySecondValue, 10.0f + static_cast<f32>(i));
      // Links each entry from the one before it, which makes the list order the same as the vector
      // order.
      if (i > 0) Store<u32>(entries[i - 1] + kLayerEntryNext, entries[i]);
    }
    InstanceGroup::At(group).activeLayers = entries.empty() ? 0u : entries[0];
    return entries;
  }
  ImageBuilder image_;
};

TEST_F(ModelAnimatorTest, CreationMakesEitherKindHoldingTheFirstInstance) {
  const u32 before = UsedBytes();
  const u32 model = NewModel();
  ModelObject::CreateAnimator(model, kTrackAnimatorType);
  const u32 track = M(model).component;
  ASSERT_NE(track, 0u);
  EXPECT_EQ(InstanceGroup::At(track).renderInstance, M(model).firstInstance);
  EXPECT_EQ(GuestVirtualCall<u32>(track, animator_slot::kTypeHash), kTrackAnimatorType);
  // Destroyed by hand before the next creation overwrites the component; the byte count at the end
  // depends on it.
  GuestVirtualCall<u32>(track, animator_slot::kDestroy, 1u);

  ModelObject::CreateAnimator(model, kPlainAnimatorType);
  const u32 plain = M(model).component;
  ASSERT_NE(plain, 0u);
  EXPECT_EQ(NodeBindingComponent::At(plain).instance, M(model).firstInstance);
  EXPECT_EQ(GuestVirtualCall<u32>(plain, animator_slot::kTypeHash), kPlainAnimatorType);

  ModelObject::CreateAnimator(model, 0x12345678);
  EXPECT_EQ(M(model).component, plain) << "an unknown type hash leaves the animator";
  GuestVirtualCall<u32>(plain, animator_slot::kDestroy, 1u);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(ModelAnimatorTest, SetTrackPositionAnswersTheLastOldPositionAndWritesEveryEntry) {
  const u32 model = NewModel();
  EXPECT_EQ(ModelObject::SetTrackPosition(model, 4.0f), PoolZero()) << "no animator";
  TrackEntries(model, 0);
  EXPECT_EQ(ModelObject::SetTrackPosition(model, 4.0f), PoolZero()) << "no entries";
  // With no entries the visitor never runs, so the pool keeps its 0.
  EXPECT_EQ(Load<f32>(InstanceGroup::At(M(model).component).layerPool + kLayerPlaybackTime), 0.0f);
  // Creates a new animator with a new pool, and its entries start at positions 1, 2 and 3.
  const std::vector<u32> entries = TrackEntries(model, 3);
  EXPECT_EQ(ModelObject::SetTrackPosition(model, 4.0f), 3.0f);
  for (u32 entry : entries) {
    EXPECT_EQ(Load<f32>(entry + kTrackEntryPosition), 4.0f);
    EXPECT_EQ(Load<f32>(entry + kTrackEntryPositionCopy), 4.0f);
  }
  EXPECT_EQ(Load<f32>(InstanceGroup::At(M(model).component).layerPool + kLayerPlaybackTime), 4.0f);
  // The previous call left the entries at 4, so 4 is now the old position.
  EXPECT_EQ(GameObject::SetTrackPosition(model, 5.0f), 4.0f) << "the other name";
}

TEST_F(ModelAnimatorTest, TypedWritesReachEveryEntryOfATrackAnimatorOnly) {
  const u32 model = NewModel();
  EXPECT_EQ(ModelObject::SetTrackValue(model, 1.0f), 0u) << "no animator";
  const std::vector<u32> entries = TrackEntries(model, 2);
  EXPECT_EQ(ModelObject::SetTrackValue(model, 0.5f), 1u);
  ModelObject::SetTrackWord(model, 0xABCD);
  ModelObject::SetTrackParameters(model, 1, 2, 3, 4);
  for (u32 entry : entries) {
    EXPECT_EQ(Load<f32>(entry + kTrackEntryValue), 0.5f);
    EXPECT_EQ(Load<u32>(entry + kTrackEntryWord), 0xABCDu);
    // The first and the last of the four words are checked, at +0 and +12.
    EXPECT_EQ(Load<u32>(entry + kLayerEntryCallback), 1u);
    EXPECT_EQ(Load<u32>(entry + kLayerEntryCallback + 12), 4u);
  }
  EXPECT_EQ(ModelObject::GetFirstTrackValue(model), 0.5f);
  // The first entry was given 10 + 0, and none of the three writes above touches that field.
  EXPECT_EQ(ModelObject::GetTrackSecondValue(model), 10.0f);

  // A plain animator ignores the writes and answers its own time.
  const u32 plain = NewModel();
  ModelObject::CreateAnimator(plain, kPlainAnimatorType);
  // The plain animator answers its time from values[0], so 2.25 serves both as a marker against
  // stray writes and as the expected time.
  NodeBindingComponent::At(M(plain).component).values[0] = 2.25f;
  EXPECT_EQ(ModelObject::SetTrackValue(plain, 9.0f), 0u);
  EXPECT_EQ(f32{NodeBindingComponent::At(M(plain).component).values[0]}, 2.25f);
  EXPECT_EQ(ModelObject::GetTrackTime(plain), 2.25f);
  EXPECT_EQ(ModelObject::GetTrackSecondValue(plain), PoolZero());
  EXPECT_EQ(ModelObject::GetFirstTrackValue(plain), PoolZero());
}

TEST_F(ModelAnimatorTest, ReadsWithoutAnAnimatorOrOfAnotherKindAnswerThePoolZero) {
  const u32 model = NewModel();
  EXPECT_EQ(ModelObject::GetTrackTime(model), PoolZero());
  EXPECT_EQ(ModelObject::GetFirstTrackValue(model), PoolZero());
  EXPECT_EQ(ModelObject::GetTrackSecondValue(model), PoolZero());
  EXPECT_EQ(ModelObject::GetAnimationTime(model), PoolZero());
  EXPECT_EQ(ModelObject::IsAnimationBusy(model), 0u);
  EXPECT_EQ(ModelObject::PlayAnimation(model, 1, 1.0f, 0.0f, 0, 0.0f), 0u);
  // These two calls have no result to compare; they must simply return without an animator.
  ModelObject::ForwardAnimatorSlot20(model);
  ModelObject::RunAnimatorUpdate(model, 0);

  // Fills all 17 slots with a callable function first, so no slot is empty, and then replaces 1,
  // 15 and 16 for type, time and length.
  std::vector<u32> slots(17, ImageBuilder::Bind(GuestEntry<&ScriptedBusy>, "busy"));
  slots[1] = ImageBuilder::Bind(GuestEntry<&UnknownType>, "type");
  slots[15] = ImageBuilder::Bind(GuestEntry<&ScriptedTime>, "time");
  slots[16] = ImageBuilder::Bind(GuestEntry<&ScriptedLength>, "length");
  M(model).component = image_.Object(image_.DispatchTable(slots), 56);
  // Slot 15 would have answered 3.5, so the pool's zero shows that the type test stopped the call.
  EXPECT_EQ(ModelObject::GetTrackTime(model), PoolZero()) << "another kind";
  EXPECT_EQ(ModelObject::SetTrackPosition(model, 1.0f), PoolZero());
  EXPECT_EQ(ModelObject::GetAnimationTime(model), 3.5f) << "the forwarders ask any kind";
  EXPECT_EQ(ModelObject::GetAnimationLength(model), 9.0f);
  EXPECT_EQ(ModelObject::IsAnimationBusy(model), 1u);
}

}  // namespace
