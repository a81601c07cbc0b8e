// The pad control of players 1 and 2 through the real input manager, with
// channel values injected into their controllers; the effect's timer and
// the post-control step of every racer; the item drop.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/random/random.h"
#include "port/game/world/racer/racer_test_support.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_tables.h"

namespace {

using S = SoundSlotState;

// Both steps are binary fractions, so repeated sums stay exact and the tests can compare floats
// for equality.
constexpr f32 kFrameStep = 0.25f;
constexpr f32 kSteeringStep = 0.125f;
constexpr s32 kStickA = 10;
constexpr s32 kStickB = 9;
constexpr s32 kHold = 31;
constexpr s32 kDash = 32;
constexpr s32 kFirstDrop = 33;
constexpr s32 kSecondDrop = 30;

class RacerPadTest : public racer_test::RacerInputFixture {
 protected:
  void SetUp() override {
    RacerInputFixture::SetUp();
    SharedElapsedVector()[0] = kFrameStep;
    // The bounds are written out so that the angles in the tests have known sectors. They leave
    // gaps, such as 0.5 to 1, in which no row holds and the sector is 8.
    RacerControlConstants& k = TheRacerControlConstants();
    k.rollScale = 1.0f;
    k.sectorB1 = -0.25f;
    k.sectorB2 = 0.25f;
    k.sectorB3 = 1.0f;
    k.sectorB4 = 2.0f;
    k.sectorB5 = -2.0f;
    k.sectorB6 = -1.0f;
    k.nearRadius = 2.5f;
    k.sectorB8 = 3.0f;
    k.sectorB10 = -0.5f;
    k.effectFactor = -1.0f;
    // This value is the upper bound of the fifth sector, so the sector tests depend on it although
    // it lives in the general racer constants.
    TheRacerConstants().halfFactor = 0.5f;
    TheRacerConstants().soundFadeTime = 0.25f;
    TheRacerConstants().steerDeadBandLow = -0.25f;
    // Only the steering step, at offset 8, is filled in the tuning block; it is the amount the
    // smoothed steering moves in one post-control step.
    tuning_ = image_.Reserve(128);
    Store<f32>(tuning_ + 8, kSteeringStep);
  }

  // A racer of the player at x, on its controller slot, with silent slots.
  u32 Player(u32 player, f32 x = 10.0f) {
    const u32 racer = Build(0);
    Racer& r = Racer::At(racer);
    r.playerNumber = player;
    // Everyone but player 2 gets the first pad, including racers that should not read one.
    r.padIndex = static_cast<u32>(player == 2 ? kPlayerTwoPad : kPlayerOnePad);
    // The default x of 10 puts the racer past the start; a test of the time before it passes 0.
    r.base.x = x;
    r.base.y = 0.0f;
    r.laneY = 0.0f;
    r.contactTimer = 0;
    r.tuning = tuning_;
    // Pose 2 is the neutral mark: the tests read 1 as a hold, 3 as a dash and 2 as nothing having
    // happened.
    r.pose = 2;
    r.steer = 0.0f;
    r.steerSmoothed = 0.0f;
    r.effectState = 0;
    r.muted = 0;
    r.freeItemUse = 0;
    r.prevOnRail = 0;
    r.heading[0] = 1.0f;
    r.heading[1] = 0.0f;
    // Empty slots make a later StartRequested or FadingOut the work of the tested step and not of
    // construction.
    for (SoundSlot& slot : r.soundSlots) {
      slot = SoundSlot{};
    }
    for (be<u32>& count : r.itemCounts) {
      count = 0;
    }
    return racer;
  }

