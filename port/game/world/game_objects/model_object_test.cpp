/*
 * Tests build models on a guest heap or in reserved image memory, attach components by hand and
 * read the resulting guest words back. Objects made by the allocator let a test compare heap use
 * before and after destruction, while objects placed in image memory are constructed in place and
 * not destroyed. Layer and track tests link their entries themselves, starting from a group's
 * activeLayers, so the walk through the list can be checked entry by entry.
 */
#include "port/game/world/game_objects/model_object.h"

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/instance_group.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class ModelObjectTest : public orv::testing::GuestTest {
 protected:
  // Reads the allocator's current total, so two calls around a piece of work show whether each
  // block taken in between was given back.
  u32 UsedBytes() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBytes;
  }
  ImageBuilder image_;
};

TEST_F(ModelObjectTest, CreationNamesTheModelAndDestructionFreesItAndItsComponent) {
  EXPECT_EQ(ModelObject::CreateByName(0, image_.Text("box")), 0u) << "no item, no model";
  // Measured before the model and its component exist, so the comparison at the end covers both
  // blocks.
  const u32 before = UsedBytes();
  const u32 model = ModelObject::CreateByName(image_.Reserve(16), image_.Text("box"));
  ASSERT_NE(model, 0u);
  const ModelObject& m = ModelObject::At(model);
  EXPECT_EQ(m.nameHash, NameId("box"));
  EXPECT_EQ(m.flags, model_flag::kAfterConstruction);
  EXPECT_EQ(f32{m.scale.y}, 1.0f);
  // The group comes from the heap and not from image memory, because destroying the model has to
  // free it along with the model.
  const u32 group = AllocateMemory(sizeof(InstanceGroup));
  InstanceGroup::Construct(group);
  ModelObject::At(model).component = group;
  GuestVirtualCall<u32>(model, model_slot::kDestroy, 1u);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(ModelObject::CreateFromNodeList(0, 1, image_.Text("box")), 0u);
}

TEST_F(ModelObjectTest, SetTransformSnapsOnceThenKeepsThePreviousValues) {
  // Reserved image memory holds the model here, so Construct is called directly and no destroy
  // call follows.
  const u32 model = image_.Reserve(sizeof(ModelObject));
  ModelObject::Construct(model, 0);
  ModelObject& m = ModelObject::At(model);
  const GuestVector4 p1{1, 2, 3, 0};
  const GuestVector4 r1{0, 0, 0, 1};
  // Construction leaves a snap pending. This first call therefore writes 1, 2, 3 to the previous
  // position as well as the current one, and uses the snap up.
  ModelObject::SetTransform(&m, &p1, &r1, 1);
  EXPECT_EQ(f32{m.previousPosition.x}, 1.0f) << "a pending snap writes both halves";
  EXPECT_EQ(m.flags & model_flag::kSnapPending, 0u);
  EXPECT_NE(m.flags & model_flag::kTransformWritten, 0u);
  const GuestVector4 p2{4, 5, 6, 0};
  ModelObject::SetTransform(&m, &p2, &r1, 1);
  // With no snap pending, only the current half moves: x is now 4 while the previous x still reads
  // 1.
  EXPECT_EQ(f32{m.previousPosition.x}, 1.0f);
  EXPECT_EQ(f32{m.position.x}, 4.0f);

  // Clearing all flags first means the shown bits checked below can only come from UpdateAndShow.
  m.flags = 0;
  tol::system::ScopedCallLog calls;
  ModelObject::UpdateAndShow(model);
  EXPECT_EQ(m.flags & model_flag::kShown, model_flag::kShown);
  // Only keeps the two named calls out of everything logged, so the check covers their order and
  // number and ignores other calls.
  EXPECT_EQ(calls.Only({"ModelObject::UpdateTransform", "ModelObject::UpdateInstances"}),
            (std::vector<std::string>{"ModelObject::UpdateTransform", "ModelObject::UpdateInstances"}));
}

TEST_F(ModelObjectTest, EventCallbacksGoToEveryLayerEntryOfAnInstanceGroup) {
  const u32 model = image_.Reserve(sizeof(ModelObject));
  ModelObject::Construct(model, 0);
  ModelObject::InstallEventCallback(model, 1, 2, 3, 4);  // no component: nothing happens

  const u32 group = image_.Reserve(sizeof(InstanceGroup));
  InstanceGroup::Construct(group);
  ModelObject::At(model).component = group;
  // The list is wired by hand: activeLayers points at the first entry, whose next word points at
  // the second.
  const u32 first = image_.Reserve(kLayerEntrySize);
  const u32 second = image_.Reserve(kLayerEntrySize);
  InstanceGroup::At(group).activeLayers = first;
  Store<u32>(first + kLayerEntryNext, second);
  ModelObject::InstallEventCallback(model, 0x11, 0x22, 0x33, 0x44);
  for (u32 entry : {first, second}) {
    EXPECT_EQ(Load<u32>(entry + kLayerEntryCallback), 0x11u);
    // The four arguments lie in consecutive words, so the last one is found 12 bytes after the
    // first.
    EXPECT_EQ(Load<u32>(entry + kLayerEntryCallback + 12), 0x44u);
  }

  Store<u32>(second + kLayerEntryNext, first);  // a list that loops ends at the cap
  ModelObject::InstallEventCallback(model, 0x55, 0, 0, 0);
  EXPECT_EQ(Load<u32>(first + kLayerEntryCallback), 0x55u);

  const u32 other = image_.Reserve(sizeof(InstanceGroup));
  InstanceGroup::Construct(other);
  EXPECT_EQ(GuestVirtualCall<u32>(other, instance_group_slot::kTypeHash), kInstanceGroupTypeHash);
  // Without a render instance there is no clip table to play from.
  EXPECT_EQ(GuestVirtualCall<u32>(other, instance_group_slot::kPlay, 0xF7050A5Bu, 1.0f, 0.0f, 0x7FFFFFFFu, 0.0f), 0u);
  // A play that fails must not leave a half-made layer entry in the active list.
  EXPECT_EQ(InstanceGroup::At(other).activeLayers, 0u);
}

