// The rail contact step: the sweep that attaches a racer, the zones' effects
// and the feedback of a rail ride.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "port/game/world/racer/racer_rails_test_support.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

using playable_test::Call;
using racer_test::kRailSoundIds;
using Slot = SoundSlotState;

constexpr u32 kRideAnimation = 0x8836A4BD;
constexpr u32 kDashAnimation = 0xB29ED197;
constexpr u32 kStartSlot = 60;
constexpr u32 kStopSlot = 64;
constexpr u32 kLevelSlot = 28;

// Every test that expects a sweep adds its lines first, then calls Index, then places a racer and
// runs UpdateRailContact once per simulated frame. Keep that order when adding a test.
class RailContactTest : public racer_test::RailFixture {
 protected:
  void SetUp() override {
    RailFixture::SetUp();
    // The array follows kRailSoundIds: index 0 is the loop sound, 1 the start sound and 2 the end
    // sound. The call checks below rely on these positions.
    for (u32 i = 0; i < 3; ++i) {
      sounds_[i] = objects_->Add(kRailSoundIds[i], playable_test::kSingleType);
    }
    // The start sound plays until a test lets it end.
    objects_->SetPlaying(sounds_[1], 1);
  }
  // A line along x at y = 5 from x = 0 to 40, points in increasing x.
  u32 Rail(u32 zone) { return Line(zone, {0, 0, 20, 0, 40, 0}, 0.0f, 5.0f); }
  // A racer just below y = 5, moving up across it this frame.
  u32 Crossing(u32 player, f32 x = 5.0f) { return Rider(player, x, 4.9f); }
  static const RailContact& Contact(u32 racer) { return Racer::At(racer).railContact; }
  static bool OnRail(u32 racer) { return Contact(racer).byte24 != 0; }
  // The start, stop and level calls on the rail sounds, in order.
  std::vector<Call> SoundCalls() {
    std::vector<Call> out;
    for (const Call& c : objects_->calls()) {
      if (c.slot == kStartSlot || c.slot == kStopSlot || c.slot == kLevelSlot) {
        out.push_back(c);
      }
    }
    // Emptying the whole record, including the calls filtered out above, makes each use return
    // only what happened since the previous one.
    objects_->calls().clear();
    return out;
  }
  // Gives the scene an owner whose widget and camera holder are separate blocks of guest memory.
  // The holder is larger than a few floats because HolderFloat reads at an offset inside it. Tests
  // that need no indicator simply leave this out.
  u32 Owner() {
    const u32 owner = image_.Reserve(SceneGameMode::kSize);
    SceneGameMode& m = SceneGameMode::At(owner);
    m.indicatorWidget = image_.Reserve(sizeof(UiWidget));
    m.introCamera = image_.Reserve(512);
    S().owner = owner;
    return owner;
  }
  // Reads float i of the run that starts at kHolderPulseFloats within the holder. It needs a
  // non-zero introCamera, so it can't be used once a test has cleared that field.
  static f32 HolderFloat(u32 owner, u32 i) {
    return Load<f32>(SceneGameMode::At(owner).introCamera + scene_owner::kHolderPulseFloats + 4 * i);
  }
  u32 sounds_[3] = {};
};