  // The racer's pad index must name an existing controller. Injected values belong to the
  // controller and outlive the racer, so a test that needs a button up again has to inject 0.
  InputController& Pad(u32 racer) { return *controllers_[u32{Racer::At(racer).padIndex}]; }
  void Inject(u32 racer, s32 channel, f32 value) { Pad(racer).InjectChannelValue(channel, value); }
  void Stick(u32 racer, f32 a, f32 b) {
    Inject(racer, kStickA, a);
    Inject(racer, kStickB, b);
  }
  // A scene camera whose up vector is turned by `angle` from upright.
  void Roll(f32 angle) {
    const u32 camera = image_.Reserve(sizeof(SceneCamera));
    // Sine goes to x and cosine to y, so the atan2 of the control step gives back the same angle,
    // up to rounding.
    SceneCamera::At(camera).up[0] = std::sin(angle);
    SceneCamera::At(camera).up[1] = std::cos(angle);
    Scene::At(scene_).camera = camera;
  }
  static S Slot(u32 racer, u32 slot) { return static_cast<S>(s32{Racer::At(racer).soundSlots[slot].state}); }
  // A binding of the player's controller that has run to its release.
  static bool Released(const InputController& c, u32 entry) {
    // Released means the binding is still bound and its position has been moved to the end of
    // attack and hold, so stopping lets the vibration run out and does not unbind it.
    const VibrationBinding& b = c.vibration[entry].motors[0];
    const VibrationEnvelope& e = *Translate<VibrationEnvelope>(b.envelope);
    return b.bound() && u32{b.position} == e.attackFrames + e.holdFrames;
  }

  u32 tuning_ = 0;
};

TEST_F(RacerPadTest, TheCameraRollPicksTheFirstSectorWhoseBoundsHold) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    const char* name;
    f32 angle;  // NaN: no camera
    u32 sector;
  };
  // The fifth sector is probed at 0.3 and the sixth at -0.3, outside the first row, which would
  // otherwise win the overlap near zero.
  const Case cases[] = {
      {"no camera is upright", nan, 1},
      {"upright", 0.0f, 1},
      {"inside the fifth only", 0.3f, 5},
      {"second", 1.5f, 2},
      {"third", -1.5f, 3},
      {"fourth", 2.8f, 4},
      {"sixth", -0.3f, 6},
      {"seventh", -0.7f, 7},
      {"past every row", -2.8f, 8},
      {"on a bound, strictly outside", 1.0f, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a camera, and the NaN entry keeps it so, which tests the upright
    // default.
    Scene::At(scene_).camera = 0;
    if (!std::isnan(c.angle)) {
      Roll(c.angle);
      // The bound is computed by the same expression as the control step's angle, so the two are
      // bit for bit equal and the strict comparison is what gets tested. No other row covers 1,
      // hence sector 8.
      if (c.angle == 1.0f) {
        // Exactly on B3: the rows are strict.
        TheRacerControlConstants().sectorB3 =
            static_cast<f32>(std::atan2(static_cast<f64>(std::sin(1.0f)), static_cast<f64>(std::cos(1.0f))));
      }
    }
    const u32 racer = Player(1);
    Racer::ApplyPadControl(racer);
    EXPECT_EQ(u32{Racer::At(racer).directionSectors[0]}, c.sector);
    EXPECT_EQ(u32{Racer::At(racer).directionSectors[1]}, c.sector);
    // The third bound is put back after every case, since the exact-bound case changes it.
    TheRacerControlConstants().sectorB3 = 1.0f;
  }
  // A NaN up vector and a scaled angle.
  const u32 camera = image_.Reserve(sizeof(SceneCamera));
  SceneCamera::At(camera).up[0] = nan;
  SceneCamera::At(camera).up[1] = 1.0f;
  Scene::At(scene_).camera = camera;
  const u32 racer = Player(2);
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(u32{Racer::At(racer).directionSectors[0]}, 8u) << "a NaN angle";
  // Unscaled, 0.2 would fall in the first sector; doubled to 0.4 it leaves that row and lies in
  // the fifth, so the result shows that the scale is applied.
  Roll(0.2f);
  TheRacerControlConstants().rollScale = 2.0f;
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(u32{Racer::At(racer).directionSectors[0]}, 5u) << "0.4 after the scale";
}

