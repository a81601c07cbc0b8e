/*
 * Builds a small container with two groups in allocated memory and checks what instantiation makes
 * of it: which nodes become models or bare instances, in what chain order, and with which name and
 * track. Later tests damage one word or text at a time, expect a logged refusal or an unnamed
 * model, and put the old value back before the container is used again. The last test makes
 * allocation requests fail one by one and compares heap statistics. Tests that fill the lists
 * repeatedly pair Init with DestroyAll, so that each round starts empty.
 */
#include "port/game/world/objects/model_instantiation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/id_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::DefinitionListBuilder;

constexpr u32 kModelA = 0xA0000001;
constexpr u32 kModelB = 0xA0000002;
constexpr u32 kBare = 0xB0000001;
// Never added to the container, though group one lists it, so its lookup must fail.
constexpr u32 kMissing = 0xDEAD0001;
constexpr u32 kGroupOne = 0x60000001;
constexpr u32 kGroupTwo = 0x60000002;

class ModelInstantiationTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The builder takes its memory from AllocateMemory, since the code under test refuses tables
    // that lie outside an allocation.
    DefinitionListBuilder b(AllocateMemory);
    // The only definition with both a name and the group track, so it is the one whose name hash
    // and started layer can be checked.
    b.Add({.id = kModelA, .nodes = {{}}, .animations = {GroupTrackIdentifier()}, .model = true, .name = "ALPHA"});
    b.Add({.id = kModelB, .nodes = {{}}, .animations = {}, .model = true, .name = nullptr});
    b.Add({.id = kBare, .nodes = {{}}, .animations = {}, .model = false, .name = nullptr});
    // Mixes both kinds with a missing node in the middle, so one pass covers the model path, the
    // bare path and the skip.
    b.AddGroup(kGroupOne, {kModelA, kMissing, kBare, kModelB});
    b.AddGroup(kGroupTwo, {kBare});
    container_ = b.Build();
    lists_ = image_.Reserve(sizeof(ObjectLists));
    // The clip of the first model's track: an object with a class table.
    clip_ = std::make_unique<orv::testing::RecordingClass>(image_);
    const u32 item = NodeList::FindByNameHash(container_, kModelA);
    // Replaces the address of the animation list with a one-word list holding the recording
    // class's table address, so that starting the track finds an object there.
    Store<u32>(Load<u32>(item + DefinitionListBuilder::kItemAnimations), image_.Words({clip_->table()}));
  }
  ObjectLists& Lists() { return *Translate<ObjectLists>(lists_); }
  u32 Group(u32 identifier) { return IdTable::FindEntry(container_, identifier); }
  // Follows links at the render instance's offset for models and instances alike, so it relies on
  // both keeping their next link in the same place. The limit of 16 ends a chain that loops.
  std::vector<u32> Chain(u32 first) {
    std::vector<u32> out;
    for (u32 o = first; o != 0 && out.size() < 16; o = Load<u32>(o + kRenderInstanceNextOffset)) {
      out.push_back(o);
    }
    return out;
  }
  // The definition record a model or instance was made from.
  static u32 RecordOf(u32 instance) { return Load<u32>(instance + kRenderInstanceDefinitionOffset); }
  static u32 IdOf(u32 instance) { return DefinitionListBuilder::IdOf(RecordOf(instance)); }
  // A model has no definition of its own to compare; its identifier comes from the record of its
  // first instance.
  static u32 ModelId(u32 model) { return IdOf(ModelObject::At(model).firstInstance); }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::RecordingClass> clip_;
  u32 container_ = 0;
  u32 lists_ = 0;
};

TEST_F(ModelInstantiationTest, AModelByNameHoldsItsInstanceAndAGroupAndIsLinkedNowhere) {
  const u32 name = image_.Text("ALPHA");
  // Runs once without a name and once with one, to cover both results of the name hash.
  for (const u32 text : {0u, name}) {
    const u32 model = InstantiateByName(container_, kModelA, text);
    ASSERT_NE(model, 0u);
    const ModelObject& m = ModelObject::At(model);
    EXPECT_EQ(ModelId(model), kModelA);
    // The 5 is the length of "ALPHA" without its final zero.
    EXPECT_EQ(m.nameHash, text == 0 ? 0u : HashNameLookup2(name, 5, 0x04C11DB7)) << "a name of 0 gives identifier 0";
    ASSERT_NE(m.component, 0u);
    EXPECT_EQ(InstanceGroup::At(m.component).renderInstance, m.firstInstance);
    EXPECT_EQ(m.next, 0u);
  }
  EXPECT_EQ(InstantiateByName(0, kModelA, 0), 0u);
  EXPECT_EQ(InstantiateByName(container_, kMissing, 0), 0u);

  // A single word set to 0 serves as an empty chain head.
  const u32 head = image_.Words({0});
  const u32 added = ObjectChain::AddByName(head, container_, kModelB, 0);
  EXPECT_EQ(Load<u32>(head), added);
  EXPECT_EQ(ObjectChain::AddByName(head, container_, kMissing, 0), 0u);
  EXPECT_EQ(Load<u32>(head), added) << "nothing pushed for a missing node";
}