TEST_F(RailContactTest, ACrossingAttachesOntoTheRailWithTheFirstContactReaction) {
  const u32 rail = Rail(0);
  Index();
  // A pool of exactly one object lets the later check name the object that must have moved to the
  // active list.
  const u32 effect = Pool(0, 1)[0];
  const u32 racer = Crossing(1);
  Racer::UpdateRailContact(racer);
  const Racer& r = Racer::At(racer);
  ASSERT_TRUE(OnRail(racer));
  EXPECT_EQ(u32{r.railContact.word00}, rail);
  EXPECT_FLOAT_EQ(r.base.x, 5.0f) << "moved to the crossing";
  EXPECT_FLOAT_EQ(r.base.y, 5.0f);
  // The crossing at x = 5 lies between the points at x = 0 and x = 20, so the segment is 0 to 1.
  EXPECT_EQ(u32{r.railContact.startIndex}, 0u) << "projected onto the first segment";
  EXPECT_EQ(u32{r.railContact.endIndex}, 1u);
  // The racer arrives at a right angle to the rail, so the test accepts either riding direction
  // and checks only that the tangent runs along x.
  EXPECT_FLOAT_EQ(std::abs(f32{r.railContact.tangent[0]}), 1.0f);
  EXPECT_EQ(ListOf(S().activeObjects), std::vector<u32>{effect}) << "the ride effect of a human racer";
  EXPECT_EQ(u32{r.pose}, 0u) << "a capped rail holds the rail pose";
  EXPECT_EQ(static_cast<Slot>(s32{r.soundSlots[2].state}), Slot::StartRequested);
  // State 2 means the start sound is running. It doesn't advance to 3 here because SetUp marks
  // that sound as still playing.
  EXPECT_EQ(u32{r.railSoundState}, 2u);
  EXPECT_EQ(r.prevOnRail, 1);
  EXPECT_EQ(u32{AnimatedModel::At(r.modelHolder).animationId}, kRideAnimation);
}

TEST_F(RailContactTest, ALinkedLineTakesTheAttachment) {
  const u32 crossed = GroupLine(2, {0, 0, 20, 0, 40, 0}, 0.0f, 5.0f);
  const u32 target = Line(0, {0, 0, 10, 0}, 100.0f, 100.0f);
  SceneObject::At(target).extentFlag = 0;  // only a linked line can be off
  SceneObject::At(crossed).group = target;
  Index();
  const u32 racer = Crossing(0);
  // Contact returns a reference into the racer, so the record is copied to keep its values from
  // before the update.
  const RailContact before = Contact(racer);
  Racer::UpdateRailContact(racer);
  EXPECT_TRUE(OnRail(racer));
  // The record names the linked line at (100, 100), while the racer's position comes from the line
  // it really crossed at y = 5.
  EXPECT_EQ(u32{Contact(racer).word00}, target);
  EXPECT_EQ(u32{Contact(racer).endIndex}, u32{before.endIndex}) << "a disabled line is not projected onto";
  EXPECT_FLOAT_EQ(Racer::At(racer).base.y, 5.0f) << "but the racer stands at the crossing";
}

TEST_F(RailContactTest, ARacerOnARailDoesNotSweep) {
  const u32 rail = Line(1, {0, 0, 10, 0}, 0.0f, 50.0f);
  Rail(2);  // an item zone right under the racer
  Index();
  const u32 racer = Crossing(1);
  Racer::At(racer).railContact.word00 = rail;
  // With the flag set, the racer counts as already riding the rail at y = 50. Had a sweep run
  // anyway, the item zone at y = 5 would have raised itemCounts[2] to 1.
  Racer::At(racer).railContact.byte24 = 1;
  Racer::UpdateRailContact(racer);
  EXPECT_EQ(u32{Contact(racer).word00}, rail);
  EXPECT_EQ(u32{Racer::At(racer).itemCounts[2]}, 0u);
  EXPECT_FLOAT_EQ(Racer::At(racer).base.y, 4.9f);
}

