/*
 * Checks how a racer is set up, reset and torn down, and how its model is shown and hidden. The
 * set-up tests register a holder group and an effect library first, because SetUpVariant looks
 * both up by identifier, and then compare fields, heap use and random draws. The reset tests start
 * from a racer whose fields were deliberately moved off their start values, so a field the reset
 * misses shows up. The visibility tests drive SceneObject::SetVisible from tables of holder states
 * and count the logged render and animation calls.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/random/random.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/racer/racer_test_support.h"
#include "testing/scripted_playables.h"

namespace {

using racer_test::Count;
using tol::system::ScopedCallLog;
namespace st = animated_model_state;

// An array rather than a pointer, so that sizeof minus 1 gives the text length of 12 without the
// terminator.
constexpr char kHolderName[] = "racer_holder";

class RacerSetUpTest : public racer_test::RacerFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first: the steps below already use its scene and image.
    RacerFixture::SetUp();
    effect_library_ = NodeListOf({kRacerEffectModelId});
    Scene::At(scene_).modelLibrary = effect_library_;
    // The holder's hashed name is listed under the group's hashed name, both with the same seed.
    // That entry is what lets SetUpVariant find the holder, so it must exist before MakeRacer
    // runs.
    const u32 group = HashNameLookup2(AnimatedModelGroupNameText(), sizeof(kAnimatedModelGroupName) - 1, kNameSeed);
    const u32 holder = HashNameLookup2(image_.Text(kHolderName), sizeof(kHolderName) - 1, kNameSeed);
    RegisterGroup(group, NodeListOf({holder}));
  }
  // Builds and sets up but does not reset, so tests see the state straight after set-up; those
  // that need a racer in its race state call Reset themselves.
  u32 MakeRacer(u32 kind, u32 identifier) {
    const u32 racer = Build(kind, identifier);
    Racer::SetUpVariant(racer, image_.Text(kHolderName));
    return racer;
  }

  u32 effect_library_ = 0;
};

TEST_F(RacerSetUpTest, SetUpBindsTheHolderAndLeavesTheEffectModelHiddenAndFrozen) {
  const u32 racer = MakeRacer(0, 7);
  const Racer& r = Racer::At(racer);
  // Asserted rather than expected, since the next line reads through the holder.
  ASSERT_NE(u32{r.modelHolder}, 0u) << "the holder is found by its name";
  EXPECT_EQ(AnimatedModel::At(r.modelHolder).state, st::kIdle);
  ASSERT_NE(u32{r.effectModel}, 0u) << "the effect model comes from the scene's model library";
  const ModelObject& effect = ModelObject::At(r.effectModel);
  EXPECT_EQ(effect.flags & model_flag::kShown, 0u);
  EXPECT_NE(effect.flags & model_flag::kSnapPending, 0u);
  // Compared with the constant SetUpVariant reads, so the test holds whatever value the image
  // gives it.
  const f32 half = TheRacerConstants().halfFactor;
  EXPECT_EQ(f32{effect.scale.x}, half);
  EXPECT_EQ(f32{effect.scale.y}, half);
  EXPECT_EQ(f32{effect.scale.z}, half);
  EXPECT_EQ(u32{r.railSoundState}, 1u);

  // A name no holder is registered under, and a library without the
  // effect model: both stay null, and the racer still resets, shows and
  // advances without them.
  Scene::At(scene_).modelLibrary = NodeListOf({0x1234});
  // With no holder, Reset skips the model parts and SetVisible returns at once for both show and
  // hide; the final runState check shows that the calls came through.
  const u32 bare = Build(0, 8);
  Racer::SetUpVariant(bare, image_.Text("nobody"));
  EXPECT_EQ(u32{Racer::At(bare).modelHolder}, 0u);
  EXPECT_EQ(u32{Racer::At(bare).effectModel}, 0u);
  Racer::Reset(bare);
  SceneObject::SetVisible(bare, 0);
  SceneObject::SetVisible(bare, 1);
  const u32 step = image_.Floats({0.5f, 0.5f, 0.5f, 0.5f});
  Racer::UpdateTrailAndParts(bare, step);
  EXPECT_EQ(u32{Racer::At(bare).runState}, 0u);
}

TEST_F(RacerSetUpTest, TeardownFreesTheHolderAndTheEffectModelItSetUp) {
  // The node lists above are in place before the count starts.
  HeapStatistics before{};
  // Taken after the fixture's own allocations, so the difference covers the racers alone.
  AllocatorA().heap.GetStatistics(&before);
  for (u32 kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    const u32 racer = MakeRacer(kind, kind);
    ASSERT_NE(u32{Racer::At(racer).modelHolder}, 0u);
    ASSERT_NE(u32{Racer::At(racer).effectModel}, 0u);
    // Reset runs first so that teardown meets a racer already brought into use, not one fresh from
    // set-up.
    Racer::Reset(racer);
    // Called through the racer's guest class table, so each kind runs its own destructor. The slot
    // is an index and the table entries are four bytes wide, hence the factor of 4.
    GuestVirtualCall<u32>(racer, racer_class_slot::kDestroy * 4, 1u);
  }
  HeapStatistics after{};
  AllocatorA().heap.GetStatistics(&after);
  // One comparison covers the four rounds: a block left over by any kind fails here, without
  // telling which kind it was.
  EXPECT_EQ(after.usedBytes, before.usedBytes);
}

TEST_F(RacerSetUpTest, TheFourLoopSoundsAreAcquiredOrLeftAtZero) {
  // Installed and filled before MakeRacer, because SetUpVariant acquires the sounds. The rail
  // start sound is left out on purpose to exercise the zero case.
  playable_test::PlayableObjects sounds(image_);
  sounds.Install();
  sounds.Add(kRacerRailLoopSound, playable_test::kSingleType);
  sounds.Add(kRacerRailEndSound, playable_test::kSingleType);
  sounds.Add(kRacerFourthLoopSound, playable_test::kGroupType);
  const Racer& r = Racer::At(MakeRacer(0, 1));
  EXPECT_NE(u32{r.railSounds[0]}, 0u) << "rail loop";
  EXPECT_EQ(u32{r.railSounds[1]}, 0u) << "rail start: not registered";
  EXPECT_NE(u32{r.railSounds[2]}, 0u) << "rail end";
  EXPECT_NE(u32{r.fourthSound}, 0u) << "fourth loop";
  // The state starts at 1 even though one of the three rail sounds is absent.
  EXPECT_EQ(u32{r.railSoundState}, 1u);
  for (const SoundSlot& slot : r.soundSlots) {
    EXPECT_EQ(s32{slot.state}, static_cast<s32>(SoundSlotState::Off)) << "the sound slots are set up";
  }
}

TEST_F(RacerSetUpTest, TheGeneratorFollowsTheLastRacerSetUp) {
  for (u32 id : {0x11u, 0x2222u, 0xC0DE5EEDu}) {
    // The remainder also varies the kind: the three identifiers give kinds 1, 2 and 1.
    MakeRacer(id % 4, id);
  }
  // SetUpVariant reseeds with the identifier, so the last one decides the sequence. The match also
  // requires that nothing after the reseeding, such as InitSoundSlots, draws a number.
  std::mt19937 reference(0xC0DE5EEDu);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(RandomNext(), reference()) << "draw " << i;
  }
}

class RacerResetTest : public racer_test::RacerFixture {
 protected:
  // An auxiliary model of the scene whose animation player has one layer
  // at `rate`: the scene's auxiliary model value sets that layer's rate.
  be<f32>& AuxLayerRate(f32 rate) {
    // The chain is scene, model, group, layer: the group is allocated and constructed, while the
    // layer and the model are reserved image memory with just the fields needed here filled in.
    const u32 group = AllocateMemory(sizeof(InstanceGroup));
    InstanceGroup::Construct(group);
    const u32 layer = image_.Reserve(sizeof(AnimationPlayback));
    Translate<AnimationPlayback>(layer)->speed = rate;
    InstanceGroup::At(group).activeLayers = layer;
    const u32 model = image_.Reserve(sizeof(ModelObject));
    ModelObject::At(model).component = group;
    // Replaces the list's head, so a later call gives the scene a new model with its own rate.
    Scene::At(scene_).auxModelList.models = model;
    // A reference into guest memory, so the caller sees what Reset writes afterwards.
    return Translate<AnimationPlayback>(layer)->speed;
  }
  // A racer whose fields are all out of their start state.
  u32 Used(u32 kind, u32 player, u32 lane) {
    const u32 racer = Build(kind);
    Racer& r = Racer::At(racer);
    // An idle holder with no animation lets the show step at the end of Reset start the default
    // one.
    r.modelHolder = Holder(st::kIdle, kNoAnimation);
    r.playerNumber = player;
    r.laneIndex = lane;
    r.defaultColour = 0xFF102030;
    r.colour = 0xFFFFFFFF;
    r.runState = 2;
    r.effectState = 1;
    r.lastToggleZone = 0x1234;
    r.railContact.word00 = 0x5678;
    r.railContact.byte24 = 1;
    r.railContact.direction = 0;
    r.railContact.normal[0] = 3.0f;
    r.railContact.startIndex = 4;
    r.railContact.word30 = 9;
    r.directionSectors[0] = 3;
    r.directionSectors[1] = 5;
    r.speedControl = 2.0f;
    r.caughtCounter = 12;
    r.spawnMark = 1;
    r.caughtFrames = 2;
    r.soundHoldCounter = 8;
    // A nonzero count in one item type is enough for CountItems to reveal a reset that does not
    // clear the array.
    r.itemCounts[6] = 4;
    r.trailWrapped = 1;
    r.trailWriteIndex = 17;
    r.trailOldest = 300;
    r.trailNewest = 549;
    r.trailLength = 0;
    r.trailBandStep = 9.0f;
    r.trail[3][0] = 5.0f;
    for (be<f32>& lane_timer : r.trailTimer) {
      lane_timer = 0.2f;
    }
    // Reset takes x and y from the start offsets and does not write z, so this value has to
    // survive.
    r.base.z = 6.5f;
    // Starts at 0 to tell the kinds whose reset sets it, 2 and 3, from those that leave it alone.
    r.base.drawn = 0;
    return racer;
  }
};

TEST_F(RacerResetTest, ResetReturnsTheRacerToItsLanesStartAndShowsIt) {
  StartOffsetTable& offsets = SceneStartOffsets();
  offsets.x = -12.0f;
  // The x offset is shared by the lanes while y is held per lane; lane 3 gets its own value so
  // that reading another entry would show.
  offsets.y[3] = 4.5f;
  const u32 racer = Used(0, 3, 3);
  Racer::Reset(racer);
  const Racer& r = Racer::At(racer);
  const RacerConstants& c = TheRacerConstants();
  EXPECT_EQ(f32{r.base.x}, -12.0f);
  EXPECT_EQ(f32{r.base.y}, 4.5f);
  EXPECT_EQ(f32{r.base.z}, 6.5f) << "the height is kept";
  EXPECT_EQ(u32{r.runState}, 0u);
  EXPECT_EQ(u32{r.effectState}, 0u);
  EXPECT_EQ(u32{r.lastToggleZone}, 0u);
  EXPECT_EQ(u32{r.railContact.word00}, 0u) << "no rail";
  EXPECT_EQ(r.railContact.byte24, 0) << "not on the rail";
  EXPECT_EQ(r.railContact.direction, 1) << "forward";
  EXPECT_EQ(f32{r.railContact.normal[0]}, 0.0f);
  EXPECT_EQ(u32{r.railContact.startIndex}, 0u);
  EXPECT_EQ(u32{r.railContact.word30}, 0u) << "the frame counter";
  EXPECT_EQ(u32{r.directionSectors[0]}, 0u);
  EXPECT_EQ(u32{r.directionSectors[1]}, 0u);
  EXPECT_EQ(f32{r.speedControl}, 0.0f);
  EXPECT_EQ(u32{r.caughtCounter}, 0u);
  EXPECT_EQ(r.spawnMark, 0);
  // Matches kCaughtFramesAtReset, which is private to racer_setup.cpp; a change there must be
  // repeated here and in the kind tests below.
  EXPECT_EQ(u32{r.caughtFrames}, 15u);
  EXPECT_EQ(s32{r.soundHoldCounter}, 0);
  EXPECT_EQ(u32{r.colour}, 0xFF102030u);
  EXPECT_EQ(Racer::CountItems(racer), 0u) << "player 3 gets no start items in the reset";
  EXPECT_EQ(r.trailWrapped, 0);
  EXPECT_EQ(u32{r.trailWriteIndex}, 0u);
  // The trail starts as a full window of 250 entries, from index 0 as the oldest to 249 as the
  // newest.
  EXPECT_EQ(u32{r.trailOldest}, 0u);
  EXPECT_EQ(u32{r.trailNewest}, 249u);
  EXPECT_EQ(s32{r.trailLength}, 250);
  EXPECT_EQ(f32{r.trailBandHalfWidth}, f32{c.trailBandHalfWidth});
  EXPECT_EQ(f32{r.trailBandStep}, f32{c.trailBandStep});
  EXPECT_EQ(f32{r.trail[3][0]}, 0.0f);
  for (const be<f32>& lane : r.trailTimer) {
    EXPECT_EQ(f32{lane}, 0.0f);
  }
  // Visibility is checked at two levels: the flag on the model and the shown byte on its part.
  EXPECT_NE(HolderModel(r.modelHolder).flags & model_flag::kShown, 0u) << "shown again";
  EXPECT_EQ(Load<u8>(part_ + kPartShownOffset), 1);
  EXPECT_EQ(r.base.drawn, 0) << "kind 0 leaves its active byte alone";
}

TEST_F(RacerResetTest, OnlyPlayerOneGetsStartItemsAndSetsTheAuxiliaryModelValue) {
  struct Case {
    const char* name;
    u32 player;
    bool items;
    f32 aux_rate;
  };
  const Case cases[] = {
      {"player 1", 1, true, 0.0f},
      {"player 2", 2, false, 3.0f},
      {"a computer racer", 0, false, 3.0f},
  };
  // The start charges must not be zero, or player one would also end with no items and the cases
  // could not be told apart.
  for (u32 i = 0; i < 3; ++i) {
    Scene::At(scene_).startCharges[i] = i + 1;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new layer at 3.0 for each case: a rate still at 3.0 shows that Reset left the auxiliary
    // model alone, and 0.0 that it wrote the zero.
    be<f32>& rate = AuxLayerRate(3.0f);
    const u32 racer = Used(0, c.player, 0);
    Racer::Reset(racer);
    EXPECT_EQ(Racer::CountItems(racer) != 0, c.items);
    EXPECT_EQ(f32{rate}, c.aux_rate);
  }
}

TEST_F(RacerResetTest, KindResetsClearTheirOwnFieldsAndActivateTheRacer) {
  const u32 rammer = Used(2, 0, 0);
  RacerKind2& k2 = RacerKind2::At(rammer);
  k2.shoveDone = 1;
  k2.kindByte = 1;
  k2.directSteer = 1;
  k2.rammerState = 3;
  k2.ramTargetX = 4.0f;
  k2.ramTargetY = 5.0f;
  k2.racer.pose = 4;
  k2.crashFrames = 6;
  k2.sideSwitched = 1;
  // Goes through the class table instead of naming RacerKind2::Reset, so the test also proves that
  // the slot holds the override.
  GuestVirtualCall<void>(rammer, racer_class_slot::kReset * 4);
  EXPECT_EQ(k2.shoveDone, 0);
  EXPECT_EQ(k2.racer.base.drawn, 1);
  EXPECT_EQ(k2.kindByte, 0);
  EXPECT_EQ(k2.directSteer, 0);
  EXPECT_EQ(u32{k2.rammerState}, 0u);
  EXPECT_EQ(f32{k2.ramTargetX}, 0.0f);
  EXPECT_EQ(f32{k2.ramTargetY}, 0.0f);
  EXPECT_EQ(u32{k2.racer.pose}, 2u);
  EXPECT_EQ(u32{k2.crashFrames}, 0u);
  EXPECT_EQ(k2.sideSwitched, 0);
  EXPECT_EQ(u32{k2.racer.caughtFrames}, 15u) << "the base reset ran first";

  const u32 dropper = Used(3, 0, 0);
  RacerKind3& k3 = RacerKind3::At(dropper);
  k3.dropperState = 2;
  k3.dropX = 7.0f;
  GuestVirtualCall<void>(dropper, racer_class_slot::kReset * 4);
  EXPECT_EQ(u32{k3.dropperState}, 0u);
  EXPECT_EQ(k3.racer.base.drawn, 1);
  EXPECT_EQ(f32{k3.dropX}, 0.0f);
  EXPECT_EQ(u32{k3.racer.caughtFrames}, 15u);

  // These kinds have no reset of their own: drawn keeps the 0 from Used, while caughtFrames goes
  // from 2 to 15 as the base reset sets it.
  for (u32 kind : {0u, 1u}) {
    const u32 racer = Used(kind, 0, 0);
    GuestVirtualCall<void>(racer, racer_class_slot::kReset * 4);
    EXPECT_EQ(Racer::At(racer).base.drawn, 0) << "kind " << kind << " uses the base reset";
    EXPECT_EQ(u32{Racer::At(racer).caughtFrames}, 15u);
  }
}

class RacerVisibilityTest : public racer_test::RacerFixture {};

TEST_F(RacerVisibilityTest, ShowingStartsTheDefaultAnimationOnlyWhenTheHolderCanAndDoesNotPlayIt) {
  struct Case {
    const char* name;
    s32 state;
    u32 animation;
    bool starts;
  };
  // A start needs a state above 0 and an animation other than the default. The third case fails on
  // the animation, the last two on the state.
  const Case cases[] = {
      {"idle holder", st::kIdle, kNoAnimation, true},
      {"another animation looping", st::kLooping, kRestAnimationId, true},
      {"already the default animation", st::kLooping, kRacerDefaultAnimation, false},
      {"detached holder", st::kDetached, kNoAnimation, false},
      {"a state below 0", -1, kNoAnimation, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 racer = Build(0);
    const u32 holder = Holder(c.state, c.animation);
    Racer::At(racer).modelHolder = holder;
    // Cleared beforehand, so the flag found set later must come from SetVisible.
    HolderModel(holder).flags = HolderModel(holder).flags & ~model_flag::kShown;
    // Opened after the racer and holder are built, which keeps their calls out of the counts.
    ScopedCallLog log;
    // 2 rather than 1, because any nonzero value means show.
    SceneObject::SetVisible(racer, 2);
    EXPECT_NE(HolderModel(holder).flags & model_flag::kShown, 0u);
    EXPECT_EQ(Count(log, "RenderInstance::Show"), 1u);
    EXPECT_EQ(Load<u8>(part_ + kPartShownOffset), 1);
    const std::string play = fmt::format("InstanceGroup::Play {:08X}", kRacerDefaultAnimation);
    // The bare name catches a start of any animation; the narrower count below then checks that it
    // was the default one.
    EXPECT_EQ(Count(log, "InstanceGroup::Play"), c.starts ? 1u : 0u);
    if (c.starts) {
      EXPECT_EQ(Count(log, play), 1u) << "the default animation";
      EXPECT_EQ(AnimatedModel::At(holder).animationId, kRacerDefaultAnimation);
      EXPECT_EQ(AnimatedModel::At(holder).state, st::kLooping) << "repeating without end";
    } else {
      EXPECT_EQ(AnimatedModel::At(holder).animationId, c.animation);
      EXPECT_EQ(AnimatedModel::At(holder).state, c.state);
    }
  }
}

TEST_F(RacerVisibilityTest, HidingFreezesTheModelAndRewindsOnlyAnAttachedAnimation) {
  struct Case {
    const char* name;
    s32 state;
    bool rewinds;
  };
  const Case cases[] = {
      {"no animation attached", st::kIdle, false},
      {"repeating", st::kLooping, true},
      {"playing once", st::kPlayingOnce, true},
      {"detached", st::kDetached, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 racer = Build(0);
    const u32 holder = Holder(c.state, kRacerDefaultAnimation);
    Racer::At(racer).modelHolder = holder;
    // Shown first so that there is something to hide. The holder already has the default
    // animation, so this starts none and the case's state is kept.
    SceneObject::SetVisible(racer, 1);
    ScopedCallLog log;
    SceneObject::SetVisible(racer, 0);
    const u32 flags = HolderModel(holder).flags;
    EXPECT_EQ(flags & model_flag::kShown, 0u);
    EXPECT_NE(flags & model_flag::kSnapPending, 0u);
    EXPECT_EQ(Count(log, "RenderInstance::Hide"), 1u);
    EXPECT_EQ(Load<u8>(part_ + kPartShownOffset), 0);
    // A rewind appears in the log as a play of the rest animation. SetVisible asks for it from
    // state 2 upwards, which leaves the idle and detached holders out.
    EXPECT_EQ(Count(log, fmt::format("InstanceGroup::Play {:08X}", kRestAnimationId)), c.rewinds ? 1u : 0u);
  }
}

TEST_F(RacerVisibilityTest, AHolderWithoutAModelShowsAndHidesNothing) {
  const u32 racer = Build(0);
  // Built by hand because the fixture's Holder helper comes with a model, and this test needs the
  // pointer to stay null.
  const u32 holder = AllocateMemory(sizeof(AnimatedModel));
  AnimatedModel::Construct(holder);
  AnimatedModel::At(holder).state = st::kIdle;
  Racer::At(racer).modelHolder = holder;
  ScopedCallLog log;
  SceneObject::SetVisible(racer, 1);
  SceneObject::SetVisible(racer, 0);
  // The prefix matches both Show and Hide, so one count covers the two calls.
  EXPECT_EQ(Count(log, "RenderInstance::"), 0u) << "no model to show or hide";
  EXPECT_EQ(AnimatedModel::At(holder).state, st::kIdle);
}

}  // namespace