TEST_F(ModelInstantiationTest, ABareInstanceIsCompletedInOrderBeforeItsFirstDraw) {
  tol::system::ScopedCallLog log;
  const u32 instance = ObjectLists::AddInstanceByName(&Lists(), container_, kBare, 0x77);
  ASSERT_NE(instance, 0u);
  // Only the listed calls are kept from the log. The first four come from the creation itself and
  // the last three from CreateInstanceByName, so a changed order of its steps fails here.
  EXPECT_EQ(log.Only({"RenderInstance::Create", "RenderInstance::UpdateTransforms", "RenderInstance::UpdateEmitters",
                      "ComputeMatrixCofactorsBatch"}),
            (std::vector<std::string>{// the creation's own passes
                                      "RenderInstance::Create", "RenderInstance::UpdateTransforms",
                                      "RenderInstance::UpdateTransforms", "ComputeMatrixCofactorsBatch",
                                      // under the identity parent, then completed
                                      "RenderInstance::UpdateTransforms", "RenderInstance::UpdateEmitters",
                                      "ComputeMatrixCofactorsBatch"}));
  const RenderInstance& r = RenderInstance::At(instance);
  EXPECT_EQ(r.parent, 0u) << "the identity parent is only lent to the first transform pass";
  EXPECT_EQ(r.flags & kRenderInstanceNoParentFlag, 0);
  EXPECT_EQ(Lists().instances, instance);
  EXPECT_EQ(ObjectLists::AddInstanceByName(&Lists(), 0, kBare, 0), 0u);
  EXPECT_EQ(ObjectLists::AddInstanceByName(&Lists(), container_, kMissing, 0), 0u);
  // The two failed additions above must not have changed the chain.
  EXPECT_EQ(Chain(Lists().instances), std::vector<u32>{instance});
}

TEST_F(ModelInstantiationTest, AGroupLandsInReverseMemberOrderSkippingMissingNodesAndExclusions) {
  struct Row {
    const char* name;
    std::vector<u32> excluded;
    bool instantiated;
  };
  // In the last row the matching identifier comes second, so the scan has to go past the first
  // entry to find it.
  const Row rows[] = {{"no exclusions", {}, true},
                      {"another group excluded", {kGroupTwo}, true},
                      {"this group excluded", {kGroupTwo, kGroupOne}, false}};
  for (const Row& row : rows) {
    ObjectLists& lists = Lists();
    ObjectLists::Init(&lists);
    u32 excluded = 0;
    if (!row.excluded.empty()) {
      // Allocated rather than reserved from the image, because an exclusion list outside an
      // allocation makes the function refuse the group.
      excluded = AllocateMemory(4 * static_cast<u32>(row.excluded.size()));
      for (u32 i = 0; i < row.excluded.size(); ++i) {
        Store<u32>(excluded + 4 * i, row.excluded[i]);
      }
    }
    ObjectLists::InstantiateGroup(&lists, Group(kGroupOne), container_, 0, static_cast<u32>(row.excluded.size()),
                                  excluded);
    std::vector<u32> models;
    for (const u32 m : Chain(lists.models)) {
      models.push_back(ModelId(m));
    }
    std::vector<u32> instances;
    for (const u32 i : Chain(lists.instances)) {
      instances.push_back(IdOf(i));
    }
    // The members are A, missing, bare, B. Front insertion gives models B, A, and the bare node
    // goes to the other list.
    EXPECT_EQ(models, row.instantiated ? (std::vector<u32>{kModelB, kModelA}) : std::vector<u32>{}) << row.name;
    EXPECT_EQ(instances, row.instantiated ? std::vector<u32>{kBare} : std::vector<u32>{}) << row.name;
    // Index 1 is model A, because B was pushed in front of it.
    if (row.instantiated) {
      // A model node's name text names its model.
      EXPECT_EQ(ModelObject::At(Chain(lists.models)[1]).nameHash, NameId("ALPHA")) << row.name;
    }
    ObjectLists::DestroyAll(&lists);
  }
  // Tracks are requested here as well, to show that a null group returns before anything is
  // started.
  ObjectLists::InstantiateGroup(&Lists(), 0, container_, 1, 0, 0);
  EXPECT_EQ(Lists().models, 0u) << "nothing for a null group";
}