TEST_F(RacerPadTest, EachSectorTurnsTheStickItsOwnWay) {
  // A camera angle inside each sector, in sector order.
  const f32 angles[8] = {0.0f, 1.5f, -1.5f, 2.8f, 0.3f, -0.3f, -0.7f, -2.8f};
  struct StickCase {
    const char* name;
    f32 a, b;
  };
  // The three sticks cover both outcomes of the magnitude test and its tie. The signs of a and b
  // differ in the last two, so taking the wrong axis also shows as a wrong sign.
  const StickCase sticks[] = {{"a wins", 0.8f, 0.3f}, {"b wins", 0.3f, -0.8f}, {"exact diagonal takes b", 0.5f, -0.5f}};
  for (u32 sector = 1; sector <= 8; ++sector) {
    Roll(angles[sector - 1]);
    for (const StickCase& s : sticks) {
      SCOPED_TRACE(testing::Message() << "sector " << sector << ", " << s.name);
      // A new racer for each stick starts at zero steering, so a value left by the case before
      // cannot pass for a result.
      const u32 racer = Player(1);
      Stick(racer, s.a, s.b);
      Racer::ApplyPadControl(racer);
      // The sector is asserted first, because the expected steering below is chosen by it.
      ASSERT_EQ(u32{Racer::At(racer).directionSectors[0]}, sector);
      const bool by_b = std::fabs(s.a) <= std::fabs(s.b);
      f32 expected = 0.0f;
      // For the first stick, 0.8 and 0.3, sector 1 expects 0.8 and sector 2 expects -0.8; for the
      // second, 0.3 and -0.8, sector 1 expects 0.8 and sector 2 expects -0.8 again, this time from
      // axis b.
      switch (sector) {
        case 1:
        case 5:
          expected = by_b ? -s.b : s.a;
          break;
        case 2:
        case 7:
          expected = by_b ? s.b : -s.a;
          break;
        case 3:
        case 6:
          expected = by_b ? s.b : s.a;
          break;
        default:
          expected = by_b ? -s.b : -s.a;
          break;
      }
      EXPECT_EQ(f32{Racer::At(racer).steer}, expected);
    }
  }
}

TEST_F(RacerPadTest, NothingSteersOrActsBeforeTheStartLineButTheSectorsUpdate) {
  Roll(1.5f);
  // An x of exactly 0 is the boundary case, which still counts as not started.
  const u32 racer = Player(1, 0.0f);
  Racer& r = Racer::At(racer);
  // The odd value serves as a marker: the stick would have written another one.
  r.steer = 0.375f;
  r.itemCounts[2] = 1;
  r.itemCounts[3] = 1;
  Stick(racer, 0.8f, 0.0f);
  Inject(racer, kHold, 1.0f);
  Inject(racer, kDash, 1.0f);
  Inject(racer, kFirstDrop, 1.0f);
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(f32{r.steer}, 0.375f);
  EXPECT_EQ(u32{r.directionSectors[0]}, 2u);
  EXPECT_EQ(u32{r.pose}, 2u) << "no hold";
  EXPECT_EQ(u32{r.itemCounts[2]}, 1u) << "no dash";
  EXPECT_EQ(u32{r.itemCounts[3]}, 1u) << "no drop";
  EXPECT_FALSE(Bound(PadOf(1), 7));
}

TEST_F(RacerPadTest, AnAxisOrButtonNotHeldOrNotMappedReadsAsRest) {
  const u32 racer = Player(1);
  Racer& r = Racer::At(racer);
  Stick(racer, 0.8f, 0.1f);
  // With the flag gone the manager is expected to report 0 for this axis, so the upright sector
  // negates axis b and gives -0.1.
  Pad(racer).buttonFlags[0][kStickA] = 0;  // the value stays, the held bit goes
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(f32{r.steer}, -0.1f) << "axis a reads 0, so b wins";

  Inject(racer, kHold, 1.0f);
  // The injected flags remain set and only the mapping is removed, so this isolates the
  // unassigned-input rule.
  Pad(racer).channelMap[kHold] = 0;
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(u32{r.pose}, 2u) << "an unmapped hold button is not held";
}

