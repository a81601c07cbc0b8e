#include "port/game/world/racer/racer.h"

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/script/state/transition_state.h"
#include "port/game/world/race/scene.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kFrameRate = 60;

class RacerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Store<u32>(TransitionState::kRateSetting, kFrameRate);
    scene_ = image_.Reserve(sizeof(Scene));
  }

  u32 Build(u32 kind) {
    const u32 block = AllocateMemory(kRacerKindSizes[kind]);
    switch (kind) {
      case 1:
        return RacerKind1::Construct(block, scene_);
      case 2:
        return RacerKind2::Construct(block, scene_);
      case 3:
        return RacerKind3::Construct(block, scene_);
      default:
        return Racer::Construct(block, scene_);
    }
  }

  orv::testing::ImageBuilder image_;
  u32 scene_ = 0;
};

// The game mode reads racers through the slot-object accessors.
TEST_F(RacerTest, SlotObjectAccessorsReadTheRacersFields) {
  const u32 racer = Build(0);
  Racer& r = Racer::At(racer);
  r.base.x = 12.5f;
  r.racing = 1;
  r.playerNumber = 2;
  r.itemCounts[3] = 7;
  r.railSounds[1] = 0x123;
  r.prevOnRail = 1;
  r.soundSlots[9].instance = 0x456;
  EXPECT_EQ(f32{SceneSlotObject::X(racer)}, 12.5f);
  EXPECT_EQ(SceneSlotObject::Racing(racer), 1);
  EXPECT_EQ(u32{SceneSlotObject::PlayerNumber(racer)}, 2u);
  EXPECT_EQ(s32{SceneSlotObject::CountB(racer)}, 7);
  EXPECT_EQ(u32{SceneSlotObject::RailSound(racer, 1)}, 0x123u);
  EXPECT_EQ(SceneSlotObject::PrevOnRail(racer), 1);
  EXPECT_EQ(u32{SceneSlotObject::SoundSlotInstance(racer, 9)}, 0x456u);
}

TEST_F(RacerTest, ConstructionStoresTheDefaults) {
  const u32 racer = Build(0);
  const Racer& r = Racer::At(racer);
  EXPECT_EQ(u32{r.base.scene}, scene_);
  EXPECT_EQ(r.base.extentFlag, 0) << "the scene's eligibility byte is cleared";
  EXPECT_EQ(GuestVirtualCall<u32>(racer, racer_class_slot::kClassCode * 4), kRacerClassCode);
  EXPECT_EQ(u32{r.kindIndex}, 0u);
  EXPECT_EQ(u32{r.tuning}, RacerTuningRecord(0, 0));
  EXPECT_EQ(f32{r.pose3Duration}, 1.0f);
  EXPECT_EQ(s32{r.contactTimerReload}, 30);
  EXPECT_EQ(u32{r.trailLastIndex}, 249u);
  EXPECT_EQ(s32{r.trailSampleCount}, 250);
  EXPECT_EQ(u32{r.caughtFrames}, 15u);
  EXPECT_EQ(s32{r.soundHoldCounter}, 0);
  EXPECT_EQ(u32{r.period}, 1u);
  EXPECT_EQ(r.railContact.direction, 1) << "a cleared rail record runs forward";
  EXPECT_EQ(u32{r.railContact.word00}, 0u);
  EXPECT_EQ(f32{r.gain}, 1.0f);
  EXPECT_EQ(f32{r.distanceLevel}, 1.0f);
  for (const be<u32>& count : r.itemCounts) {
    EXPECT_EQ(u32{count}, 0u);
  }
  EXPECT_EQ(u32{r.modelHolder}, 0u);
  EXPECT_EQ(u32{r.effectModel}, 0u);
}

TEST_F(RacerTest, EachKindConstructsWithItsClassRecordsAndNoSoundsFromAnEmptyRegistry) {
  for (u32 kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    const u32 racer = Build(kind);
    const Racer& r = Racer::At(racer);
    EXPECT_EQ(u32{r.kindIndex}, kind);
    EXPECT_EQ(u32{r.base.classTable}, Racer::ClassTable(kind));
    EXPECT_EQ(u32{r.base.kind}, kRacerClassCode);
  }
  const RacerKind1& k1 = RacerKind1::At(Build(1));
  EXPECT_EQ(u32{k1.records}, RacerTuningRecord(1, 0));
  EXPECT_EQ(f32{k1.racer.bodyRadius}, f32{TheRacerConstants().kind1BodyRadius});
  EXPECT_EQ(u32{k1.firstSound}, 0u);
  EXPECT_EQ(u32{k1.bumpSound}, 0u);
  const RacerKind2& k2 = RacerKind2::At(Build(2));
  EXPECT_EQ(u32{k2.records}, RacerTuningRecord(2, 0));
  EXPECT_EQ(u32{k2.firstSound}, 0u);
  EXPECT_EQ(u32{k2.crashSound}, 0u);
  EXPECT_EQ(u32{k2.rammerState}, 0u);
  const RacerKind3& k3 = RacerKind3::At(Build(3));
  EXPECT_EQ(u32{k3.records}, RacerTuningRecord(3, 0));
  EXPECT_EQ(u32{k3.kindSound}, 0u);
  EXPECT_NE(Racer::ClassTable(1), Racer::ClassTable(2));
  EXPECT_EQ(Racer::ClassTable(4), 0u);
}

