#include "port/game/world/scene_types/animated_model.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/registration_test_support.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/scene/scene_constants.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/instance_group_double.h"

namespace {

using orv::testing::ImageBuilder;
using tol::system::ScopedCallLog;
namespace st = animated_model_state;

constexpr u32 kCrate = 0x0C0FFEE1;
constexpr u32 kBarrel = 0x0BA55E11;
constexpr u32 kWave = 0x12345678;
constexpr u32 kGroup = 0x600D0001;
constexpr u32 kPartSize = 96;

u32 Count(const ScopedCallLog& log, const std::string& prefix) {
  const auto calls = log.calls();
  return static_cast<u32>(
      std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

class AnimatedModelTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    GlobalIdMap::Construct();
    image_.WordAt(kSceneUnitRotation + 12, 0x3F800000);  // (0, 0, 0, 1)
    list_ = NodeListOf({kBarrel, kCrate});
    player_.emplace(InstanceGroupClassTable());
  }
  void TearDown() override {
    player_.reset();
    GuestTest::TearDown();
  }
  static u32 UsedA() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBytes;
  }
  // A node list of bound items named by the identifiers, its array in an
  // allocation as loaded lists are.
  u32 NodeListOf(std::initializer_list<u32> names) {
    const u32 array = AllocateMemory(4 * static_cast<u32>(names.size()));
    u32 i = 0;
    for (u32 name : names) {
      const u32 record = loaded_file_test::Zeroed(64);
      Store<u32>(record + NodeList::kRecordNameOffset, name);
      const u32 item = loaded_file_test::Zeroed(128);
      orv::testing::BindItem(item, loaded_file_test::Zeroed(orv::testing::kBindBlockSize), record);
      Store<u32>(array + 4 * i++, item);
    }
    return image_.Words({static_cast<u32>(names.size()), array});
  }
  // Gives the instance `count` parts of its own definition; answers the parts.
  std::vector<u32> GiveParts(u32 instance, u32 count) {
    const u32 definition = image_.Reserve(64);
    Store<u32>(definition + kDefinitionPartCountOffset, count);
    const u32 table = image_.Reserve(4 * count);
    std::vector<u32> parts;
    for (u32 i = 0; i < count; ++i) {
      parts.push_back(image_.Reserve(kPartSize));
      Store<u32>(table + 4 * i, parts.back());
    }
    Store<u32>(instance + kRenderInstanceDefinitionOffset, definition);
    Store<u32>(instance + kRenderInstancePartTableOffset, table);
    return parts;
  }
  // An attached record whose model's first instance has one part.
  u32 Attached() {
    const u32 record = image_.Reserve(sizeof(AnimatedModel));
    AnimatedModel::Construct(record);
    EXPECT_EQ(AnimatedModel::AttachModel(record, list_, kCrate, 0), 1u);
    part_ = GiveParts(First(record), 1)[0];
    return record;
  }
  static AnimatedModel& R(u32 record) { return AnimatedModel::At(record); }
  static ModelObject& M(u32 record) { return ModelObject::At(R(record).model); }
  static u32 First(u32 record) { return M(record).firstInstance; }

  ImageBuilder image_;
  std::optional<orv::testing::InstanceGroupDouble> player_;
  u32 list_ = 0;
  u32 part_ = 0;
};

TEST_F(AnimatedModelTest, ConstructionAndAttachSetTheRecord) {
  const u32 record = image_.Reserve(sizeof(AnimatedModel));
  tol::memory::Fill(record, 0xCD, sizeof(AnimatedModel));
  AnimatedModel::Construct(record);
  EXPECT_EQ(R(record).reserved0 | R(record).reserved1 | R(record).model, 0u);
  EXPECT_EQ(R(record).state, st::kDetached);
  EXPECT_EQ(R(record).ownTransform, 1u);
  EXPECT_EQ(R(record).animationId, kNoAnimation);

  for (u32 list : {0u, list_}) {
    EXPECT_EQ(AnimatedModel::AttachModel(record, list, kWave, 0), 0u) << "no list, or no such node";
    EXPECT_EQ(R(record).state, st::kDetached);
    EXPECT_EQ(R(record).model, 0u);
  }

  ScopedCallLog log;
  ASSERT_EQ(AnimatedModel::AttachModel(record, list_, kCrate, 0), 1u);
  EXPECT_EQ(R(record).state, st::kIdle);
  EXPECT_EQ(R(record).animationId, kNoAnimation);
  const u32 player = M(record).component;
  ASSERT_NE(player, 0u);
  EXPECT_EQ(InstanceGroup::At(player).renderInstance, First(record));
  EXPECT_EQ(Count(log, "InstanceGroup::Play 9268B9EF 1 1 00000000 1"), 1u) << "initialisation plays the rest";
}