TEST_F(RailContactTest, ZonesActOnceAndLeaveNoRideBehind) {
  struct Case {
    const char* name;
    u32 zone;
  };
  const Case cases[] = {{"item 2", 2}, {"item 3", 3}, {"item 4", 4}, {"hazard", 5}, {"toggle", 6}, {"dash pad", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropping the chain leaves only this case's zone for the racer to hit; otherwise the lines of
    // earlier cases would lie on the same spot.
    S().objectChain = SceneChain{};
    Rail(c.zone);
    Index();
    const u32 racer = Crossing(1);
    Racer& r = Racer::At(racer);
    // These starting values make each effect visible: speed 9 can fall to the minimum, pose 2 can
    // change to 3, and the duration 1.5 can turn up in the timer. A zone that leaks into another's
    // effect fails the comparisons below.
    r.speed = 9.0f;
    r.pose = 2;
    r.pose3Duration = 1.5f;
    Racer::UpdateRailContact(racer);
    EXPECT_FALSE(OnRail(racer));
    EXPECT_EQ(u32{r.railContact.word00}, 0u);
    EXPECT_EQ(u32{r.railSoundState}, 1u) << "no ride start";
    EXPECT_EQ(r.prevOnRail, 0);
    EXPECT_TRUE(SoundCalls().empty());
    for (u32 k = 2; k <= 4; ++k) {
      // Exactly one counter may move: zone 3 must give the counts 0, 1, 0 for categories 2, 3 and
      // 4, while zones 5 to 7 leave all three at 0.
      EXPECT_EQ(u32{r.itemCounts[k]}, k == c.zone ? 1u : 0u) << "category " << k;
    }
    EXPECT_FLOAT_EQ(r.speed, c.zone == 5 ? racer_test::kMinimumSpeed : 9.0f);
    EXPECT_EQ(u32{r.effectState}, c.zone == 6 ? 1u : 0u);
    EXPECT_EQ(u32{r.pose}, c.zone == 7 ? 3u : 2u);
    if (c.zone == 7) {
      EXPECT_FLOAT_EQ(r.pose3Timer, 1.5f);
      EXPECT_EQ(u32{AnimatedModel::At(r.modelHolder).animationId}, kDashAnimation);
      // The dash pad asks for its sounds through the racer's slot states. The rail sounds receive
      // no call, which is why the empty SoundCalls check above holds for this zone too.
      EXPECT_EQ(static_cast<Slot>(s32{r.soundSlots[9].state}), Slot::StartRequested);
      EXPECT_EQ(static_cast<Slot>(s32{r.soundSlots[0].state}), Slot::StartRequested);
    }
  }
}

TEST_F(RailContactTest, ZonesDroppedByTheRacerItselfAreConsumedWithoutEffect) {
  for (const u32 zone : {5u, 6u}) {
    SCOPED_TRACE(zone);
    S().objectChain = SceneChain{};
    const u32 line = Rail(zone);
    Index();
    const u32 racer = Crossing(1);
    // A line whose movingPath is the racer counts as dropped by that racer. The link can only be
    // made here, after the racer exists.
    SceneObject::At(line).movingPath = racer;
    Racer::At(racer).speed = 9.0f;
    Racer::UpdateRailContact(racer);
    EXPECT_FALSE(OnRail(racer));
    EXPECT_FLOAT_EQ(Racer::At(racer).speed, 9.0f);
    EXPECT_EQ(u32{Racer::At(racer).effectState}, 0u);
    // The racer's own toggle zone isn't even remembered as the last one, so crossing it leaves no
    // trace in the toggle state.
    EXPECT_EQ(u32{Racer::At(racer).lastToggleZone}, 0u);
  }
}

// The racer remembers one zone, the last that toggled it. The state goes from 0 to 1 on the first
// zone, stays at 1 when that zone is crossed again, and returns to 0 on the second zone, which
// then replaces the first in lastToggleZone.
TEST_F(RailContactTest, TheSameToggleZoneTogglesOnlyOnce) {
  const u32 first = Rail(6);
  const u32 second = Line(6, {0, 0, 40, 0}, 0.0f, 5.5f);
  Index();
  const u32 racer = Crossing(1);
  Racer& r = Racer::At(racer);
  Racer::UpdateRailContact(racer);
  EXPECT_EQ(u32{r.effectState}, 1u);
  EXPECT_EQ(u32{r.lastToggleZone}, first);
  // Back below it and across it again: the same zone does nothing.
  r.base.y = 4.9f;
  Racer::UpdateRailContact(racer);
  EXPECT_EQ(u32{r.effectState}, 1u);
  // Another toggle zone toggles back.
  r.base.y = 5.7f;
  Racer::UpdateRailContact(racer);
  EXPECT_EQ(u32{r.lastToggleZone}, second);
  EXPECT_EQ(u32{r.effectState}, 0u);
}

// Zones 2 to 7 act once and let go; these two kinds stand for the lines that are ridden instead.
// The contact is written by hand and a racer on a rail doesn't sweep, so no Index call is needed.
TEST_F(RailContactTest, LinesOfOtherKindsKeepTheirContact) {
  for (const u32 zone : {1u, 9u}) {
    SCOPED_TRACE(zone);
    const u32 line = Line(zone, {0, 0, 10, 0}, 0.0f, 50.0f);
    const u32 racer = Rider(0, 1.0f, 1.0f);
    Racer::At(racer).railContact.word00 = line;
    Racer::At(racer).railContact.byte24 = 1;
    Racer::UpdateRailContact(racer);
    EXPECT_TRUE(OnRail(racer));
    EXPECT_EQ(u32{Racer::At(racer).railSoundState}, 2u) << "a rail ride starts";
  }
}

// Follows railSoundState through a whole ride: 1 off the rail, 2 while the start sound plays, 3
// once the loop has taken over, and back to 1 at the end. Calls are compared by position where
// their order matters.
TEST_F(RailContactTest, ARideRunsTheRailSoundsFromStartThroughLoopToEnd) {
  Rail(0);
  Index();
  const u32 racer = Crossing(1);
  Racer& r = Racer::At(racer);
  r.distanceLevel = 1.0f;
  // Overrides SetUp, so the start sound already reads as finished and the step from state 2 to 3
  // falls into the attaching frame.
  objects_->SetPlaying(sounds_[1], 0);
  Racer::UpdateRailContact(racer);
  // The start sound starts; the loop and end sounds stop.
  std::vector<Call> calls = SoundCalls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], (Call{sounds_[1], kStartSlot, 0}));
  EXPECT_EQ(calls[1], (Call{sounds_[1], kLevelSlot, 0}));
  EXPECT_EQ(calls[2], (Call{sounds_[0], kStopSlot, 0}));
  EXPECT_EQ(calls[3], (Call{sounds_[2], kStopSlot, 0}));
  // The same frame sees the start sound done (it never played): the loop
  // starts over.
  EXPECT_EQ(u32{r.railSoundState}, 3u);
  // Only the presence of this stop is checked, since other calls of the loop's start may surround
  // it.
  EXPECT_TRUE(std::find(calls.begin(), calls.end(), Call{sounds_[1], kStopSlot, 0}) != calls.end());

  // Riding on: no more rail sound calls.
  r.railSoundState = 2;
  objects_->SetPlaying(sounds_[1], 1);
  Racer::UpdateRailContact(racer);
  calls = SoundCalls();
  EXPECT_EQ(u32{r.railSoundState}, 2u) << "the start sound still plays";
  EXPECT_EQ(calls.front(), (Call{sounds_[0], kLevelSlot, 0})) << "the loop keeps its level";
  objects_->SetPlaying(sounds_[1], 0);
  Racer::UpdateRailContact(racer);
  EXPECT_EQ(u32{r.railSoundState}, 3u);
  // The result is dropped on purpose: this empties the record, so that the end sound's start is
  // calls[0] below.
  SoundCalls();

  // Off the rail: the end sound, the ride animation gives way.
  r.railContact.byte24 = 0;
  r.railContact.word00 = 0;
  // At y = 30 the racer is far from the line at y = 5. Left near it, the racer would be swept back
  // onto the rail in the same update and the ride wouldn't end.
  r.base.y = 30.0f;
  Racer::UpdateRailContact(racer);
  calls = SoundCalls();
  EXPECT_EQ(u32{r.railSoundState}, 1u);
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], (Call{sounds_[2], kStartSlot, 0}));
  EXPECT_EQ(calls[2], (Call{sounds_[0], kStopSlot, 0}));
  EXPECT_EQ(calls[3], (Call{sounds_[1], kStopSlot, 0}));
  EXPECT_EQ(u32{AnimatedModel::At(r.modelHolder).animationId}, kRacerDefaultAnimation);
  EXPECT_EQ(r.prevOnRail, 0);
}