TEST_F(RacerTest, TeardownReleasesTheSlotsAndReturnsTheAllocatorToItsStart) {
  HeapStatistics before{};
  AllocatorA().heap.GetStatistics(&before);
  for (u32 kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    const u32 racer = Build(kind);
    Racer::Destroy(racer);
    const Racer& r = Racer::At(racer);
    EXPECT_EQ(u32{r.base.classTable}, SceneObjectClassTable()) << "the base class is back";
    for (const SoundSlot& slot : r.soundSlots) {
      EXPECT_EQ(u32{slot.instance}, 0xDEADBEEFu);
      EXPECT_EQ(s32{slot.state}, static_cast<s32>(SoundSlotState::Off));
    }
    FreeMemory(racer);
    const u32 again = Build(kind);
    EXPECT_EQ(GuestVirtualCall<u32>(again, racer_class_slot::kDestroy * 4, 1u), again);
  }
  HeapStatistics after{};
  AllocatorA().heap.GetStatistics(&after);
  EXPECT_EQ(u32{after.usedBlocks}, u32{before.usedBlocks});
  EXPECT_EQ(u32{after.usedBytes}, u32{before.usedBytes});
}

TEST_F(RacerTest, PlayerRolesByNumber) {
  struct Case {
    s32 number;
    u32 one, two, human;
  };
  const Case cases[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {2, 0, 1, 1}, {3, 0, 0, 1},
                        {4, 0, 0, 1}, {5, 0, 0, 0}, {-1, 0, 0, 0}, {-2147483647 - 1, 0, 0, 0}};
  const u32 racer = Build(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Racer::At(racer).playerNumber = static_cast<u32>(c.number);
    EXPECT_EQ(Racer::IsPlayerOne(racer), c.one);
    EXPECT_EQ(GuestVirtualCall<u32>(racer, racer_class_slot::kIsPlayerOne * 4), c.one);
    EXPECT_EQ(Racer::IsPlayerTwo(racer), c.two);
    EXPECT_EQ(GuestVirtualCall<u32>(racer, racer_class_slot::kIsPlayerTwo * 4), c.two);
    EXPECT_EQ(Racer::IsHuman(racer), c.human);
  }
}

TEST_F(RacerTest, WhoInteractsWithWhom) {
  struct Case {
    u32 number;
    u8 racing;
    u32 other_number;
    u32 expected;
  };
  const Case cases[] = {
      {1, 0, 0, 1}, {1, 1, 0, 1},  // a human reacts to everyone
      {0, 1, 1, 0}, {0, 1, 0, 0},  // a racing computer racer to no one
      {0, 0, 1, 1}, {0, 0, 0, 0},  // a resting one only to humans
      {7, 0, 4, 1},
  };
  const u32 racer = Build(0);
  const u32 other = Build(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " " << int{c.racing} << " " << c.other_number);
    Racer::At(racer).playerNumber = c.number;
    Racer::At(racer).racing = c.racing;
    Racer::At(other).playerNumber = c.other_number;
    EXPECT_EQ(Racer::CanInteractWith(racer, other), c.expected);
  }
  Racer::At(racer).playerNumber = 1;
  EXPECT_EQ(Racer::CanInteractWith(racer, 0), 0u) << "no other racer";
  EXPECT_EQ(Racer::CanInteractWith(racer, racer), 0u) << "not with itself";
}

TEST_F(RacerTest, VibrationEffectsFollowTheirShapes) {
  struct Case {
    u32 effect;
    u32 attack;
    s32 repeats;
    u32 release;
    f32 seconds;
  };
  const RacerConstants& c = TheRacerConstants();
  const Case cases[] = {
      {0, 2, 2000, 0, c.vibrationD1},  {1, 2, 1, 0, c.vibrationD2}, {2, 0, 10000, 0, c.vibrationD3},
      {3, 2, 1, 0, c.vibrationD4},     {4, 2, 1, kFrameRate, 1.0f}, {5, 0, 1, 0, c.vibrationD4},
      {6, 0, 1, 0, c.vibrationD4},     {7, 0, 2000, 0, c.vibrationD1}, {8, 2, 1, 0, c.vibrationD5},
  };
  const Racer& r = Racer::At(Build(0));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.effect);
    const VibrationEffect& e = r.vibrationEffects[k.effect];
    const u32 hold = static_cast<u32>(static_cast<f32>(kFrameRate * static_cast<f64>(k.seconds)));
    for (const VibrationEnvelope* s : {&e.first, &e.second}) {
      EXPECT_EQ(u32{s->attackFrames}, k.attack);
      EXPECT_EQ(u32{s->holdFrames}, hold);
      EXPECT_EQ(u32{s->releaseFrames}, k.release);
      EXPECT_EQ(s32{s->repeatCount}, k.repeats);
    }
  }
}

}  // namespace