TEST_F(RacerPadTest, HoldingBlocksAndVibratesEveryFrameAndReleasingStops) {
  const u32 racer = Player(1);
  Racer& r = Racer::At(racer);
  Inject(racer, kHold, 1.0f);
  for (int frame = 0; frame < 3; ++frame) {
    r.pose = 2;
    // Clearing the envelope unbinds the vibration, so finding it bound again proves that this very
    // frame started it.
    Pad(racer).vibration[7].motors[0].envelope = 0;
    Racer::ApplyPadControl(racer);
    EXPECT_EQ(u32{r.pose}, 1u) << "frame " << frame;
    EXPECT_TRUE(Bound(PadOf(1), 7)) << "frame " << frame;
  }
  // Letting go takes the other branch of the hold test, which stops the vibration bound in the
  // last frame.
  Inject(racer, kHold, 0.0f);
  Racer::ApplyPadControl(racer);
  EXPECT_TRUE(Released(PadOf(1), 7));
}

TEST_F(RacerPadTest, ADashUsesAnItemAndStartsPoseThree) {
  const u32 racer = Player(2);
  Racer& r = Racer::At(racer);
  r.pose3Duration = 1.75f;
  r.itemCounts[2] = 1;
  // Slots 2 and 1 start at full level so that their fading out can be seen; slots 0 and 9 start
  // empty and are expected to be requested.
  r.soundSlots[2].state = static_cast<s32>(S::Full);
  r.soundSlots[1].state = static_cast<s32>(S::Full);
  Inject(racer, kDash, 1.0f);
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(u32{r.pose}, 3u);
  EXPECT_EQ(f32{r.pose3Timer}, 1.75f);
  EXPECT_EQ(u32{r.itemCounts[2]}, 0u);
  EXPECT_EQ(Slot(racer, 2), S::FadingOut);
  EXPECT_EQ(Slot(racer, 1), S::FadingOut);
  EXPECT_EQ(Slot(racer, 0), S::StartRequested);
  EXPECT_EQ(Slot(racer, 9), S::StartRequested);
  EXPECT_TRUE(Bound(PadOf(2), 4));

  struct Case {
    const char* name;
    u8 freeUse, altMode;
    u32 pose;
  };
  // The dash button is still pressed and the stock is now empty, so only free use and the mode
  // decide. The last case has both set and shows that the mode wins.
  for (const Case c : {Case{"none left", 0, 0, 2}, Case{"free use", 1, 0, 3}, Case{"alternate mode", 1, 1, 2}}) {
    SCOPED_TRACE(c.name);
    r.pose = 2;
    r.freeItemUse = c.freeUse;
    Scene::At(scene_).altMode = c.altMode;
    Racer::ApplyPadControl(racer);
    EXPECT_EQ(u32{r.pose}, c.pose);
    EXPECT_EQ(u32{r.itemCounts[2]}, 0u);
  }
}

class RacerDropTest : public RacerPadTest {
 protected:
  void SetUp() override {
    RacerPadTest::SetUp();
    // Drops go through the scene's real object chain, so the scene has to be constructed here, on
    // top of what the pad tests need.
    Scene::Construct(scene_, 0);
    SceneSectionScale() = -1.0f;
    image_.FloatAt(kSceneTrackLength, 9.0f);
    // Item definitions: keys 10, 27 and 11 give kinds 7, 8 and 9.
    const u32 points = image_.Floats({0, 0, 2, 0, 2, 1, 0, 1, 0, 0});
    const u32 keys[3] = {10, 27, 11};
    // Definitions lie 24 bytes apart. word14 becomes the placed object's kind, so each kind, 7 to
    // 9, tells which key was looked up.
    for (u32 i = 0; i < 3; ++i) {
      SceneObjectClass& d = *Translate<SceneObjectClass>(kSceneObjectClassTable + 24 * i);
      d.points = points;
      d.count = 5;
      d.key = keys[i];
      d.colour = 0xFF000000u + i;
      d.word14 = 7 + i;
    }
  }

