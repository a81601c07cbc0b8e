/*
 * Tests the life of the match's effect and voice pools, from set-up through spawning, updating and
 * stopping to release. The tests register the models they need, call SetUpPools, drive MatchMode
 * and then compare the order of the idle and active lists, which shows which instance was taken or
 * returned. Used block counts taken before set-up and after release show whether memory came back.
 * Two tests fill the allocator on purpose to make set-up fail at a chosen point, and the last one
 * checks the focus point read from a loaded world.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "kit/system/call_log.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/lighting/instance_lighting.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/match_test_support.h"
#include "port/game/world/nodes/node_set_reader.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/objects/model_object.h"
#include "testing/world_file_builder.h"

namespace {

namespace st = animated_model_state;
using tol::system::ScopedCallLog;

u32 Count(const ScopedCallLog& log, const std::string& name) {
  const auto calls = log.calls();
  return static_cast<u32>(std::count(calls.begin(), calls.end(), name));
}

// Counts live blocks of allocator A. Equal counts before set-up and after release mean that no
// block was left behind.
u32 UsedBlocks() {
  HeapStatistics s{};
  AllocatorA().GetStatistics(&s);
  return s.usedBlocks;
}

class EffectPoolsTest : public match_test::MatchFixture {
 protected:
  void SetUp() override {
    MatchFixture::SetUp();
    // A lift other than 0 lets a followed position be told from the owner's own, whose height is 0
    // in these tests.
    GetMatchTuning().effectLift = 2.0f;
    // Started animations keep playing unless a test lets them end.
    player_->SetPlaying(1);
  }
  // The vectors are placed in a guest stack frame. The unit rotation and a scale of 1 are the same
  // for each spawn, so tests vary only kind, tag and position.
  void Spawn(s32 kind, u32 tag, const GuestVector4& position) {
    GuestStackFrame frame(3 * sizeof(GuestVector4));
    GuestVector4* v = frame.as<GuestVector4>();
    v[0] = position;
    v[1] = *Translate<GuestVector4>(kUnitRotation);
    v[2] = GuestVector4{1.0f, 1.0f, 1.0f, 1.0f};
    MatchMode::SpawnEffect(mode_, kind, tag, &v[0], &v[1], &v[2]);
  }
  static const GuestVector4& PositionOf(u32 instance) { return ModelObject::At(R(instance).model).position; }
  // An owner node: position at +16, second position where the match reads it.
  u32 Owner(GuestVector4 first, GuestVector4 second) {
    // Only x, y and z of each position are written, the three values that the effect update reads.
    const u32 node = image_.Reserve(128, 4);
    for (u32 i = 0; i < 3; ++i) {
      Store<f32>(node + match_unit::kPosition + 4 * i, (&first.x)[i]);
      Store<f32>(node + match_unit::kSecondPosition + 4 * i, (&second.x)[i]);
    }
    return node;
  }
};

TEST_F(EffectPoolsTest, SetUpFillsEveryKindsIdleListInArrayOrderAndTheVoiceRings) {
  RegisterEffectModels();
  MatchMode::SetUpPools(mode_);
  for (u32 k = 0; k < kEffectKindCount; ++k) {
    SCOPED_TRACE(k);
    ASSERT_NE(M().effectArrays[k], 0u);
    EXPECT_EQ(M().effectCounts[k], kEffectInstanceCounts[k]);
    // The array address points past a leading count word, so the block itself begins 4 bytes
    // earlier.
    EXPECT_EQ(Load<u32>(M().effectArrays[k] - 4), static_cast<u32>(kEffectInstanceCounts[k])) << "the leading count";
    EXPECT_EQ(M().effectModelIds[k], NameId(kEffectModelNames[k]));
    const std::vector<u32> idle = IdleOf(k);
    ASSERT_EQ(idle.size(), static_cast<size_t>(kEffectInstanceCounts[k]));
    for (u32 j = 0; j < idle.size(); ++j) {
      EXPECT_EQ(idle[j], Instance(k, j));
      EXPECT_EQ(R(idle[j]).state, st::kIdle);
      EXPECT_NE(R(idle[j]).model, 0u);
    }
    // The tail is checked apart from the walk, which follows the next links from the head and
    // would not notice a wrong tail.
    EXPECT_EQ(M().effectIdle[k].tail, idle.back());
    EXPECT_TRUE(ActiveOf(k).empty());
  }
  for (u32 g = 0; g < kSoundGroupCount; ++g) {
    EXPECT_EQ(M().soundCounts[g], 3);
    EXPECT_EQ(M().soundCursor[g], 0);
    EXPECT_NE(M().soundVoices[g], 0u);
  }
  MatchMode::ReleasePools(mode_);
}

// Kind 4 alone is left unregistered, so the other kinds must load around the gap.
TEST_F(EffectPoolsTest, AMissingModelUnloadsItsKindAndAMissingGroupEveryKind) {
  std::vector<u32> kinds;
  for (u32 k = 0; k < kEffectKindCount; ++k) {
    if (k != 4) {
      kinds.push_back(k);
    }
  }
  RegisterEffectModels(kinds);
  // Taken after the models are registered, so that their blocks do not count as a leak.
  const u32 before = UsedBlocks();
  MatchMode::SetUpPools(mode_);
  for (u32 k = 0; k < kEffectKindCount; ++k) {
    EXPECT_EQ(M().effectArrays[k] != 0u, k != 4) << k;
  }
  // Both ends are joined with a bitwise or, so one comparison shows that head and tail are 0.
  EXPECT_EQ(M().effectIdle[4].head | M().effectIdle[4].tail, 0u);
  Spawn(4, 0, At(1, 2, 3));
  EXPECT_TRUE(ActiveOf(4).empty()) << "an unloaded kind spawns nothing";
  MatchMode::ReleasePools(mode_);
  EXPECT_EQ(UsedBlocks(), before) << "the failed kind's array went back at once";

  // Without the group the set-up makes no effect pools at all.
  GlobalIdMap::Construct();
  // The id map has just been constructed anew, so the names registered above are no longer found.
  MatchMode::SetUpPools(mode_);
  for (u32 k = 0; k < kEffectKindCount; ++k) {
    EXPECT_EQ(M().effectArrays[k], 0u) << k;
  }
  MatchMode::ReleasePools(mode_);
}

// Starves the allocator to an exact point. Blocks of the sizes set-up will ask for are reserved,
// all remaining memory is taken, and then the reserved blocks are freed, leaving holes for two of
// kind 4's five instances.
TEST_F(EffectPoolsTest, AKindWhoseThirdInstanceCannotAttachIsUnloadedWithTheModelsItMade) {
  RegisterEffectModels({4});
  const u32 baseline = UsedBlocks();
  // Room for the voices, the kind's array and two attaches, and nothing
  // else.
  std::vector<u32> kept;
  // Set-up allocates the voice arrays as well, and without room of their own they could use up the
  // holes meant for the effect kind.
  for (u32 g = 0; g < kSoundGroupCount; ++g) {
    kept.push_back(AllocateMemory(kVoicesPerGroup * sizeof(SoundGroupVoice)));
  }
  // One word for the leading count, then the five instances of kind 4.
  kept.push_back(AllocateMemory(4 + 5 * sizeof(AnimatedModel)));
  for (int i = 0; i < 2; ++i) {
    // The instance of the kind's one-node model with its data block and
    // its mesh batch part's one matrix.
    kept.push_back(AllocateMemory(kRenderInstanceSize));
    kept.push_back(AllocateMemory(static_cast<u32>(RenderInstance::DataBlockSize(1, 0, 0, 0, 0))));
    kept.push_back(AllocateMemory(kLightingItemRecordSize));
    kept.push_back(AllocateMemory(sizeof(ModelObject)));
    kept.push_back(AllocateMemory(sizeof(InstanceGroup)));
  }
  std::vector<u32> taken;
  // Each size is requested until the allocator answers 0, from 1 MiB down to 4 bytes, so that
  // smaller and smaller gaps are filled too.
  for (u32 size : {1u << 20, 1u << 16, 1u << 12, 1024u, 256u, 64u, 16u, 4u}) {
    for (u32 block = AllocatorA().Allocate(size, 0); block != 0; block = AllocatorA().Allocate(size, 0)) {
      taken.push_back(block);
    }
  }
  // Freed only after the filling, so these are the only holes that set-up can use.
  for (u32 block : kept) {
    FreeMemory(block);
  }
  {
    // The log covers set-up alone; the release at the end must not add to the destructor count.
    ScopedCallLog log;
    MatchMode::SetUpPools(mode_);
    EXPECT_EQ(Count(log, "ModelObject::CreateByName"), 2u);
    EXPECT_EQ(Count(log, "ModelObject::DeletingDestructor"), 2u) << "the two models went with the array";
  }
  EXPECT_EQ(M().effectArrays[4], 0u);
  EXPECT_EQ(M().effectIdle[4].head | M().effectIdle[4].tail, 0u);
  // The filler blocks go back before the final count, which would otherwise include them.
  for (u32 block : taken) {
    FreeMemory(block);
  }
  MatchMode::ReleasePools(mode_);
  EXPECT_EQ(UsedBlocks(), baseline);
}

// Here no holes are left at all, so every voice array and every effect array fails.
TEST_F(EffectPoolsTest, AVoiceGroupWhoseArrayCannotBeHadCountsNoVoices) {
  RegisterEffectModels();
  const u32 baseline = UsedBlocks();
  std::vector<u32> taken;
  for (u32 size : {1u << 20, 1u << 16, 1u << 12, 1024u, 256u, 64u, 16u, 4u}) {
    for (u32 block = AllocatorA().Allocate(size, 0); block != 0; block = AllocatorA().Allocate(size, 0)) {
      taken.push_back(block);
    }
  }
  MatchMode::SetUpPools(mode_);
  for (u32 g = 0; g < kSoundGroupCount; ++g) {
    EXPECT_EQ(M().soundVoices[g], 0u);
    // The count must drop from its usual 3 to 0, as the voice functions called below have no array
    // to work on.
    EXPECT_EQ(M().soundCounts[g], 0) << "group " << g;
  }
  for (u32 k = 0; k < kEffectKindCount; ++k) {
    EXPECT_EQ(M().effectArrays[k], 0u);
  }
  // Nothing to play, fade, update or stop, and nothing touched.
  MatchMode::PlayVoice(mode_, 0, 0x11, 0.0f);
  MatchMode::FadeVoice(mode_, 0, 0x11, 0.0f);
  MatchMode::UpdateVoices(mode_);
  MatchMode::StopAllVoices(mode_);
  // The cursor has not moved, so PlayVoice gave up before choosing a voice.
  EXPECT_EQ(M().soundCursor[0], 0);
  for (u32 block : taken) {
    FreeMemory(block);
  }
  MatchMode::ReleasePools(mode_);
  EXPECT_EQ(UsedBlocks(), baseline);
}

// Kind 4 has five instances, so five spawns empty its idle list and the sixth has to take the
// oldest live one.
TEST_F(EffectPoolsTest, AnExhaustedOneShotKindRecyclesItsOldestInstance) {
  RegisterEffectModels();
  MatchMode::SetUpPools(mode_);
  // The spawns sit at x = 0 to 4, which keeps them distinct from the restarted one at x = 9.
  for (u32 j = 0; j < 5; ++j) {
    Spawn(4, 0, At(static_cast<f32>(j), 0, 0));
  }
  const std::vector<u32> first = ActiveOf(4);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_TRUE(IdleOf(4).empty());
  // A one-shot is started without repeats and is in the playing-once state; attached kinds loop.
  EXPECT_EQ(R(first[0]).state, st::kPlayingOnce);
  EXPECT_EQ(R(first[0]).animationId, kEffectAnimation);

  Spawn(4, 0, At(9, 8, 7));
  const std::vector<u32> after = ActiveOf(4);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0], first[1]) << "second, third, ..., then the recycled one";
  EXPECT_EQ(after[3], first[4]);
  EXPECT_EQ(after[4], first[0]);
  EXPECT_EQ(f32{PositionOf(first[0]).x}, 9.0f) << "restarted at the new place";
  EXPECT_EQ(M().effectActive[4].tail, first[0]);

  // An attached kind with no idle instance spawns nothing.
  const u32 owner = Owner(At(1, 1, 0), At(2, 2, 0));
  Spawn(5, owner, At(0, 0, 0));
  Spawn(5, owner, At(0, 0, 0));
  EXPECT_EQ(ActiveOf(5).size(), 1u) << "one-shot kind 5 recycles its one instance";
  // One spawn more than kind 7 has instances. The last one finds the idle list empty and is
  // dropped without taking over a live effect.
  for (u32 j = 0; j < 26; ++j) {
    Spawn(7, owner, At(0, 0, 0));
  }
  EXPECT_EQ(ActiveOf(7).size(), 25u) << "attached kind 7 stops at its 25";
  MatchMode::ReleasePools(mode_);
}

// Each case trips one of the three refusals in SpawnEffect, and the instance must stay at the idle
// head, ready for a later try.
TEST_F(EffectPoolsTest, AnInstanceThatCannotStartStaysIdle) {
  RegisterEffectModels();
  MatchMode::SetUpPools(mode_);
  struct Case {
    const char* what;
    s32 state;
    u32 animation;
    u32 play_answer;
  };
  const Case cases[] = {
      {"state 0 is never started", st::kDetached, kNoAnimation, 1},
      {"the effect animation is already its current one", st::kIdle, kEffectAnimation, 1},
      {"the player refuses the start", st::kIdle, kNoAnimation, 0},
  };
  for (const Case& c : cases) {
    const u32 head = M().effectIdle[6].head;
    ASSERT_NE(head, 0u) << c.what << ": an idle instance to try";
    // Kind 6 has a single instance, so the cases reuse it and must set both its state and its
    // animation afresh.
    R(head).state = c.state;
    R(head).animationId = c.animation;
    player_->SetPlayAnswer(c.play_answer);
    Spawn(6, 0, At(1, 2, 3));
    EXPECT_TRUE(ActiveOf(6).empty()) << c.what;
    EXPECT_EQ(IdleOf(6), std::vector<u32>{head}) << c.what;
    // Back to accepting, so that the refusal does not reach beyond its own case.
    player_->SetPlayAnswer(1);
  }
  MatchMode::ReleasePools(mode_);
}

// Three updates are needed: one while the animation plays, one in which it comes to rest but still
// reports running, and one that finds the instance at rest and returns it.
TEST_F(EffectPoolsTest, OneShotsReturnTheUpdateAfterTheirAnimationEnds) {
  RegisterEffectModels();
  MatchMode::SetUpPools(mode_);
  Spawn(0, 0, At(1, 2, 3));
  Spawn(0, 0, At(4, 5, 6));
  const std::vector<u32> live = ActiveOf(0);
  ASSERT_EQ(live.size(), 2u);
  MatchMode::UpdateEffects(mode_);
  EXPECT_EQ(ActiveOf(0).size(), 2u) << "still playing";
  player_->SetPlaying(0);
  MatchMode::UpdateEffects(mode_);
  EXPECT_EQ(ActiveOf(0).size(), 2u) << "the animation came to rest in this update";
  MatchMode::UpdateEffects(mode_);
  EXPECT_TRUE(ActiveOf(0).empty());
  // Move appends, so the instances returned last are at the end of the idle list, in the order in
  // which the active list was walked.
  const std::vector<u32> idle = IdleOf(0);
  ASSERT_GE(idle.size(), 2u);
  EXPECT_EQ(idle[idle.size() - 2], live[0]) << "both at the idle tail, in their order";
  EXPECT_EQ(idle.back(), live[1]);
  MatchMode::ReleasePools(mode_);
}

TEST_F(EffectPoolsTest, AttachedEffectsFollowTheirOwnerAndComeBackWhenTheirAnimationStops) {
  RegisterEffectModels();
  MatchMode::SetUpPools(mode_);
  // The two positions differ in x only: the first is 2 further along +x, so the facing effect must
  // turn towards +x.
  const u32 owner = Owner(At(3, 4, 0), At(1, 4, 0));
  Spawn(7, owner, At(0, 0, 0));
  Spawn(9, owner, At(0, 0, 0));
  Spawn(10, owner, At(0, 0, 0));
  // One instance of each way of following: kind 7 uses the first position, kind 9 the second, and
  // kind 10 the second with a rotation towards the first.
  ASSERT_EQ(ActiveOf(7).size(), 1u);
  ASSERT_EQ(ActiveOf(9).size(), 1u);
  ASSERT_EQ(ActiveOf(10).size(), 1u);
  const u32 first = ActiveOf(7)[0];
  const u32 second = ActiveOf(9)[0];
  const u32 facing = ActiveOf(10)[0];
  EXPECT_EQ(R(first).spare, owner) << "the tag is the owner";
  EXPECT_EQ(R(first).state, st::kLooping);

  MatchMode::UpdateEffects(mode_);
  EXPECT_EQ(f32{PositionOf(first).x}, 3.0f);
  EXPECT_EQ(f32{PositionOf(first).z}, 2.0f) << "lifted";
  EXPECT_EQ(f32{PositionOf(second).x}, 1.0f) << "kind 9 follows the second position";
  EXPECT_EQ(f32{PositionOf(facing).x}, 1.0f);
  // Facing +x about the fixed axis: a quarter turn about z.
  const GuestVector4& q = ModelObject::At(R(facing).model).rotation;
  // A quarter turn has the sine and cosine of 45 degrees as z and w, about 0.7071 each. Absolute
  // values are compared because q and -q are the same rotation.
  EXPECT_NEAR(std::fabs(f32{q.z}), std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(std::fabs(f32{q.w}), std::sqrt(0.5f), 1e-5f);
  EXPECT_EQ(f32{ModelObject::At(R(first).model).rotation.w}, 1.0f) << "kind 7 takes the unit rotation";

  // Only the first position's x changes, from 3 to 7, and the effect must pick that up in the next
  // update without a new spawn.
  Store<f32>(owner + match_unit::kPosition, 7.0f);
  MatchMode::UpdateEffects(mode_);
  EXPECT_EQ(f32{PositionOf(first).x}, 7.0f) << "it follows the owner";

  // The owner's animation stops: the instance is back in the idle list,
  // untagged.
  R(first).state = st::kStopping;
  MatchMode::UpdateEffects(mode_);
  EXPECT_TRUE(ActiveOf(7).empty());
  ASSERT_FALSE(IdleOf(7).empty());
  EXPECT_EQ(IdleOf(7).back(), first);
  EXPECT_EQ(R(first).spare, 0u);
  EXPECT_EQ(ActiveOf(9).size(), 1u) << "the others stay";
  MatchMode::ReleasePools(mode_);
}

TEST_F(EffectPoolsTest, AZeroLengthDirectionFacesLikeTheUnitRotation) {
  RegisterEffectModels();
  MatchMode::SetUpPools(mode_);
  // Equal positions give the direction (0, 0, 0), which cannot be normalised.
  const u32 owner = Owner(At(2, 2, 0), At(2, 2, 0));
  Spawn(12, owner, At(0, 0, 0));
  MatchMode::UpdateEffects(mode_);
  // A direction that faces nowhere must not end the effect; only the rotation falls back.
  ASSERT_EQ(ActiveOf(12).size(), 1u);
  const GuestVector4& q = ModelObject::At(R(ActiveOf(12)[0]).model).rotation;
  EXPECT_EQ(f32{q.x}, 0.0f);
  EXPECT_EQ(f32{q.z}, 0.0f);
  EXPECT_EQ(f32{q.w}, 1.0f) << "no NaN quaternion";
  MatchMode::ReleasePools(mode_);
}

// Both effects carry the same owner as tag, so a stop has to choose one: the search starts at the
// oldest, and the newer one plays on.
TEST_F(EffectPoolsTest, AStopByTagStopsOnlyTheOlderOfTwo) {
  RegisterEffectModels();
  MatchMode::SetUpPools(mode_);
  const u32 owner = Owner(At(0, 0, 0), At(0, 0, 0));
  Spawn(8, owner, At(0, 0, 0));
  Spawn(8, owner, At(0, 0, 0));
  const std::vector<u32> live = ActiveOf(8);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(MatchMode::FindEffect(mode_, 8, owner), live[0]);
  MatchMode::StopEffect(mode_, 8, owner);
  EXPECT_EQ(ActiveOf(8), std::vector<u32>{live[1]});
  ASSERT_FALSE(IdleOf(8).empty());
  EXPECT_EQ(IdleOf(8).back(), live[0]);
  EXPECT_EQ(R(live[0]).spare, 0u);
  // Without the reset, SpawnEffect would find the effect animation still current and refuse this
  // instance later.
  EXPECT_NE(R(live[0]).animationId, kEffectAnimation) << "reset";
  MatchMode::StopEffect(mode_, 8, 0x1234);  // nobody carries this tag
  EXPECT_EQ(ActiveOf(8).size(), 1u);
  MatchMode::ReleasePools(mode_);
}

TEST_F(EffectPoolsTest, KindsOutsideTheTableAreRefused) {
  RegisterEffectModels();
  MatchMode::SetUpPools(mode_);
  orv::testing::ScopedLogCapture log;
  // 13 is the first value past the table, whose kinds run from 0 to 12, and -1 shows that negative
  // kinds are caught before they index an array.
  for (const s32 kind : {-1, 13, 1000}) {
    Spawn(kind, 0, At(0, 0, 0));
    MatchMode::StopEffect(mode_, kind, 0);
    EXPECT_EQ(MatchMode::FindEffect(mode_, kind, 0), 0u);
  }
  EXPECT_TRUE(log.Contains("effect kind"));
  MatchMode::ReleasePools(mode_);
}

TEST_F(EffectPoolsTest, ModelUpdatesAndDrawingReachOnlyAnimatingLiveInstances) {
  RegisterEffectModels();
  MatchMode::SetUpPools(mode_);
  Spawn(1, 0, At(0, 0, 0));
  Spawn(1, 0, At(0, 0, 0));
  ASSERT_EQ(ActiveOf(1).size(), 2u);
  // The second instance stays in the active list but is at rest, so a draw that went by list
  // membership alone would count 2.
  R(ActiveOf(1)[1]).state = st::kIdle;
  // Opened after the spawns, so that only calls made while drawing are counted.
  ScopedCallLog log;
  MatchMode::DrawEffects(mode_);
  u32 draws = 0;
  for (const std::string& call : log.calls()) {
    draws += call == "DrawNodeChildren" ? 1 : 0;
  }
  EXPECT_EQ(draws, 1u);
  MatchMode::ReleasePools(mode_);
}

TEST_F(EffectPoolsTest, ReleaseGivesEverythingBackAndASecondReleaseFreesNothing) {
  RegisterEffectModels();
  const u32 before = UsedBlocks();
  MatchMode::SetUpPools(mode_);
  Spawn(2, 0, At(0, 0, 0));
  // 0x40 is not a real node. That does no harm here, because a spawn only stores the tag and no
  // update runs to read through it.
  Spawn(11, 0x40, At(0, 0, 0));
  MatchMode::ReleasePools(mode_);
  EXPECT_EQ(UsedBlocks(), before) << "voices, arrays, models and their players";
  // A second release must find the arrays already cleared; freeing them again would change the
  // block count or damage the heap.
  MatchMode::ReleasePools(mode_);
  EXPECT_EQ(UsedBlocks(), before);
  for (u32 k = 0; k < kEffectKindCount; ++k) {
    EXPECT_EQ(M().effectArrays[k], 0u);
    EXPECT_EQ(M().effectCounts[k], 0);
    EXPECT_EQ(M().effectActive[k].head | M().effectIdle[k].head, 0u);
  }
  for (u32 g = 0; g < kSoundGroupCount; ++g) {
    EXPECT_EQ(M().soundVoices[g], 0u);
    // Effect counts go to 0 on release, but the voice counts do not, so a count of 3 alone does
    // not prove that there is a voice array.
    EXPECT_EQ(M().soundCounts[g], 3) << "the counts stay";
  }
  // A second set-up starts clean.
  MatchMode::SetUpPools(mode_);
  EXPECT_EQ(IdleOf(3).size(), 25u);
  MatchMode::ReleasePools(mode_);
}

// The class bytes are 0, 1, 0, 1, 3, so the items of shape one are children 1 and 3. The fifth
// node has another shape and must not win merely by being last.
TEST_F(EffectPoolsTest, TheFocusPointIsTheLastShapeOneItemOfALoadedWorld) {
  orv::testing::WorldFileFields world;
  for (u8 style : {0, 1, 0, 1, 3}) {
    orv::testing::WorldNodeRecord node;
    node.kind = 1;
    node.classByte = style;
    // Column is the index modulo 4 and row the index modulo 3: child 1 lies at column 1, row 1 and
    // child 3 at column 3, row 0, so their x positions differ.
    node.column = static_cast<u8>(world.nodes.size() % 4);
    node.row = static_cast<u8>(world.nodes.size() % 3);
    if (style == 0) {
      node.data = {255};  // no marker
    }
    world.nodes.push_back(node);
  }
  const std::vector<u8> bytes = orv::testing::WorldFile(world);
  const u32 data = image_.Reserve(static_cast<u32>(bytes.size()), 4);
  std::copy(bytes.begin(), bytes.end(), Translate<u8>(data));
  GuestStackFrame frame(sizeof(NodeSetReader));
  const u32 reader = NodeSetReader::Construct(frame.address());
  const u32 set = NodeSetReader::Load(reader, data, static_cast<u32>(bytes.size()), M().eventSinkAddress(), 1);
  // The loaded set outlives its reader, so the reader can go before the set is used.
  NodeSetReader::Destruct(reader);
  ASSERT_NE(set, 0u);
  ASSERT_EQ(TypeNodeSet::GetKindCount(set, 1), 5);
  // The set must be in place before SetUpPools, which reads the focus point from it.
  M().nodeSet = set;
  MatchMode::SetUpPools(mode_);
  const TypeNodeRoot& last = NodeRoot(TypeNodeSet::GetChild(set, 1, 3));
  EXPECT_EQ(M().focusPoint[0], last.posX);
  EXPECT_EQ(M().focusPoint[1], last.posY);
  EXPECT_NE(f32{last.posX}, f32{NodeRoot(TypeNodeSet::GetChild(set, 1, 1)).posX}) << "the two items lie apart";
  MatchMode::ReleasePools(mode_);

  // Without a node set it stays at Zero.
  M().nodeSet = 0;
  // A value other than 0, so that the check below proves set-up wrote the field and did not just
  // leave it alone.
  M().focusPoint[0] = 5.0f;
  MatchMode::SetUpPools(mode_);
  EXPECT_EQ(M().focusPoint[0], 0.0f);
  MatchMode::ReleasePools(mode_);
  // The test deletes the set itself, after the mode has stopped referring to it.
  TypeNodeSet::DeletingDestructor(set, 1);
}

}  // namespace