TEST_F(RailContactTest, AMutedRacerRidesWithoutRailSounds) {
  Rail(0);
  Index();
  const u32 racer = Crossing(1);
  Racer::At(racer).muted = 1;
  Racer::UpdateRailContact(racer);
  EXPECT_TRUE(SoundCalls().empty());
  // Muting takes away the sound calls only; the state and the animation advance as for any other
  // ride.
  EXPECT_EQ(u32{Racer::At(racer).railSoundState}, 2u);
  EXPECT_EQ(u32{AnimatedModel::At(Racer::At(racer).modelHolder).animationId}, kRideAnimation);
}

TEST_F(RailContactTest, DisabledRideFeedbackStaysSilent) {
  Rail(0);
  Index();
  const u32 racer = Crossing(1);
  // State 0 switches the feedback off and stays 0, unlike the resting state 1, from which a ride
  // starts. Attaching and prevOnRail don't depend on it.
  Racer::At(racer).railSoundState = 0;
  Racer::UpdateRailContact(racer);
  EXPECT_TRUE(OnRail(racer));
  EXPECT_TRUE(SoundCalls().empty());
  EXPECT_EQ(u32{Racer::At(racer).railSoundState}, 0u);
  EXPECT_EQ(Racer::At(racer).prevOnRail, 1);
}