  // A chain-A object of the section, appended.
  u32 Append(u8 section) {
    const u32 object = AllocateMemory(sizeof(SceneObject));
    SceneObject::Construct(object, scene_);
    // Equal first and last cells confine the object to a single section.
    SceneObject::At(object).firstCell = section;
    SceneObject::At(object).lastCell = section;
    Scene& s = Scene::At(scene_);
    // The old tail must be read as the new object's predecessor before the tail is moved. An empty
    // chain has no tail to link from, so the head is set instead. The section spans are not
    // touched here, which is why the test resets the scene state after appending.
    SceneObject::At(object).previous = s.objectChain.tail;
    if (s.objectChain.tail != 0u) {
      SceneObject::At(s.objectChain.tail).next = object;
    } else {
      s.objectChain.head = object;
    }
    s.objectChain.tail = object;
    return object;
  }
  std::vector<u32> Chain() const {
    std::vector<u32> chain;
    // Follows the next links from the head, so the result is the forward order of the chain.
    for (u32 o = Scene::At(scene_).objectChain.head; o != 0; o = SceneObject::At(o).next) {
      chain.push_back(o);
    }
    return chain;
  }
};

TEST_F(RacerDropTest, ADropCountsTheItemAndPlacesItBeforeTheSectionsLastObject) {
  const u32 a0 = Append(0);
  const u32 a1 = Append(1);
  const u32 a2 = Append(2);
  // The reset comes after the appends and before the drop, which looks for its place by section.
  Scene::ResetState(scene_);
  const u32 racer = Player(1);
  Racer& r = Racer::At(racer);
  r.base.y = 3.0f;
  r.sectionIndex = 1;
  r.itemCounts[3] = 2;
  Inject(racer, kFirstDrop, 1.0f);
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(u32{r.itemCounts[3]}, 1u);
  const std::vector<u32> chain = Chain();
  ASSERT_EQ(chain.size(), 4u);
  // The racer is in section 1, whose only object is a1, so the item belongs directly before a1, at
  // index 1.
  const u32 item = chain[1];
  EXPECT_EQ(chain, (std::vector<u32>{a0, item, a1, a2}));
  const SceneObject& o = SceneObject::At(item);
  EXPECT_EQ(u32{o.kind}, 8u) << "key 27 in a one-player race";
  EXPECT_EQ(u32{o.word444}, 0xFF000001u);
  EXPECT_EQ(s32{o.polygon.count}, 5);
  EXPECT_EQ(f32{o.x}, 10.0f);
  EXPECT_EQ(f32{o.y}, 3.0f - f32{o.polygon.centreY}) << "centred on the racer";
  EXPECT_EQ(u32{o.movingPath}, racer) << "the dropper holds it";
  EXPECT_EQ(u32{Scene::At(scene_).objectSpans[1].first}, item) << "the spans are rebuilt";
  EXPECT_EQ(Slot(racer, 4), S::StartRequested);
  EXPECT_TRUE(Bound(PadOf(1), 5));

  // The first button is let go because one item of its category is left and would be dropped as
  // well on the next step.
  Inject(racer, kFirstDrop, 0.0f);
  r.itemCounts[4] = 1;
  Inject(racer, kSecondDrop, 1.0f);
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(u32{r.itemCounts[4]}, 0u);
  EXPECT_EQ(Chain().size(), 5u);
  // The chain is now a0, the first item, this one, a1 and a2, so the new item sits at index 2.
  EXPECT_EQ(u32{SceneObject::At(Chain()[2]).kind}, 9u) << "key 11, before the section's last again";
  EXPECT_EQ(Slot(racer, 6), S::StartRequested);

  // Nothing is dropped in the alternate time mode.
  Scene::At(scene_).altMode = 1;
  // Stock and free use are both present and the button is still pressed, so only the mode can be
  // what refuses the drop.
  r.itemCounts[4] = 1;
  r.freeItemUse = 1;
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(u32{r.itemCounts[4]}, 1u);
  EXPECT_EQ(Chain().size(), 5u);
}