TEST_F(ModelInstantiationTest, StartedTracksRunTheGamesTrackAtFullRateEndlesslyFromTheStart) {
  ObjectLists::InstantiateGroups(&Lists(), container_, 1, 0, 0);
  std::vector<u32> started;
  for (const u32 model : Chain(Lists().models)) {
    // A group whose track did not start has no active layer, so it is passed over.
    const u32 layer = InstanceGroup::At(ModelObject::At(model).component).activeLayers;
    if (layer == 0) {
      continue;
    }
    started.push_back(ModelId(model));
    // The active layer entry is read as a playback record, where the arguments given to Play can
    // be checked.
    const AnimationPlayback& p = AnimationPlayback::At(layer);
    EXPECT_EQ(p.trackId, GroupTrackIdentifier());
    EXPECT_EQ(f32{p.speed}, 1.0f);
    EXPECT_EQ(p.loops, 0x7FFFFFFFu);
    EXPECT_EQ(f32{p.time}, 0.0f);
  }
  EXPECT_EQ(started, std::vector<u32>{kModelA}) << "only the model whose definition has the track";
  // The bare node is a member of both groups and is made once for each, which gives 2.
  EXPECT_EQ(Chain(Lists().instances).size(), 2u) << "both groups, in table order";
}

TEST_F(ModelInstantiationTest, AContainerThatDoesNotFitItsAllocationIsRefused) {
  struct Row {
    const char* name;
    u32 offset;  // the word made too large
    u32 value;
  };
  const u32 groups = Load<u32>(container_ + DefinitionListBuilder::kListGroups);
  // 0x01000000 groups exceed the cap of 65536. 0x00100000 members would need 0x400000 bytes, more
  // than the small list's allocation holds.
  const Row rows[] = {{"group count", DefinitionListBuilder::kListGroupCount, 0x01000000},
                      {"member count", 0, 0x00100000}};
  for (const Row& row : rows) {
    // An offset of 0 marks the member count row, whose word is the count at +4 of the first group
    // entry.
    const u32 word = row.offset != 0 ? container_ + row.offset : groups + 4;
    const u32 saved = Load<u32>(word);
    Store<u32>(word, row.value);
    ObjectLists::Init(&Lists());
    orv::testing::ScopedLogCapture capture;
    ObjectLists::InstantiateGroups(&Lists(), container_, 0, 0, 0);
    EXPECT_TRUE(capture.Contains("reaches outside its allocation")) << row.name;
    // Holds for the member count row too: only the first group is refused, and the second contains
    // just the bare node, which makes no model.
    EXPECT_EQ(Lists().models, 0u) << row.name;
    // Restored before the next row, so that each row tests a single damaged word.
    Store<u32>(word, saved);
    ObjectLists::DestroyAll(&Lists());
  }
}

// Found by the scene-container fuzz target: a group table or a member list
// off its words' alignment was bound as a record anyway.
TEST_F(ModelInstantiationTest, AGroupTableOrMemberListOffItsAlignmentIsRefused) {
  const u32 groups_word = container_ + DefinitionListBuilder::kListGroups;
  const u32 groups = Load<u32>(groups_word);
  const struct {
    const char* name;
    u32 word;
    u32 value;
  } rows[] = {{"group table", groups_word, groups + 1}, {"member list", groups + 8, Load<u32>(groups + 8) + 2}};
  for (const auto& row : rows) {
    const u32 saved = Load<u32>(row.word);
    Store<u32>(row.word, row.value);
    ObjectLists::Init(&Lists());
    orv::testing::ScopedLogCapture capture;
    ObjectLists::InstantiateGroups(&Lists(), container_, 0, 0, 0);
    EXPECT_TRUE(capture.Contains("word boundary") || capture.Contains("reaches outside its allocation")) << row.name;
    // A bad member list refuses only its own group, so the second group may still add its
    // instance; a bad table refuses them all.
    if (row.word == groups_word) {
      EXPECT_EQ(Lists().models, 0u) << "no group of a refused table";
      EXPECT_EQ(Lists().instances, 0u);
    }
    Store<u32>(row.word, saved);
    ObjectLists::DestroyAll(&Lists());
  }
}