// Answers the type query for a component that is not an instance group; the track test puts it in
// a dispatch table.
u32 PlainAnimatorType(u32) { return 0xA12CD244; }

// Three track entries: the position goes to every entry and the playback
// record, and the third entry's old position is the answer.
TEST_F(ModelObjectTest, TrackValueAndPositionGoToEveryEntryOfATrackAnimator) {
  const u32 model = image_.Reserve(sizeof(ModelObject));
  ModelObject::Construct(model, 0);
  EXPECT_EQ(ModelObject::SetTrackPosition(model, 4.0f), 0.0f) << "no animator";
  const u32 group = image_.Reserve(sizeof(InstanceGroup));
  InstanceGroup::Construct(group);
  ModelObject::At(model).component = group;
  EXPECT_EQ(ModelObject::SetTrackPosition(model, 4.0f), 0.0f) << "no entries";
  // The group's layerPool points at this playback record, whose time word must follow the track
  // position.
  const u32 playback = image_.Floats({0, 0, 0, 0});
  InstanceGroup::At(group).layerPool = playback;
  u32 entries[3];
  for (u32 i = 0; i < 3; ++i) {
    entries[i] = image_.Reserve(kLayerEntrySize);
    // The positions start at 1, 2 and 3. Since all differ from each other and from the new 4, an
    // answer of 3 can only be the third entry's old position.
    Store<f32>(entries[i] + kTrackEntryPosition, 1.0f + static_cast<f32>(i));
    if (i > 0) Store<u32>(entries[i - 1] + kLayerEntryNext, entries[i]);
  }
  InstanceGroup::At(group).activeLayers = entries[0];
  EXPECT_EQ(ModelObject::SetTrackPosition(model, 4.0f), 3.0f);
  ModelObject::SetTrackValue(model, 0.5f);
  for (u32 entry : entries) {
    EXPECT_EQ(Load<f32>(entry + kTrackEntryPosition), 4.0f);
    // The float behind the position takes the new value too, so both hold 4 after one call.
    EXPECT_EQ(Load<f32>(entry + kTrackEntryPosition + 4), 4.0f);
    EXPECT_EQ(Load<f32>(entry + kTrackEntryValue), 0.5f);
  }
  EXPECT_EQ(Load<f32>(playback + kLayerPlaybackTime), 4.0f);

  // Another kind of component is left alone.
  const u32 plain = image_.Reserve(16);
  // The object's first word is its dispatch table. Slot 0 stays empty and slot 1 holds the type
  // query, the one call this component has to answer.
  Store<u32>(plain, image_.DispatchTable({0, ImageBuilder::Bind(GuestEntry<&PlainAnimatorType>, "PlainAnimatorType")}));
  ModelObject::At(model).component = plain;
  ModelObject::SetTrackValue(model, 9.0f);
  // The value set earlier survives, so the 9 was not written through to the former group's
  // entries.
  EXPECT_EQ(Load<f32>(entries[0] + kTrackEntryValue), 0.5f);
}

TEST_F(ModelObjectTest, ANodeListMakesTheModelOfItsNamedItem) {
  // The chain the lookup follows: the list holds an item, the item's fourth word points at this
  // block, and this block's third word is the hash 0x77 that is searched for.
  const u32 bound = image_.Words({0, 0, 0x77, 0});
  const u32 item = image_.Words({0, 0, 0, bound});
  // Twelve bytes hold the count, the address of the item array and the array itself, a single item
  // placed directly behind the header.
  const u32 list = AllocateMemory(12);
  Store<u32>(list, 1);
  Store<u32>(list + 4, list + 8);
  Store<u32>(list + 8, item);
  EXPECT_EQ(ModelObject::CreateFromNodeList(list, 0x78, image_.Text("box")), 0u) << "no item of that hash";
  const u32 model = ModelObject::CreateFromNodeList(list, 0x77, image_.Text("box"));
  ASSERT_NE(model, 0u);
  // The model's first render instance has to refer to the very block found through the hash, which
  // shows that the right item was used.
  EXPECT_EQ(Load<u32>(ModelObject::At(model).firstInstance + kRenderInstanceDefinitionOffset), bound);
}

}  // namespace