TEST_F(RacerDropTest, KeyTenIsPlayerOnesInATwoPlayerRace) {
  struct Case {
    u32 player;
    u8 twoPlayer;
    u32 kind;
  };
  for (const Case c : {Case{1, 1, 7}, Case{2, 1, 8}, Case{1, 0, 8}, Case{2, 0, 8}}) {
    SCOPED_TRACE(testing::Message() << "player " << c.player << ", two players " << int{c.twoPlayer});
    // Emptying the chain for every case lets the size check below prove that exactly one item was
    // dropped.
    Scene::ResetObjects(scene_);
    Scene::At(scene_).twoPlayer = c.twoPlayer;
    const u32 racer = Player(c.player);
    Racer::At(racer).itemCounts[3] = 1;
    Inject(racer, kFirstDrop, 1.0f);
    Racer::ApplyPadControl(racer);
    // The pad is shared between cases, so the button is let go before the next racer uses it.
    Inject(racer, kFirstDrop, 0.0f);
    ASSERT_EQ(Chain().size(), 1u);
    EXPECT_EQ(u32{SceneObject::At(Chain()[0]).kind}, c.kind);
  }
}

TEST_F(RacerDropTest, AKeyWithoutADefinitionOrNoMemoryDropsNothingButStillCounts) {
  const u32 racer = Player(1);
  Racer& r = Racer::At(racer);
  r.itemCounts[4] = 2;
  // Offset 48 is the third definition, two records of 24 bytes in. Renaming its key makes the
  // lookup fail while the item has already been counted.
  Translate<SceneObjectClass>(kSceneObjectClassTable + 48)->key = 12;  // no key 11 any more
  Inject(racer, kSecondDrop, 1.0f);
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(u32{r.itemCounts[4]}, 1u);
  EXPECT_TRUE(Chain().empty());
  EXPECT_TRUE(Bound(PadOf(1), 5)) << "the vibration still plays";

  Translate<SceneObjectClass>(kSceneObjectClassTable + 48)->key = 11;
  {
    allocation_failure_testing::ScopedRequestFailure refuse(0);
    Racer::DropItem(racer, 11);
    // Confirms that the drop really asked for memory and was refused, and did not stop earlier at
    // the lookup.
    EXPECT_TRUE(allocation_failure_testing::Refused());
  }
  EXPECT_TRUE(Chain().empty());
  // The same call succeeds once the refusal is out of scope, so the empty chain before it was due
  // to the missing memory alone.
  Racer::DropItem(racer, 11);
  EXPECT_EQ(Chain().size(), 1u);
}