TEST_F(RailContactTest, PlayerOneSetsTheIndicatorInOnePlayerScenesOnly) {
  const RacerRailConstants& c = TheRacerRailConstants();
  struct Case {
    const char* name;
    u32 player;
    u8 twoPlayer;
    bool touched;
  };
  const Case cases[] = {
      {"player one alone", 1, 0, true}, {"player two", 2, 0, false}, {"two-player scene", 1, 1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    S().objectChain = SceneChain{};
    Rail(0);
    Index();
    S().twoPlayer = k.twoPlayer;
    // A new owner for each case keeps the values written for player one out of the cases that
    // expect zeros.
    const u32 owner = Owner();
    SceneGameMode& m = SceneGameMode::At(owner);
    const u32 racer = Crossing(k.player);
    Racer::UpdateRailContact(racer);
    EXPECT_EQ(Translate<UiWidget>(m.indicatorWidget)->shown, k.touched ? 1 : 0);
    EXPECT_FLOAT_EQ(m.introCameraPulse, k.touched ? f32{c.indicatorR1} : 0.0f);
    EXPECT_FLOAT_EQ(m.pulseParamB, k.touched ? f32{c.indicatorR3} : 0.0f);
    EXPECT_FLOAT_EQ(HolderFloat(owner, 1), k.touched ? f32{c.indicatorR2} : 0.0f);
    if (!k.touched) {
      continue;
    }
    Translate<UiWidget>(m.indicatorWidget)->shown = 1;
    // The update above left prevOnRail at 1, so clearing the flag makes the next update see a ride
    // that has just ended.
    Racer::At(racer).railContact.byte24 = 0;
    Racer::At(racer).base.y = 30.0f;
    Racer::UpdateRailContact(racer);
    EXPECT_EQ(Translate<UiWidget>(m.indicatorWidget)->shown, 0);
    EXPECT_FLOAT_EQ(m.introCameraPulseDecay, c.indicatorR4);
    EXPECT_FLOAT_EQ(HolderFloat(owner, 2), c.indicatorR3);
  }
}

TEST_F(RailContactTest, ARideStartKeepsScreenEffectsAlreadyRunning) {
  Rail(0);
  Index();
  const u32 owner = Owner();
  SceneGameMode& m = SceneGameMode::At(owner);
  // Non-zero values stand for a pulse in progress. The ride still shows the widget, but it must
  // leave these two and the holder's first float as they were.
  m.introCameraPulse = 0.75f;
  m.introCameraPulseDecay = 0.125f;
  const u32 racer = Crossing(1);
  Racer::UpdateRailContact(racer);
  EXPECT_EQ(Translate<UiWidget>(m.indicatorWidget)->shown, 1);
  EXPECT_FLOAT_EQ(m.introCameraPulse, 0.75f);
  EXPECT_FLOAT_EQ(m.introCameraPulseDecay, 0.125f);
  EXPECT_FLOAT_EQ(HolderFloat(owner, 0), 0.0f);
}

TEST_F(RailContactTest, AnOwnerWithoutItsWidgetOrHolderIsSkipped) {
  Rail(0);
  Index();
  const u32 owner = Owner();
  // Address 0 means that the part is absent. The ride has to go on without it, which the sound
  // state of 2 confirms.
  SceneGameMode::At(owner).indicatorWidget = 0;
  SceneGameMode::At(owner).introCamera = 0;
  const u32 racer = Crossing(1);
  Racer::UpdateRailContact(racer);
  EXPECT_FLOAT_EQ(SceneGameMode::At(owner).introCameraPulse, 0.0f);
  EXPECT_EQ(u32{Racer::At(racer).railSoundState}, 2u);
}

}  // namespace