TEST_F(AnimatedModelTest, AttachPlacesTheModelByItsParent) {
  // Without a parent: at the origin with the unit rotation.
  const u32 own = image_.Reserve(sizeof(AnimatedModel));
  AnimatedModel::Construct(own);
  ASSERT_EQ(AnimatedModel::AttachModel(own, list_, kCrate, 0), 1u);
  EXPECT_EQ(R(own).ownTransform, 1u);
  EXPECT_EQ(f32{M(own).position.x}, 0.0f);
  EXPECT_EQ(f32{M(own).rotation.w}, 1.0f);
  EXPECT_EQ(f32{M(own).rotation.x}, 0.0f);
  EXPECT_NE(M(own).flags & model_flag::kTransformWritten, 0u);
  EXPECT_EQ(Load<u8>(First(own) + kRenderInstanceFlagOffset) & kRenderInstanceNoParentFlag, 0)
      << "a new instance derives its root from no parent matrix";

  // With one: flag 0x40 cleared, the parent stored, the transform left alone.
  const u32 parent = image_.Reserve(kRenderInstanceSize);
  const u32 hung = image_.Reserve(sizeof(AnimatedModel));
  AnimatedModel::Construct(hung);
  ScopedCallLog log;
  ASSERT_EQ(AnimatedModel::AttachModel(hung, list_, kBarrel, parent), 1u);
  EXPECT_EQ(R(hung).ownTransform, 0u);
  EXPECT_EQ(Load<u32>(First(hung) + kRenderInstanceParentOffset), parent);
  EXPECT_EQ(Load<u8>(First(hung) + kRenderInstanceFlagOffset) & kRenderInstanceNoParentFlag, 0);
  EXPECT_EQ(Count(log, "ModelObject::SetTransform"), 0u);
  EXPECT_EQ(M(hung).flags & model_flag::kTransformWritten, 0u);
}

TEST_F(AnimatedModelTest, AttachOverAnOwnedModelDeletesItOnce) {
  const u32 before = UsedA();
  const u32 record = AllocateMemory(sizeof(AnimatedModel));
  AnimatedModel::Construct(record);
  ASSERT_EQ(AnimatedModel::AttachModel(record, list_, kCrate, 0), 1u);
  const u32 first = R(record).model;
  ScopedCallLog log;
  ASSERT_EQ(AnimatedModel::AttachModel(record, list_, kBarrel, 0), 1u);
  EXPECT_NE(R(record).model, first);
  EXPECT_EQ(Count(log, "ModelObject::DeletingDestructor"), 1u);
  AnimatedModel::Destroy(record);
  EXPECT_EQ(Count(log, "ModelObject::DeletingDestructor"), 2u);
  EXPECT_EQ(UsedA(), before) << "both models, their instances and players and the record are freed";

  // ReleaseModel deletes the model and keeps the record.
  const u32 kept = image_.Reserve(sizeof(AnimatedModel));
  AnimatedModel::Construct(kept);
  ASSERT_EQ(AnimatedModel::AttachModel(kept, list_, kCrate, 0), 1u);
  AnimatedModel::ReleaseModel(kept);
  EXPECT_EQ(R(kept).model, 0u);
  AnimatedModel::ReleaseModel(kept);
  EXPECT_EQ(Count(log, "ModelObject::DeletingDestructor"), 3u);
  EXPECT_EQ(UsedA(), before);
  AnimatedModel::Destroy(0);
}