// Found by the scene-container fuzz target: a node's name text was hashed
// with no bound, reading past the loaded block when it had no end there.
TEST_F(ModelInstantiationTest, ANameThatDoesNotEndInsideItsAllocationIsNoName) {
  const u32 item = NodeList::FindByNameHash(container_, kModelA);
  const u32 record = DefinitionListBuilder::RootOf(item);
  const u32 text = Load<u32>(record + DefinitionListBuilder::kNodeNameText);
  ASSERT_NE(text, 0u);
  EXPECT_EQ(scene_container::NodeNameText(item), text) << "a terminated text inside its block";

  HoldingAllocation block;
  ASSERT_TRUE(FindHoldingAllocation(text, &block));
  const std::string saved(Translate<char>(text));
  // Overwrites everything up to the end of the block, so that no zero byte is left to end the
  // text.
  tol::memory::Fill(text, 'A', static_cast<u32>(block.end() - text));
  {
    orv::testing::ScopedLogCapture capture;
    EXPECT_EQ(scene_container::NodeNameText(item), 0u);
    EXPECT_TRUE(capture.Contains("does not end inside an allocation"));
    ObjectLists::Init(&Lists());
    ObjectLists::InstantiateGroups(&Lists(), container_, 0, 0, 0);
    ASSERT_NE(Lists().models, 0u) << "the node is still made, without a name";
    u32 unnamed = 0;
    // Looks for model A by its definition, since the lost name can no longer identify it; model B
    // is unnamed from the start and must not be counted.
    for (u32 model = Lists().models; model != 0; model = ModelObject::At(model).next) {
      if (ModelId(model) == kModelA) {
        unnamed += ModelObject::At(model).nameHash == 0u ? 1 : 0;
      }
    }
    EXPECT_EQ(unnamed, 1u);
    ObjectLists::DestroyAll(&Lists());
  }
  // The extra byte writes the final zero back, which makes the text a valid name again for the
  // checks below.
  tol::memory::Write(text, saved.c_str(), static_cast<u32>(saved.size() + 1));

  // The name record itself outside every allocation.
  const u32 table = Load<u32>(item + NodeList::kItemBindingOffset);
  // Memory reserved from the image belongs to no allocation, so the record address itself is
  // refused before its text is read.
  const u32 loose = image_.Reserve(16);
  Store<u32>(table, loose);
  orv::testing::ScopedLogCapture capture;
  EXPECT_EQ(scene_container::NodeNameText(item), 0u);
  EXPECT_TRUE(capture.Contains("lies outside any allocation"));
  Store<u32>(table, record);
}

TEST_F(ModelInstantiationTest, AFailedAllocationAtAnyStepLeavesNothingBehind) {
  namespace hook = allocation_failure_testing;
  auto statistics = [] {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s;
  };
  // Each round fails a different request, so the failure falls on successive steps of the
  // creation.
  for (u32 nth = 0; nth < 12; ++nth) {
    const HeapStatistics before = statistics();
    ObjectLists::Init(&Lists());
    {
      // The inner scope ends the forced failure before the lists are destroyed and the heap is
      // measured.
      const hook::ScopedRequestFailure failure(nth);
      ObjectLists::InstantiateGroups(&Lists(), container_, 1, 0, 0);
    }
    for (const u32 m : Chain(Lists().models)) {
      // A model that reached the chain must have its render instance; its component is not
      // checked, because a failed group allocation leaves that at 0.
      EXPECT_NE(ModelObject::At(m).firstInstance, 0u) << "request " << nth;
    }
    ObjectLists::DestroyAll(&Lists());
    const HeapStatistics after = statistics();
    // Bytes and blocks are both compared with the values from before the round, so a leftover
    // allocation from a half-finished object shows up.
    EXPECT_EQ(after.usedBytes, before.usedBytes) << "request " << nth;
    EXPECT_EQ(after.usedBlocks, before.usedBlocks) << "request " << nth;
  }
}

}  // namespace