namespace {

// The ride's vibration on player one's controller.
class RailRideVibrationTest : public racer_test::RacerInputFixture {
 protected:
  void SetUp() override {
    RacerInputFixture::SetUp();
    image_.FloatAt(kSceneTrackLength, 7.0f);
    SceneSectionScale() = -1.0f;
    SharedElapsedVector()[0] = 1.0f;
    const u32 line = image_.Reserve(sizeof(SceneObjectGroup));
    SceneObject::Construct(line, scene_);
    SceneObject::At(line).y = 5.0f;
    // The points are relative to their owner, the line itself. Its y of 5 lifts them to the height
    // that the racer crosses.
    ScenePolygon::SetPoints(&SceneObject::At(line).polygon, line, image_.Floats({0, 0, 20, 0, 40, 0}), 3, 0);
    // A chain of one object has the same head and tail.
    Scene::At(scene_).objectChain.head = line;
    Scene::At(scene_).objectChain.tail = line;
    Scene::ResetState(scene_);
  }
  // Ending a vibration doesn't unbind it: the position jumps to where attack and hold are over, so
  // only the release remains. With 3 attack and 5 hold frames, that is position 8.
  static bool Released(const InputController& c, u32 entry) {
    const VibrationBinding& b = c.vibration[entry].motors[0];
    const VibrationEnvelope& e = *Translate<VibrationEnvelope>(b.envelope);
    return b.bound() && u32{b.position} == e.attackFrames + e.holdFrames;
  }
};

TEST_F(RailRideVibrationTest, ARideStartsTheRideVibrationAndItsEndStopsIt) {
  const u32 racer = Build(0);
  Racer& r = Racer::At(racer);
  r.playerNumber = 1;
  // The resting state has to be 1, because 0 would switch the ride feedback off.
  r.railSoundState = 1;
  r.base.x = 5.0f;
  r.base.y = 4.9f;
  r.heading[0] = 0.0f;
  r.heading[1] = 1.0f;
  Racer::UpdateRailContact(racer);
  ASSERT_EQ(r.railContact.byte24, 1);
  EXPECT_TRUE(Bound(PadOf(1), 0));
  EXPECT_FALSE(Released(PadOf(1), 0));
  r.railContact.byte24 = 0;
  r.base.y = 30.0f;
  Racer::UpdateRailContact(racer);
  EXPECT_TRUE(Released(PadOf(1), 0));
}

}  // namespace