TEST_F(AnimatedModelTest, StatesFollowThePlayerAndThePartBlocks) {
  struct Case {
    const char* name;
    s32 repeat;
    u32 played;         // what the player's Play answers
    u32 still_playing;  // what IsPlaying answers in the first update
    u32 blocks;         // the part's block size when the update runs
    s32 after_start;
    u32 id_after_start;
    s32 after_update;
    u32 id_after_update;
  };
  const Case cases[] = {
      {"once, still running", 0, 1, 1, 0, st::kPlayingOnce, kWave, st::kPlayingOnce, kWave},
      {"once, run out, no blocks", 0, 1, 0, 0, st::kPlayingOnce, kWave, st::kIdle, kNoAnimation},
      {"once, run out, blocks held", 0, 1, 0, 64, st::kPlayingOnce, kWave, st::kStopping, kNoAnimation},
      {"looping", kRepeatForever, 1, 0, 0, st::kLooping, kWave, st::kLooping, kWave},
      {"a few repeats", 3, 1, 0, 0, st::kLooping, kWave, st::kLooping, kWave},
      {"not found", 0, 0, 0, 0, st::kIdle, kNoAnimation, st::kIdle, kNoAnimation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 record = Attached();
    player_->SetPlayAnswer(c.played);
    player_->SetPlaying(c.still_playing);
    ScopedCallLog log;
    EXPECT_EQ(AnimatedModel::StartAnimation(record, kWave, c.repeat, 0) & 0xFF, c.played);
    EXPECT_EQ(R(record).state, c.after_start);
    EXPECT_EQ(R(record).animationId, c.id_after_start);
    EXPECT_EQ(Count(log, fmt::format("InstanceGroup::Play {:08X} 1 0 {:08X} 0", kWave, static_cast<u32>(c.repeat))),
              1u);
    Store<u32>(part_ + kPartBlockSizeOffset, c.blocks);
    EXPECT_EQ(AnimatedModel::UpdateAnimationState(record), 1u);
    EXPECT_EQ(R(record).state, c.after_update);
    EXPECT_EQ(R(record).animationId, c.id_after_update);
    const bool ran_out = c.after_start == st::kPlayingOnce && c.still_playing == 0;
    EXPECT_EQ(Count(log, "InstanceGroup::Play 9268B9EF 1 1 00000000 1"), ran_out ? 1u : 0u) << "the reset's rest";
  }
}

// The speeds, fades and offsets handed to the player are the image's One
// and Zero words, read where they lie.
TEST_F(AnimatedModelTest, ThePlayerGetsTheImagesOneAndZero) {
  image_.FloatAt(match_constant::kOne, 2.0f);
  image_.FloatAt(match_constant::kZero, 0.5f);
  ScopedCallLog log;
  const u32 record = Attached();
  EXPECT_EQ(Count(log, "InstanceGroup::Play 9268B9EF 2 2 00000000 2"), 1u) << "the rest at initialisation";
  AnimatedModel::StartAnimation(record, kWave, 0, 0);
  EXPECT_EQ(Count(log, fmt::format("InstanceGroup::Play {:08X} 2 0.5 00000000 0.5", kWave)), 1u) << "a start";
  AnimatedModel::ResetAnimation(record, 0);
  EXPECT_EQ(Count(log, "InstanceGroup::Play 9268B9EF 2 2 00000000 2"), 2u) << "the rest at a reset";
}

TEST_F(AnimatedModelTest, StoppingAnswersZeroOnceWhenTheBlocksAreGone) {
  const u32 record = Attached();
  Store<u32>(part_ + kPartBlockSizeOffset, 32);
  EXPECT_EQ(AnimatedModel::ResetAnimation(record, 0), 32u);
  EXPECT_EQ(R(record).state, st::kStopping);
  EXPECT_EQ(R(record).animationId, kRestAnimationId);
  EXPECT_EQ(AnimatedModel::UpdateAnimationState(record), 1u);
  EXPECT_EQ(R(record).state, st::kStopping);
  Store<u32>(part_ + kPartBlockSizeOffset, 0);
  EXPECT_EQ(AnimatedModel::UpdateAnimationState(record), 0u);
  EXPECT_EQ(R(record).state, st::kIdle);
  EXPECT_EQ(AnimatedModel::UpdateAnimationState(record), 1u);
  EXPECT_EQ(R(record).state, st::kIdle);
}

TEST_F(AnimatedModelTest, InitialisationResetsPlayerAndPartsAndKeepsDetached) {
  const u32 record = Attached();
  Store<u8>(part_ + kPartFlagOffset, 7);
  Store<u32>(part_ + kPartBlockSizeOffset, 48);
  Store<u32>(part_ + kPartBlockOffset, 0x40001000);
  PartByteCounter() = 100;
  R(record).state = st::kDetached;  // as after a failed re-attach that kept the model
  R(record).animationId = kWave;
  ScopedCallLog log;
  AnimatedModel::InitModelParts(record);
  EXPECT_EQ(R(record).state, st::kDetached);
  EXPECT_EQ(R(record).animationId, kNoAnimation);
  EXPECT_EQ(Count(log, "InstanceGroup::Play 9268B9EF"), 1u);
  EXPECT_EQ(Load<u8>(part_ + kPartFlagOffset), 0);
  EXPECT_EQ(Load<u32>(part_ + kPartBlockSizeOffset) | Load<u32>(part_ + kPartBlockOffset), 0u);
  EXPECT_EQ(PartByteCounter(), 148u) << "the block's size goes back to the budget";

  R(record).state = st::kLooping;
  AnimatedModel::InitModelParts(record);
  EXPECT_EQ(R(record).state, st::kIdle);
}

TEST_F(AnimatedModelTest, ShowAndHideTouchOnlyTheFirstInstance) {
  const u32 record = Attached();
  const u32 second = image_.Reserve(kRenderInstanceSize);
  Store<u32>(First(record) + kRenderInstanceNextOffset, second);
  const std::vector<u32> firsts = {part_};
  const std::vector<u32> seconds = GiveParts(second, 2);
  for (u32 p : seconds) Store<u8>(p + kPartVisibleOffset, 1);

  AnimatedModel::StartAnimation(record, kWave, 0, 1);
  EXPECT_EQ(Load<u8>(part_ + kPartShownOffset), 1);
  EXPECT_EQ(Load<u8>(part_ + kPartVisibleOffset), 0) << "only the first byte";
  for (u32 p : seconds) EXPECT_EQ(Load<u8>(p + kPartShownOffset), 0) << "only the first instance";

  Store<u8>(part_ + kPartVisibleOffset, 1);
  for (u32 p : seconds) Store<u8>(p + kPartShownOffset, 1);
  AnimatedModel::ResetAnimation(record, 0);
  EXPECT_EQ(Load<u8>(part_ + kPartShownOffset), 1) << "no hide byte, nothing hidden";
  AnimatedModel::ResetAnimation(record, 1);
  EXPECT_EQ(Load<u8>(part_ + kPartShownOffset) | Load<u8>(part_ + kPartVisibleOffset), 0);
  for (u32 p : seconds) {
    EXPECT_EQ(Load<u8>(p + kPartShownOffset), 1);
    EXPECT_EQ(Load<u8>(p + kPartVisibleOffset), 1);
  }
}

TEST_F(AnimatedModelTest, ADetachedRecordIgnoresEveryOperation) {
  const u32 record = image_.Reserve(sizeof(AnimatedModel));
  AnimatedModel::Construct(record);
  GuestVector4& v = *Translate<GuestVector4>(image_.Reserve(16));
  ScopedCallLog log;
  EXPECT_EQ(AnimatedModel::StartAnimation(record, kWave, 0, 1), 0u);
  EXPECT_EQ(AnimatedModel::ResetAnimation(record, 1), 0u);
  EXPECT_EQ(AnimatedModel::UpdateAnimationState(record), 1u);
  AnimatedModel::SetModelVector(record, &v);
  AnimatedModel::Draw(record);
  EXPECT_TRUE(log.calls().empty());
  EXPECT_EQ(R(record).state, st::kDetached);
  EXPECT_EQ(R(record).animationId, kNoAnimation);

  // Attached, the same operations reach the model.
  const u32 attached = Attached();
  M(attached).flags = M(attached).flags | model_flag::kShown;
  AnimatedModel::SetModelVector(attached, &v);
  AnimatedModel::Draw(attached);
  AnimatedModel::UpdateAnimationState(attached);
  EXPECT_EQ(Count(log, "ModelObject::UpdateAndDrawNoHook"), 1u);
  EXPECT_EQ(Count(log, "DrawNodeChildren"), 1u);
  EXPECT_EQ(Count(log, "ModelObject::RunAnimatorUpdate"), 1u);
}

TEST_F(AnimatedModelTest, WithoutAPlayerNothingStarts) {
  const u32 record = Attached();
  const u32 player = M(record).component;
  M(record).component = 0;  // as when the player's block could not be had
  FreeMemory(player);
  ScopedCallLog log;
  EXPECT_EQ(AnimatedModel::StartAnimation(record, kWave, 0, 0), 0u);
  EXPECT_EQ(R(record).state, st::kIdle);
  EXPECT_EQ(R(record).animationId, kNoAnimation);
  Store<u32>(part_ + kPartBlockSizeOffset, 16);
  EXPECT_EQ(AnimatedModel::ResetAnimation(record, 0), 16u);
  EXPECT_EQ(R(record).state, st::kStopping) << "the reset only recomputes the state";
  R(record).state = st::kPlayingOnce;
  EXPECT_EQ(AnimatedModel::UpdateAnimationState(record), 1u);
  EXPECT_EQ(R(record).state, st::kStopping) << "without a player nothing runs: the reset follows";
  EXPECT_EQ(Count(log, "InstanceGroup::"), 0u);
}

TEST_F(AnimatedModelTest, AttachSurvivesEachOfItsAllocationsFailing) {
  // Request n of the attach fails, n = 0, 1, ... until the attach makes no
  // more requests. One of the model's answers 0 and leaves nothing behind;
  // the player's leaves the model without a player, so nothing plays; the
  // player's layer pool leaves a player without layers.
  enum Outcome { kDetached, kWithoutPlayer, kWithoutLayers, kWhole };
  std::vector<Outcome> outcomes;
  for (u32 n = 0;; ++n) {
    SCOPED_TRACE(fmt::format("request {} fails", n));
    ASSERT_LT(n, 50u) << "the attach never ends its requests";
    const u32 record = image_.Reserve(sizeof(AnimatedModel));
    AnimatedModel::Construct(record);
    const u32 before = UsedA();
    ScopedCallLog log;
    allocation_failure_testing::FailRequest(n);
    const u32 attached = AnimatedModel::AttachModel(record, list_, kCrate, 0);
    allocation_failure_testing::Disarm();
    const bool refused = allocation_failure_testing::Refused();
    if (attached == 0) {
      outcomes.push_back(kDetached);
      EXPECT_TRUE(refused);
      EXPECT_EQ(R(record).state, st::kDetached);
      EXPECT_EQ(R(record).model, 0u);
      EXPECT_EQ(UsedA(), before) << "a half-built model is freed";
      continue;
    }
    EXPECT_EQ(R(record).state, st::kIdle);
    const u32 player = M(record).component;
    if (player == 0) {
      outcomes.push_back(kWithoutPlayer);
      EXPECT_EQ(Count(log, "InstanceGroup::"), 0u) << "no player, nothing played";
      EXPECT_EQ(AnimatedModel::StartAnimation(record, kWave, 0, 0), 0u);
      EXPECT_EQ(R(record).animationId, kNoAnimation);
    } else {
      outcomes.push_back(InstanceGroup::At(player).layerPool == 0u ? kWithoutLayers : kWhole);
      EXPECT_EQ(InstanceGroup::At(player).renderInstance, First(record));
    }
    AnimatedModel::ReleaseModel(record);
    EXPECT_EQ(UsedA(), before) << "the model, its instance and its player are freed";
    if (!refused) {
      break;
    }
  }
  EXPECT_EQ(outcomes.back(), kWhole) << "the run without a refusal";
  for (Outcome o : {kDetached, kWithoutPlayer, kWithoutLayers}) {
    EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), o), outcomes.end()) << "outcome " << o << " was met";
  }
}