TEST_F(RacerPadTest, OnlyPlayersOneAndTwoReadAController) {
  struct Case {
    const char* name;
    u32 player;
    bool steers;
  };
  const Case cases[] = {
      {"player one", 1, true},   {"player two", 2, true},        {"player three", 3, false},
      {"player four", 4, false}, {"a computer racer", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 racer = Player(c.player);
    // All five racers point at a live controller with a deflected stick, so a racer that wrongly
    // read it would show the stick's value.
    Racer::At(racer).padIndex = static_cast<u32>(kPlayerOnePad);
    Racer::At(racer).steer = 0.5f;
    Racer::At(racer).steerSmoothed = 0.5f;
    Stick(racer, -0.875f, 0.0f);
    Racer::ApplyPadControl(racer);
    const Racer& r = Racer::At(racer);
    if (c.steers) {
      EXPECT_EQ(f32{r.steer}, -0.875f);
      // One step of 0.125 towards the negative stick takes the smoothed value from 0.5 to 0.375,
      // within the same call.
      EXPECT_EQ(f32{r.steerSmoothed}, 0.5f - kSteeringStep) << "then the post-control step";
    } else {
      // The computer control's probe clears the input; others keep theirs.
      EXPECT_EQ(f32{r.steer}, c.player == 0 ? 0.0f : 0.5f);
      // The sector numbers run from 1 to 8, so a 0 shows that the pad control did not run.
      EXPECT_EQ(u32{r.directionSectors[0]}, 0u);
    }
  }
}

TEST_F(RacerPadTest, AMissingControllerSkipsThePadStepsOnly) {
  const u32 racer = Player(1);
  Racer& r = Racer::At(racer);
  r.padIndex = 9;  // an empty slot
  r.steer = 0.0f;
  r.steerSmoothed = 0.5f;
  r.effectState = 1;
  r.effectTimer = 1.0f;
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(u32{r.directionSectors[0]}, 0u);
  EXPECT_EQ(f32{r.effectTimer}, 1.0f - kFrameStep);
  EXPECT_EQ(f32{r.steerSmoothed}, 0.5f - kSteeringStep);
  // This takes away the input manager itself, the other way to have no controller. The timer goes
  // from 1 to 0.75 to 0.5, so the effect runs in both cases.
  SystemServicesInstance() = 0;
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(f32{r.effectTimer}, 1.0f - 2 * kFrameStep) << "without an input manager too";
}

TEST_F(RacerPadTest, TheEffectTurnsTheSteeringAndEndsBelowZero) {
  // Player 3 is used because no control rewrites the steering, which leaves the effect as the only
  // thing that changes it.
  const u32 racer = Player(3);
  Racer& r = Racer::At(racer);
  r.effectState = 1;
  r.effectTimer = 0.5f;
  r.steer = 0.5f;
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(f32{r.steer}, -0.5f);
  EXPECT_EQ(f32{r.effectTimer}, 0.25f);
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(f32{r.effectTimer}, 0.0f);
  EXPECT_EQ(u32{r.effectState}, 1u) << "reaching zero does not end it";
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(u32{r.effectState}, 0u);
  // The timer passed below zero in the call before, so the state is off and the next call must
  // leave this value alone.
  const f32 after = r.steer;
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(f32{r.steer}, after) << "off: the steering is left alone";

  // A human racer at zero stays at zero.
  r.effectState = 1;
  r.effectTimer = 1.0f;
  r.steer = 0.0f;
  Racer::ApplyPadControl(racer);
  EXPECT_EQ(f32{r.steer}, 0.0f);
}

TEST_F(RacerPadTest, TheFrameUpdateSteersFromTheStickBeforeTheSmoothing) {
  image_.FloatAt(kSceneTrackLength, 500.0f);
  TheSceneUpdateConstants().sectionScale = 0.25f;
  const u32 racer = Player(1);
  Racer& r = Racer::At(racer);
  // The run state is set to 0 and checked again at the end, so both updates are known to have
  // stayed in it.
  r.runState = 0;
  Stick(racer, 0.875f, 0.0f);
  Racer::Update(racer);
  EXPECT_EQ(f32{r.steer}, 0.875f);
  // The stick jumps to 0.875 but the smoothed value moves by just one step of 0.125. Zero here
  // would mean that the smoothing ran before the stick was read.
  EXPECT_EQ(f32{r.steerSmoothed}, kSteeringStep) << "the smoothing follows in the same frame";
  EXPECT_EQ(r.steerActive, 1);
  Stick(racer, 0.0f, 0.0f);
  Racer::Update(racer);
  EXPECT_EQ(f32{r.steer}, 0.0f);
  EXPECT_EQ(f32{r.steerSmoothed}, 0.0f) << "back inside the dead band";
  EXPECT_EQ(u32{r.runState}, 0u);
}

TEST_F(RacerPadTest, AComputerRacerAtZeroRestartsByOneRandomBit) {
  bool seen[2] = {false, false};
  for (u32 seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE(seed);
    RandomSeed(seed);
    // The first draw reveals the bit for this seed; seeding again lets the effect draw the same
    // one. Nothing between the second seeding and the effect may draw a number, or the expected
    // sign no longer matches.
    const u32 bit = RandomNext() & 1;
    RandomSeed(seed);
    // The probe leaves the input at zero.
    const u32 racer = Player(0);
    Racer::At(racer).effectState = 1;
    Racer::At(racer).effectTimer = 1.0f;
    Racer::ApplyPadControl(racer);
    // Bit 0 takes the effect factor, -1 here, and bit 1 takes plus one.
    EXPECT_EQ(f32{Racer::At(racer).steer}, bit == 0 ? -1.0f : 1.0f);
    seen[bit] = true;
  }
  // Guards the test itself: if the sixteen seeds gave only one bit value, one of the two
  // directions would have gone untested.
  EXPECT_TRUE(seen[0] && seen[1]);
}

}  // namespace