class AnimatedModelCreateTest : public AnimatedModelTest {
 protected:
  void Register(u32 group, u32 list) { registration_test::RegisterOneEntry(group, list); }
};

TEST_F(AnimatedModelCreateTest, FailuresAnswerNullAndFreeEverything) {
  Register(kGroup, list_);
  Register(kGroup + 1, 0);
  struct Case {
    const char* name;
    u32 group;
    u32 model;
  };
  const Case cases[] = {
      {"no group", kNoAnimation, kCrate},
      {"no model", kGroup, kNoAnimation},
      {"unregistered group", kGroup + 2, kCrate},
      {"entry without a list", kGroup + 1, kCrate},
      {"no such node", kGroup, kWave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 before = UsedA();
    EXPECT_EQ(AnimatedModel::CreateById(c.group, c.model), 0u);
    EXPECT_EQ(UsedA(), before);
  }
  const u32 before = UsedA();
  EXPECT_EQ(AnimatedModel::Create(0, kCrate), 0u);
  EXPECT_EQ(UsedA(), before);

  const u32 record = AnimatedModel::CreateById(kGroup, kCrate);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(R(record).state, st::kIdle);
  EXPECT_EQ(R(record).ownTransform, 1u);
  AnimatedModel::Destroy(record);
  EXPECT_EQ(UsedA(), before);
}

TEST_F(AnimatedModelCreateTest, CreateByNameHashesTheNameAndTheFixedGroup) {
  const char* name = "crate";
  const u32 hash = HashNameLookup2(image_.Text(name), static_cast<u32>(std::strlen(name)), kNameSeed);
  const u32 group = HashNameLookup2(AnimatedModelGroupNameText(), 22, kNameSeed);
  EXPECT_EQ(AnimatedModel::CreateByName(image_.Text(name)), 0u) << "the group is not registered yet";
  Register(group, NodeListOf({kBarrel, hash}));
  const u32 record = AnimatedModel::CreateByName(image_.Text(name));
  ASSERT_NE(record, 0u);
  EXPECT_EQ(R(record).state, st::kIdle);
  EXPECT_EQ(AnimatedModel::CreateByName(image_.Text("drum")), 0u) << "no node of that name";
}

TEST_F(AnimatedModelTest, NodeListFindsTheFirstItemOfTheName) {
  const u32 array = AllocateMemory(12);
  const u32 unbound = loaded_file_test::Zeroed(16);
  const u32 record = loaded_file_test::Zeroed(32);
  Store<u32>(record + NodeList::kRecordNameOffset, kCrate);
  const u32 a = loaded_file_test::Zeroed(kRenderResourceSize);
  const u32 b = loaded_file_test::Zeroed(kRenderResourceSize);
  const u32 table = loaded_file_test::Zeroed(orv::testing::kBindBlockSize);
  orv::testing::BindItem(a, table, record);
  orv::testing::BindItem(b, table, record);
  Store<u32>(unbound + NodeList::kItemBindingOffset, table);  // a binding, but no nodes
  Store<u32>(array, unbound);
  Store<u32>(array + 4, a);
  Store<u32>(array + 8, b);
  const u32 list = image_.Words({3, array});
  EXPECT_EQ(NodeList::FindByNameHash(list, kCrate), a);
  EXPECT_EQ(NodeList::FindByNameHash(list, 0), unbound) << "an unbound item counts as 0";
  EXPECT_EQ(NodeList::FindByNameHash(list, kWave), 0u);
  EXPECT_EQ(NodeList::FindByNameHash(image_.Words({0, 0}), 0), 0u) << "an empty list";
  EXPECT_EQ(NodeList::FindByNameHash(image_.Words({100, array}), kCrate), 0u) << "the array overruns its block";
  EXPECT_EQ(NodeList::FindByNameHash(image_.Words({1, image_.Reserve(4)}), kCrate), 0u) << "not loaded";
  EXPECT_EQ(NodeList::NamedRecord(a), record);
  EXPECT_EQ(NodeList::NamedRecord(unbound), 0u);

  // Found by the scene-container fuzz target: an item or record off its
  // words' alignment was bound as a record.
  struct Case {
    u32 word;
    u32 value;
    const char* what;
  };
  for (const Case& c : {Case{array + 4, a + 1, "an item off its alignment"},
                        Case{a + NodeList::kItemBindingOffset, table + 2, "a binding off its alignment"},
                        Case{table, record + 2, "a record off its alignment"}}) {
    const u32 saved = Load<u32>(c.word);
    Store<u32>(c.word, c.value);
    EXPECT_EQ(NodeList::FindByNameHash(list, kCrate), 0u) << c.what;
    Store<u32>(c.word, saved);
  }
  EXPECT_EQ(NodeList::FindByNameHash(list, kCrate), a);
}

}  // namespace
