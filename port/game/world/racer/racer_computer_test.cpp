/*
 * Drives the three computer controls one frame at a time against hand-placed racers and checks the
 * states, steering, poses, pushes, sounds and drops that result. The fixture puts player one at
 * the origin and loads round tuning numbers, and a test then builds a computer racer, sets the
 * fields that matter and calls its control, where one call is one frame. Tests with a table of
 * cases reuse the same scene and player one for all their cases. What a case leaves there, such as
 * a push, an active effect or a vibration entry, has to be undone before it can disturb the next
 * case.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer_computer.h"
#include "port/game/world/racer/racer_test_support.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_polygon.h"
#include "port/game/world/scene/scene_tables.h"
#include "testing/debug_lines.h"
#include "testing/recording_class.h"
#include "testing/scripted_playables.h"

namespace {

namespace rc = racer_computer;
namespace st = animated_model_state;

// Neither player one's scene slot (0) nor its player number (1), so a control that used one of
// those as the controller index would miss the entry the tests look at.
constexpr s32 kPlayerOnePad = 2;
// A power of two, so products with whole frame counts are exact and the tests can compare them
// with EXPECT_EQ: 10 frames give exactly 5 and 4 frames give 2.
constexpr f32 kFrameStep = 0.5f;
constexpr f32 kTrackHeight = 0.25f;
constexpr u32 kStartSlot = 60;
constexpr u32 kBumpSoundId = 0x7100;
constexpr u32 kCrashSoundId = 0x7200;

// Player one's racer in the scene's first slot, its controller in slot 2
// of the input manager, a registry of recording sounds and the tuning
// records of the three kinds.
class RacerComputerTest : public racer_test::RacerFixture {
 protected:
  // The base set-up runs first because the steps below use its image and scene. The order further
  // down matters too: player one must be built before it can go into the scene's slot 0, where the
  // controls look for their target.
  void SetUp() override {
    RacerFixture::SetUp();
    SharedElapsedVector()[0] = kFrameStep;
    image_.FloatAt(kSceneTrackHeight, kTrackHeight);
    RaceDebugDraw() = 0;
    sounds_ = std::make_unique<playable_test::PlayableObjects>(image_);
    sounds_->Install();
    bump_sound_ = sounds_->Add(kBumpSoundId, playable_test::kSingleType);
    crash_sound_ = sounds_->Add(kCrashSoundId, playable_test::kSingleType);

    const u32 manager = AllocateMemory(kInputManagerSize);
    Translate<InputManager>(manager)->Construct();
    manager_ = Translate<InputManager>(manager);
    for (u32 i = 0; i < 4; ++i) {
      const u32 controller = AllocateMemory(sizeof(InputController));
      // Filled with zeros so that a vibration entry found later is one that a control wrote.
      tol::memory::Fill(controller, 0, sizeof(InputController));
      manager_->controllers[i] = controller;
    }
    manager_->controllerCount = 4;
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system)->inputManager = manager;
    SystemServicesInstance() = system;
    const u32 app = image_.Reserve(sizeof(GameApp));
    const u32 state = image_.Reserve(GameStateObject::kSize);
    Translate<GameApp>(app)->gameState = state;
    // This routes player one's vibration to controller 2. The other pair gets 3, so a mix-up of
    // the two would land on a different controller.
    Translate<GameStateObject>(state)->pairZeroId = kPlayerOnePad;
    Translate<GameStateObject>(state)->pairOneId = 3;
    GameAppInstance() = app;

    player_one_ = Build(0);
    Racer& p = Racer::At(player_one_);
    p.playerNumber = 1;
    p.base.x = 0.0f;
    p.base.y = 0.0f;
    // With player one at the origin and heading along +x, a racer's x is its lead over player one
    // and its y is how far above it is, so the cases below can be read straight from their
    // coordinates.
    p.heading[0] = 1.0f;
    p.heading[1] = 0.0f;
    p.speed = 10.0f;
    p.steerSmoothed = 0.0f;
    p.effectState = 0;
    Scene::At(scene_).slots[0] = player_one_;

    // Distances and scales are picked for easy sums: a scale of 4 turns a height difference of 1
    // into a steer of 0.25, and a range of 5 fits the 3-4-5 triangle.
    const u32 bumper = RacerTuningRecord(1, 0);
    Store<f32>(bumper + rc::kBumperSteerScale, 4.0f);
    Store<f32>(bumper + rc::kBumperRange, 5.0f);
    Store<s32>(bumper + rc::kBumperCooldown, 3);
    Store<f32>(bumper + rc::kBumperPush, 0.6f);
    Store<s32>(bumper + rc::kBumperAheadFrames, 2);
    const u32 rammer = RacerTuningRecord(2, 0);
    Store<f32>(rammer + rc::kRammerApproachRadius, 6.0f);
    Store<f32>(rammer + rc::kRammerShoveRadius, 3.0f);
    Store<f32>(rammer + rc::kRammerSideOffset, 2.0f);
    Store<s32>(rammer + rc::kRammerLeadFrames, 10);
    Store<f32>(rammer + rc::kRammerShovePush, 0.7f);
    const u32 dropper = RacerTuningRecord(3, 0);
    Store<s32>(dropper + rc::kDropperLeadFrames, 4);
    Store<f32>(dropper + rc::kDropperPassMargin, 1.5f);

    // These values are global and are set again for each test. The two pushes differ in size as
    // well as sign, so a test can tell which racer received which one.
    RacerComputerConstants& c = TheRacerComputerConstants();
    c.playerPush = 0.8f;
    c.selfPush = -0.9f;
    c.trackTop = 8.0f;
    c.trackBottom = -8.0f;
    c.chaseMargin = 4.0f;
    c.steerAbove = -0.75f;
    c.steerBelow = 0.75f;
    // The near radius is the distance within which the dropper's stalk and the rammer's approach
    // count as arrived. The factor of -0.5 is the steer expected of a dropper above its aim point.
    TheRacerControlConstants().nearRadius = 2.0f;
    TheRacerControlConstants().effectFactor = -0.5f;
  }
  // The global instances are cleared so that nothing after this test finds its objects through
  // them. The sounds and the wall class were built on the base's image, so they are released
  // before the base is torn down.
  void TearDown() override {
    SystemServicesInstance() = 0;
    GameAppInstance() = 0;
    sounds_.reset();
    wall_class_.reset();
    RacerFixture::TearDown();
  }

  // A computer racer of the kind at (x, y), racing, at a steer of K0.
  u32 Computer(u32 kind, f32 x, f32 y) {
    const u32 racer = Build(kind);
    Racer& r = Racer::At(racer);
    r.base.x = x;
    r.base.y = y;
    r.heading[0] = 1.0f;
    r.heading[1] = 0.0f;
    r.steer = 0.0f;
    r.steerSmoothed = 0.0f;
    // Pose 2 is neither the hold-back pose (1) nor the crash pose (4), so a test can tell an
    // untouched pose from one that a control set.
    r.pose = 2;
    r.playerNumber = 0;
    r.runState = 0;
    r.inPlay = 1;
    r.muted = 0;
    r.prevOnRail = 0;
    r.sectionIndex = 0;
    return racer;
  }
  Racer& P1() { return Racer::At(player_one_); }

  // Whether player one's controller has vibration entry `j` bound.
  bool PlayerOneVibrates(u32 j) const {
    // Looks only at motor 0 of the entry, on the controller that the game state names for player
    // one.
    return Translate<InputController>(manager_->controllers[kPlayerOnePad])->vibration[j].motors[0].bound();
  }
  // Counts over the whole call log, which keeps growing through a test. Tests that loop over cases
  // therefore take the count before the frame and compare the difference.
  u32 Starts(u32 object) const {
    u32 n = 0;
    for (const playable_test::Call& call : sounds_->calls()) {
      n += call.object == object && call.slot == kStartSlot ? 1 : 0;
    }
    return n;
  }
  // Effect pool 0 with one idle holder in its free list.
  u32 EffectPool() {
    // With a single holder, head and tail are the same object, and one contact effect empties the
    // free list. A test that expects another effect has to call this again first.
    const u32 holder = Holder(st::kIdle, kNoAnimation);
    Scene& s = Scene::At(scene_);
    s.poolObjects[0] = holder;
    Store<u32>(holder, 0);
    Store<u32>(holder + 4, 0);
    s.freeObjects[0].head = holder;
    s.freeObjects[0].tail = holder;
    return holder;
  }

  // A scene of its own with player one in its first slot and a wall across
  // the track at x .. x + 1, section 0.
  u32 WallScene(f32 x) {
    wall_class_ = std::make_unique<orv::testing::RecordingClass>(image_);
    wall_class_->Answer(scene_slot::kGetKind, 0);
    const u32 scene = AllocateMemory(sizeof(Scene));
    Scene::Construct(scene, 0);
    SceneSectionScale() = -1.0f;
    image_.FloatAt(kSceneTrackLength, 50.0f);
    wall_ = image_.Reserve(sizeof(SceneObjectGroup));
    SceneObject& w = SceneObject::At(wall_);
    w.classTable = wall_class_->table();
    w.firstCell = 0;
    w.drawn = 1;
    w.extentFlag = 1;
    w.x = x;
    w.y = -10.0f;
    // The outline is relative to the wall's position and closes on its first point. With y at -10
    // and a height of 20 the wall spans -10 to 10, wider than the track bounds of 8 and -8, so no
    // lane leads round it.
    ScenePolygon::SetPoints(&w.polygon, wall_, image_.Floats({0, 0, 1, 0, 1, 20, 0, 20, 0, 0}), 5, 0);
    Scene::At(scene).objectChain.head = wall_;
    Scene::At(scene).objectChain.tail = wall_;
    Scene::ResetState(scene);
    // Written after the reset, so player one is in the slot whatever the reset leaves there.
    Scene::At(scene).slots[0] = player_one_;
    return scene;
  }

  std::unique_ptr<orv::testing::RecordingClass> wall_class_;
  // Stays 0 until WallScene has run. Tests keep using it afterwards to take the wall out of the
  // way by clearing its extentFlag.
  u32 wall_ = 0;
  std::unique_ptr<playable_test::PlayableObjects> sounds_;
  u32 bump_sound_ = 0;
  u32 crash_sound_ = 0;
  InputManager* manager_ = nullptr;
  u32 player_one_ = 0;
};

// Calls the control through its class table entry instead of by name, which also proves that the
// table is wired up. Entries are four bytes wide, hence the factor of 4, and each computer kind
// must have an entry different from kind 0's.
TEST_F(RacerComputerTest, EachComputerKindRunsItsControlFromSlot13) {
  for (u32 kind = 1; kind <= 3; ++kind) {
    SCOPED_TRACE(kind);
    const u32 racer = Computer(kind, -100.0f, 0.0f);
    const u32 entry = Load<u32>(Racer::ClassTable(kind) + racer_class_slot::kComputerControl * 4);
    EXPECT_NE(entry, Load<u32>(Racer::ClassTable(0) + racer_class_slot::kComputerControl * 4));
    // Far behind player one every kind only holds its ground, without a
    // pose change; the bumper still clears its direct steering byte.
    RacerKind1::At(racer).directSteer = kind == 1 ? 1 : 0;
    GuestCall<void>(entry, racer);
    if (kind == 1) {
      EXPECT_EQ(RacerKind1::At(racer).directSteer, 0);
    }
  }
}

// Each racer starts in a state that a single step would visibly change, so unchanged fields prove
// that the control returned before doing anything.
TEST_F(RacerComputerTest, WithoutARacerInSlotZeroNoKindTakesAStep) {
  Scene::At(scene_).slots[0] = 0;
  const u32 bumper = Computer(1, 1.0f, 0.5f);
  RacerKind1::At(bumper).bumpCooldown = 2;
  RacerKind1::At(bumper).directSteer = 1;
  RacerKind1::DriveComputer(bumper);
  EXPECT_EQ(s32{RacerKind1::At(bumper).bumpCooldown}, 2) << "the cooldown waits";
  EXPECT_EQ(RacerKind1::At(bumper).directSteer, 1) << "not even the direct steering byte is cleared";

  for (u32 state : {1u, 2u, 3u}) {
    SCOPED_TRACE(state);
    const u32 rammer = Computer(2, 10.0f, 1.0f);
    RacerKind2::At(rammer).rammerState = state;
    const s32 trail = Racer::At(rammer).trailLength;
    RacerKind2::DriveComputer(rammer);
    EXPECT_EQ(u32{RacerKind2::At(rammer).rammerState}, state) << "a charge or crash in progress waits";
    EXPECT_EQ(s32{Racer::At(rammer).trailLength}, trail) << "no retirement step";
  }
  const u32 dropper = Computer(3, 0.0f, 0.0f);
  // In state 3 a step would set runState to 2, so the 0 below shows that no step was taken.
  RacerKind3::At(dropper).dropperState = 3;
  RacerKind3::DriveComputer(dropper);
  EXPECT_EQ(u32{Racer::At(dropper).runState}, 0u);
}

// --- The bumper ---

struct RangeCase {
  const char* what;
  f32 x;
  f32 y;
  // True also for a bumping case, since the body lies inside the range. Direct steering is
  // expected only when `hunts` is set and `bumps` is not.
  bool hunts;
  bool bumps;
};

// The two limits treat equality differently. A distance of exactly 5 still hunts, as (-3, -4)
// shows with the square root of 9 + 16, while a distance of exactly the body radius does not bump
// yet.
TEST_F(RacerComputerTest, BumperHuntsWithinItsRangeAndBumpsOnlyInsideItsBody) {
  // Range 5, the kind's body radius from the construction.
  const f32 body = TheRacerConstants().kind1BodyRadius;
  const RangeCase cases[] = {
      {"just past the range", -5.01f, 0.0f, false, false},  {"exactly at the range", -5.0f, 0.0f, true, false},
      {"diagonal at the range", -3.0f, -4.0f, true, false}, {"exactly at the body radius", 0.0f, -body, true, false},
      {"inside the body", 0.0f, -body * 0.5f, true, true},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 racer = Computer(1, c.x, c.y);
    RacerKind1::DriveComputer(racer);
    const RacerKind1& k = RacerKind1::At(racer);
    EXPECT_EQ(k.directSteer, c.hunts && !c.bumps ? 1 : 0);
    EXPECT_EQ(k.bumpCooldown > 0, c.bumps);
    if (!c.hunts) {
      EXPECT_EQ(f32{k.racer.steer}, 0.0f) << "out of range it does not steer";
    }
  }
}

struct BumpCase {
  const char* what;
  f32 y;
  f32 steer;
  f32 playerPush;
  f32 selfPush;
};

// Above player one the tuning push of 0.6 is used with opposite signs: player one gets -0.6 and
// the bumper 0.6. Below or level, the constant pair of 0.8 and -0.9 applies instead. The steer is
// the height difference over the scale, signed towards player one, so it is 0 when level.
TEST_F(RacerComputerTest, BumpPushesBothApartBySide) {
  // dyAbs / L clamped: 1 / 4 = 0.25.
  const BumpCase cases[] = {
      {"above player one", 1.0f, -0.25f, -0.6f, 0.6f},
      {"below player one", -1.0f, 0.25f, 0.8f, -0.9f},
      {"level with player one", 0.0f, 0.0f, 0.8f, -0.9f},
  };
  for (const BumpCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Player one is shared by the cases and would otherwise still carry the previous push.
    P1().steerSmoothed = 0.0f;
    const u32 holder = EffectPool();
    const u32 racer = Computer(1, 0.0f, c.y);
    RacerKind1::At(racer).bumpSound = kBumpSoundId;
    const u32 starts = Starts(bump_sound_);
    RacerKind1::DriveComputer(racer);
    const RacerKind1& k = RacerKind1::At(racer);
    EXPECT_EQ(f32{k.racer.steer}, c.steer);
    EXPECT_EQ(f32{P1().steerSmoothed}, c.playerPush);
    EXPECT_EQ(f32{k.racer.steerSmoothed}, c.selfPush);
    // The full 3: the frame of the bump does not count against the cooldown.
    EXPECT_EQ(s32{k.bumpCooldown}, 3);
    EXPECT_EQ(k.directSteer, 0) << "a bump hands the steering back to the smoothing";
    EXPECT_EQ(Starts(bump_sound_), starts + 1) << "the bump sound restarts";
    EXPECT_TRUE(PlayerOneVibrates(1));
    EXPECT_EQ(u32{Scene::At(scene_).activeObjects.tail}, holder) << "the contact effect runs";
    EXPECT_EQ(u32{Scene::At(scene_).freeObjects[0].head}, 0u);
    // Unbinds the entry and empties the active list, so that the next case cannot pass on this
    // one's vibration or effect.
    manager_->ResetVibrationEntry(kPlayerOnePad, 1, 0);
    Scene::At(scene_).activeObjects = SceneChain{};
  }
}

// Muting must silence the sound and nothing else. Both sides are tried because the pushes above
// and below player one come from different values.
TEST_F(RacerComputerTest, AMutedBumperStillPushesShowsTheEffectAndVibrates) {
  for (const f32 y : {1.0f, -1.0f}) {
    SCOPED_TRACE(y);
    const u32 holder = EffectPool();
    const u32 racer = Computer(1, 0.0f, y);
    RacerKind1::At(racer).bumpSound = kBumpSoundId;
    Racer::At(racer).muted = 1;
    const u32 starts = Starts(bump_sound_);
    RacerKind1::DriveComputer(racer);
    EXPECT_NE(f32{P1().steerSmoothed}, 0.0f);
    EXPECT_EQ(u32{Scene::At(scene_).activeObjects.tail}, holder);
    EXPECT_TRUE(PlayerOneVibrates(1));
    EXPECT_EQ(Starts(bump_sound_), starts) << "no bump sound";
    manager_->ResetVibrationEntry(kPlayerOnePad, 1, 0);
    Scene::At(scene_).activeObjects = SceneChain{};
    P1().steerSmoothed = 0.0f;
  }
}

// A cooldown of 3 blocks three whole frames, counting 2, 1, 0. The frame that reaches 0 is still
// blocked, and hunting starts again on the fourth call.
TEST_F(RacerComputerTest, DuringTheCooldownTheBumperNeitherSteersNorChangesPose) {
  const u32 racer = Computer(1, 0.0f, 1.0f);
  RacerKind1::DriveComputer(racer);  // the bump loads a cooldown of 3
  RacerKind1& k = RacerKind1::At(racer);
  ASSERT_EQ(s32{k.bumpCooldown}, 3);
  // Ahead of player one within range, which would arm the ahead timer.
  k.racer.base.x = 1.0f;
  for (s32 left = 2; left >= 0; --left) {
    SCOPED_TRACE(left);
    // Steer and pose are put back before each frame, so a value that changed must have been
    // written by that frame.
    k.racer.steer = 0.0f;
    k.racer.pose = 2;
    RacerKind1::DriveComputer(racer);
    EXPECT_EQ(s32{k.bumpCooldown}, left);
    EXPECT_EQ(f32{k.racer.steer}, 0.0f);
    EXPECT_EQ(u32{k.racer.pose}, 2u);
    EXPECT_EQ(k.directSteer, 0);
    EXPECT_EQ(k.aheadLatched, 0);
  }
  RacerKind1::DriveComputer(racer);
  EXPECT_EQ(k.aheadLatched, 1) << "hunting again";
  // One unit above player one over a scale of 4, steering down: the steer is worked out again as
  // soon as the cooldown is over.
  EXPECT_EQ(f32{k.racer.steer}, -0.25f);
}

// The latch keeps the timer running once the bumper has been ahead, and it is let go only in a
// frame that fires while the bumper is no longer ahead. That is why one more pose change follows
// after it has dropped back. At (3, 3) the distance is about 4.24, inside the range of 5 but
// outside the body.
TEST_F(RacerComputerTest, AheadOfPlayerOneTheBumperLatchesAndShowsPose1WhenItsTimerRunsOut) {
  // Ahead by 3 and 3 across: in range, no bump; two frames ahead before
  // pose 1.
  const u32 racer = Computer(1, 3.0f, 3.0f);
  RacerKind1& k = RacerKind1::At(racer);
  RacerKind1::DriveComputer(racer);
  EXPECT_EQ(k.aheadLatched, 1);
  EXPECT_EQ(s32{k.aheadCounter}, 1) << "armed with 2, counted once";
  EXPECT_EQ(u32{k.racer.pose}, 2u);
  RacerKind1::DriveComputer(racer);
  EXPECT_EQ(s32{k.aheadCounter}, 0);
  EXPECT_EQ(u32{k.racer.pose}, 1u);
  EXPECT_EQ(k.aheadLatched, 1) << "still ahead: the latch holds";
  // Behind again: the next frame fires once more and releases the latch.
  k.racer.base.x = -1.0f;
  // Set back by hand, since the pose is already 1 and a second firing could not be seen otherwise.
  k.racer.pose = 2;
  RacerKind1::DriveComputer(racer);
  EXPECT_EQ(u32{k.racer.pose}, 1u);
  EXPECT_EQ(k.aheadLatched, 0);
  k.racer.pose = 2;
  RacerKind1::DriveComputer(racer);
  EXPECT_EQ(u32{k.racer.pose}, 2u) << "released: no pose change behind player one";

  // Out of range and ahead: pose 1 at once, nothing latched.
  const u32 far = Computer(1, 20.0f, 0.0f);
  RacerKind1::DriveComputer(far);
  EXPECT_EQ(u32{Racer::At(far).pose}, 1u);
  EXPECT_EQ(RacerKind1::At(far).aheadLatched, 0);
}

// The bumper is 3 below player one, so the raw steer is 3 over the scale: 3 / 4 = 0.75 is kept, 3
// / 1.5 = 2 is cut to 1, and 3 / -4 = -0.75 is raised to 0. The NaN scale gives a NaN quotient,
// which also ends at 0.
TEST_F(RacerComputerTest, BumperSteeringIsClampedToTheUnitRange) {
  struct Case {
    f32 scale;
    f32 steer;
  };
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // dyAbs 3 below player one (outside the body radius).
  const Case cases[] = {{4.0f, 0.75f}, {1.5f, 1.0f}, {nan, 0.0f}, {-4.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    Store<f32>(RacerTuningRecord(1, 0) + rc::kBumperSteerScale, c.scale);
    const u32 racer = Computer(1, 0.0f, -3.0f);
    RacerKind1::DriveComputer(racer);
    EXPECT_EQ(f32{Racer::At(racer).steer}, c.steer);
  }
}

// --- The rammer ---

TEST_F(RacerComputerTest, RammerRunsApproachChargeCrashShoveAndRetires) {
  // The crash length checked further down is expected to equal this rate.
  TickRate() = 3;
  const u32 owner = image_.Reserve(2048);
  const u32 camera = image_.Reserve(512);
  // The crash clears the pulse floats only when the owner has this holder. The floats start at 2
  // so that clearing them to 0 can be seen.
  Store<u32>(owner + scene_owner::kHolder, camera);
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(owner + scene_owner::kPulseFloats + 4 * i, 2.0f);
  }
  for (u32 i = 0; i < 3; ++i) {
    Store<f32>(camera + scene_owner::kHolderPulseFloats + 4 * i, 2.0f);
  }
  Scene::At(scene_).owner = owner;
  const u32 racer = Computer(2, -1.0f, 2.0f);
  RacerKind2& k = RacerKind2::At(racer);
  k.crashSound = kCrashSoundId;
  // Retirement takes 2 off the trail in each frame from the one that passes the charge point, so
  // 10 lasts five frames: 8, 6, 4, 2, 0.
  k.racer.trailLength = 10;
  k.racer.base.extentFlag = 1;

  // Approach: level on the upper lane (y + 2), within the aim radius of
  // (0, 2): the charge point is 10 frames ahead of player one.
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(f32{k.racer.laneY}, 2.0f);
  ASSERT_EQ(u32{k.rammerState}, 1u);
  EXPECT_EQ(f32{k.ramTargetX}, 5.0f) << "10 frames of 0.5 s along the heading";
  EXPECT_EQ(f32{k.ramTargetY}, 0.0f);

  // Charge: the speed follows player one's plus the margin, the steering
  // the side of the point.
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(u32{k.rammerState}, 1u);
  EXPECT_EQ(f32{k.racer.speed}, 14.0f);
  EXPECT_EQ(f32{k.racer.steer}, -0.75f);
  EXPECT_EQ(k.directSteer, 1);
  // Changed in the middle of the charge to show that the speed is worked out anew each frame: 6 +
  // 4 = 10, after 10 + 4 = 14 before. Moving the rammer below the point turns the steering round
  // as well.
  P1().speed = 6.0f;
  k.racer.base.y = -1.0f;
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(f32{k.racer.speed}, 10.0f);
  EXPECT_EQ(f32{k.racer.steer}, 0.75f);
  EXPECT_EQ(k.racer.trailLength, 10) << "no retirement while charging";

  // Past the point: the crash sound, pose 4, and the retirement starts in
  // this very frame.
  k.racer.base.x = 5.5f;
  k.racer.base.y = 0.5f;
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(u32{k.rammerState}, 2u);
  EXPECT_EQ(u32{k.racer.pose}, 4u);
  EXPECT_EQ(Starts(crash_sound_), 1u);
  EXPECT_EQ(k.racer.trailLength, 8);

  // The crash frame.
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(u32{k.rammerState}, 3u);
  EXPECT_EQ(k.racer.base.extentFlag, 0);
  EXPECT_EQ(u32{k.crashLength}, 3u);
  EXPECT_EQ(u32{k.racer.colour}, kRacerTrailCaughtColour);
  EXPECT_EQ(k.racer.muted, 1);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Load<f32>(owner + scene_owner::kPulseFloats + 4 * i), 0.0f) << "owner float " << i;
  }
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Load<f32>(camera + scene_owner::kHolderPulseFloats + 4 * i), 0.0f) << "camera float " << i;
  }
  EXPECT_EQ(k.racer.trailLength, 6);

  // The shove: player one is at (0, 0), 5.52 away, out of the shove radius.
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(k.shoveDone, 0);
  // Player one's pad vibrates even though the rammer is too far away to shove.
  EXPECT_TRUE(PlayerOneVibrates(1));
  RacerKind2::DriveComputer(racer);
  // The trail is down to 2 here and the racer still counts as racing. The next call uses up the
  // rest.
  EXPECT_EQ(u32{k.racer.runState}, 0u);
  // The trail is gone: out of the race.
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(u32{k.racer.runState}, 1u);
  EXPECT_EQ(k.racer.inPlay, 0);
  EXPECT_EQ(u32{k.rammerState}, 3u) << "the shove state still counts its frames";
  // The fourth call in the shove state, one more than the crash length of 3, is the one that
  // leaves it.
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(u32{k.rammerState}, 4u);
}

// Starts directly in the shove state. The trail of 100 is far more than four frames of retirement
// use up, so the racer does not drop out of the race in the middle of the count.
TEST_F(RacerComputerTest, ShoveStateLastsCrashLengthPlusOneFramesAndShovesOnceWhenClose) {
  const u32 racer = Computer(2, 5.0f, 0.0f);
  RacerKind2& k = RacerKind2::At(racer);
  k.rammerState = 3;
  k.crashLength = 3;
  k.crashFrames = 0;
  k.racer.trailLength = 100;
  // Frame 1: 5 away, out of the radius of 3.
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(k.shoveDone, 0);
  // Frame 2: exactly at the radius: still no shove.
  k.racer.base.x = 3.0f;
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(k.shoveDone, 0);
  EXPECT_EQ(f32{P1().speed}, 10.0f);
  // Frame 3: closer: the one shove.
  k.racer.base.x = 2.0f;
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(k.shoveDone, 1);
  // The shove takes player one's speed from 10 to 0. It had stayed at 10 in the frame before, at
  // exactly the radius of 3.
  EXPECT_EQ(f32{P1().speed}, 0.0f);
  EXPECT_EQ(u32{P1().effectState}, 1u) << "player one's effect model shows";
  EXPECT_EQ(u32{k.rammerState}, 3u);
  // Frame 4: the last of crashLength + 1; no second shove.
  P1().speed = 10.0f;
  P1().steerSmoothed = 0.0f;
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(f32{P1().speed}, 10.0f);
  EXPECT_EQ(f32{P1().steerSmoothed}, 0.0f);
  EXPECT_EQ(u32{k.rammerState}, 4u);
  EXPECT_EQ(u32{k.crashFrames}, 4u);
}

struct ShoveCase {
  const char* what;
  f32 targetY;
  f32 rammerY;
  // Says that the rammer moved to the other side of its target because its first lane lay outside
  // the track. It turns the sign of the push round.
  u8 sideSwitched;
  f32 push;
};

TEST_F(RacerComputerTest, TheShoveSignFollowsTheSideAndWhetherItWasSwitched) {
  // Shove push 0.7; side offset 2 against the bounds of +-8.
  const ShoveCase cases[] = {
      {"below, unswitched", 0.0f, -1.0f, 0, 0.7f},
      {"above, unswitched", 0.0f, 1.0f, 0, -0.7f},
      {"below after a switch from above near the top", 7.0f, 6.0f, 1, -0.7f},
      {"above near the top counts as below", 7.0f, 7.5f, 1, -0.7f},
      {"above after a switch from below near the bottom", -7.0f, -6.0f, 1, 0.7f},
  };
  // A rammer below pushes up with 0.7 and one above pushes down with -0.7, and the switched flag
  // reverses either sign. In the fourth case the rammer is above, but its lane of 7 + 2 = 9 is
  // past the top bound of 8, so it counts as below, and the flag then turns 0.7 into -0.7.
  for (const ShoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    P1().base.y = c.targetY;
    P1().steerSmoothed = 0.0f;
    const u32 racer = Computer(2, 0.0f, c.rammerY);
    RacerKind2& k = RacerKind2::At(racer);
    k.rammerState = 3;
    k.crashLength = 5;
    k.sideSwitched = c.sideSwitched;
    k.racer.trailLength = 100;
    RacerKind2::DriveComputer(racer);
    EXPECT_EQ(f32{P1().steerSmoothed}, c.push);
  }
}

struct LaneCase {
  const char* what;
  f32 targetY;
  f32 rammerY;
  f32 lane;
  u8 switched;
};

// The lane is player one's y plus or minus the side offset of 2. For a target at 6.5 the upper
// lane would be 8.5, past the bound of 8, so it becomes 6.5 - 2 = 4.5 and the switch is noted. At
// 6 the lane is exactly 8, which is not past the bound.
TEST_F(RacerComputerTest, ALaneBeyondTheTrackBoundsMovesToTheOtherSide) {
  const LaneCase cases[] = {
      {"above", 0.0f, 1.0f, 2.0f, 0},
      {"below", 0.0f, -1.0f, -2.0f, 0},
      {"level counts as below", 0.0f, 0.0f, -2.0f, 0},
      {"above near the top", 6.5f, 7.0f, 4.5f, 1},
      {"below near the bottom", -6.5f, -7.0f, -4.5f, 1},
      {"exactly at the top stays", 6.0f, 7.0f, 8.0f, 0},
  };
  for (const LaneCase& c : cases) {
    SCOPED_TRACE(c.what);
    P1().base.y = c.targetY;
    // Starting 20 behind keeps the rammer well outside the arrival radius, so it stays in the
    // approach and only its lane is chosen.
    const u32 racer = Computer(2, -20.0f, c.rammerY);
    RacerKind2::DriveComputer(racer);
    EXPECT_EQ(f32{Racer::At(racer).laneY}, c.lane);
    // The switched flag is kept by the charge.
    RacerKind2::At(racer).rammerState = 1;
    // A charge point far ahead keeps the rammer charging during the next frame, so the flag is
    // read before any crash.
    RacerKind2::At(racer).ramTargetX = 100.0f;
    RacerKind2::DriveComputer(racer);
    EXPECT_EQ(RacerKind2::At(racer).sideSwitched, c.switched);
  }
}

// The straight line from the rammer at (-1, 2) to the charge point at (5, 0) has to cross the
// wall, which fills x from 2 to 3. The rammer is otherwise close enough to charge, so only the
// blocked line holds it back.
TEST_F(RacerComputerTest, AChargePointBehindALineObjectKeepsTheRammerInApproach) {
  // A wall across the track between the rammer and the charge point (5, 0).
  const u32 scene = WallScene(2.0f);
  const u32 racer = Computer(2, -1.0f, 2.0f);
  Racer::At(racer).base.scene = scene;
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(u32{RacerKind2::At(racer).rammerState}, 0u);
  // Without the wall the same frame charges.
  SceneObject::At(wall_).extentFlag = 0;
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(u32{RacerKind2::At(racer).rammerState}, 1u);
}

// The holder field is not written here, in contrast to the full run above. The crash must still go
// on to the shove state while the pulse float keeps its 3.
TEST_F(RacerComputerTest, TheCrashSkipsAnOwnerWithoutItsEffectChild) {
  const u32 owner = image_.Reserve(2048);
  Store<f32>(owner + scene_owner::kPulseFloats, 3.0f);
  Scene::At(scene_).owner = owner;
  const u32 racer = Computer(2, 0.0f, 5.0f);
  RacerKind2::At(racer).rammerState = 2;
  Racer::At(racer).trailLength = 100;
  RacerKind2::DriveComputer(racer);
  EXPECT_EQ(u32{RacerKind2::At(racer).rammerState}, 3u);
  EXPECT_EQ(Load<f32>(owner + scene_owner::kPulseFloats), 3.0f);
}

struct CircleCase {
  const char* what;
  u32 kind;
  u32 state;
  f32 centreX;
  f32 centreY;
  f32 radius;
  u32 colour;
};

// In the approach the circle shows the charge point stored by the previous frame, not the one this
// frame may work out, so the expected centre is the (7, 9) planted below.
TEST_F(RacerComputerTest, WithDebugDrawingOnTheControlsDrawTheirAimCircles) {
  RaceDebugDraw() = 1;
  const f32 body = TheRacerConstants().bodyRadius;
  // Rammers at (1, 1) with last frame's charge point (7, 9); the dropper's
  // aim point is (2, 0).
  const CircleCase cases[] = {
      {"approach: last frame's aim", 2, 0, 7.0f, 9.0f, body, rc::kApproachColour},
      {"charge: the charge point", 2, 1, 7.0f, 9.0f, body, rc::kAimColour},
      {"shove: the shove radius", 2, 3, 1.0f, 1.0f, 3.0f, rc::kAimColour},
      {"stalk: the aim point", 3, 0, 2.0f, 0.0f, body, rc::kAimColour},
  };
  for (const CircleCase& c : cases) {
    SCOPED_TRACE(c.what);
    orv::testing::PrepareDebugLines();
    const u32 racer = Computer(c.kind, 1.0f, 1.0f);
    Racer::At(racer).base.z = 0.5f;
    Racer::At(racer).trailLength = 100;
    if (c.kind == 2) {
      RacerKind2& k = RacerKind2::At(racer);
      k.rammerState = c.state;
      k.ramTargetX = 7.0f;
      k.ramTargetY = 9.0f;
      k.crashLength = 5;
    }
    RacerKind2::At(racer).racer.steer = 0.0f;
    GuestCall<void>(Load<u32>(Racer::ClassTable(c.kind) + racer_class_slot::kComputerControl * 4), racer);
    // Other debug lines (the probe's) have colours of their own.
    const orv::testing::DebugLines queue = orv::testing::ReadDebugLines();
    u32 segments = 0;
    for (u32 i = 0; i < queue.count; ++i) {
      const orv::testing::DebugLineRecord line = queue.lines[i];
      // Only lines in the expected colour are counted, which leaves out the probe's. A full circle
      // is 16 segments, and the first one starts directly above the centre, at centreY plus the
      // radius.
      if (line.startColor != c.colour) {
        continue;
      }
      if (segments++ == 0) {
        EXPECT_EQ(f32{line.start[0]}, c.centreX);
        EXPECT_EQ(f32{line.start[1]}, c.centreY + c.radius) << "a circle starts at its top";
      }
      EXPECT_EQ(f32{line.start[2]}, 0.5f) << "at the racer's height";
    }
    EXPECT_EQ(segments, 16u);
  }
}

// --- The dropper ---

TEST_F(RacerComputerTest, DropperStalksTheAimPointAheadOfPlayerOne) {
  // Below or level with the aim point the dropper steers at 1, above it at -0.5. At (0, 0) it is
  // exactly 2 from the point and stays in state 0, while at (0.5, 0) it is 1.5 away and moves on
  // to state 1.
  struct Case {
    const char* what;
    f32 x;
    f32 y;
    f32 steer;
    u32 pose;
    u32 state;
  };
  // The aim point: 4 frames of 0.5 s ahead along (1, 0): (2, 0); the aim
  // radius is 2.
  const Case cases[] = {
      {"below, behind, far", -5.0f, -1.0f, 1.0f, 2, 0},
      {"exactly level steers up", -5.0f, 0.0f, 1.0f, 2, 0},
      {"above", -5.0f, 1.0f, -0.5f, 2, 0},
      {"ahead of the point holds back", 10.0f, 0.0f, 1.0f, 1, 0},
      {"exactly at the aim radius", 0.0f, 0.0f, 1.0f, 2, 0},
      {"within the aim radius", 0.5f, 0.0f, 1.0f, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 racer = Computer(3, c.x, c.y);
    RacerKind3::DriveComputer(racer);
    EXPECT_EQ(f32{Racer::At(racer).steer}, c.steer);
    EXPECT_EQ(u32{Racer::At(racer).pose}, c.pose);
    EXPECT_EQ(u32{RacerKind3::At(racer).dropperState}, c.state);
  }
}

TEST_F(RacerComputerTest, AProbeContactSuspendsTheStalkForThatFrame) {
  // Player one at (-0.5, 0): the aim point (1.5, 0) is half a unit from the
  // dropper, whose probe runs into a wall at x = 2.
  P1().base.x = -0.5f;
  const u32 scene = WallScene(2.0f);
  // Close enough to the aim point to leave state 0 at once if the probe were clear, so a state
  // that stays 0 can only be due to the contact.
  const u32 racer = Computer(3, 1.0f, 0.0f);
  Racer::At(racer).base.scene = scene;
  RaceDebugDraw() = 1;
  orv::testing::PrepareDebugLines();
  RacerKind3::DriveComputer(racer);
  EXPECT_NE(f32{Racer::At(racer).steer}, 0.0f) << "the probe steers round the wall";
  EXPECT_EQ(u32{RacerKind3::At(racer).dropperState}, 0u);
  for (u32 i = 0; i < orv::testing::ReadDebugLines().count; ++i) {
    EXPECT_NE(u32{orv::testing::ReadDebugLines().lines[i].startColor}, rc::kAimColour) << "no aim circle";
  }
  SceneObject::At(wall_).extentFlag = 0;
  RacerKind3::DriveComputer(racer);
  EXPECT_EQ(u32{RacerKind3::At(racer).dropperState}, 1u) << "a clear probe stalks";
}

// The lowest bit of the generator's next output after the seed.
u32 NextBit(u32 seed) {
  RandomSeed(seed);
  const u32 bit = RandomNext() & 1;
  // Seeds again after the peek, so that the next caller draws the very output whose bit was just
  // returned.
  RandomSeed(seed);
  return bit;
}

// The random bit alone picks the category: 0 takes the first, with sound slot 4, and 1 takes the
// second, with sound slot 6. If the chosen category is empty, nothing is dropped and the other one
// is not tried, yet the dropper still moves on to its wait.
TEST_F(RacerComputerTest, TheDropUsesTheCategoryOfTheRandomBitOnly) {
  struct Case {
    const char* what;
    u32 bit;
    u32 first;
    u32 second;
    u32 firstAfter;
    u32 secondAfter;
    u32 slot;  // the sound slot that fades in, or 10 for none
  };
  const Case cases[] = {
      {"bit 0 uses the first", 0, 2, 2, 1, 2, 4},
      {"bit 1 uses the second", 1, 2, 2, 2, 1, 6},
      {"bit 0 with none of the first is not retried", 0, 0, 2, 0, 2, 10},
      {"bit 1 with none of the second is not retried", 1, 2, 0, 2, 0, 10},
  };
  // Seeds whose first output has each lowest bit.
  u32 seeds[2] = {0, 0};
  // Counting starts at 1 so that 0 can stand for a seed not found yet. The loop ends once both
  // bits have one.
  for (u32 seed = 1; seeds[0] == 0 || seeds[1] == 0; ++seed) {
    seeds[NextBit(seed)] = seed;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 racer = Computer(3, 7.0f, 0.0f);
    Racer& r = Racer::At(racer);
    r.itemCounts[3] = c.first;
    r.itemCounts[4] = c.second;
    r.freeItemUse = 0;
    for (SoundSlot& s : r.soundSlots) {
      // With all the slots off beforehand, a start request seen after the frame must come from
      // this drop.
      s.state = static_cast<s32>(SoundSlotState::Off);
    }
    RacerKind3::At(racer).dropperState = 1;
    // Seeded right before the frame, so that no other use of the generator comes in between.
    RandomSeed(seeds[c.bit]);
    RacerKind3::DriveComputer(racer);
    EXPECT_EQ(u32{r.itemCounts[3]}, c.firstAfter);
    EXPECT_EQ(u32{r.itemCounts[4]}, c.secondAfter);
    for (u32 slot : {4u, 6u}) {
      EXPECT_EQ(s32{r.soundSlots[slot].state} == static_cast<s32>(SoundSlotState::StartRequested), slot == c.slot)
          << "slot " << slot;
    }
    // The dropper's own x is remembered, as the wait measures player one's progress from it.
    EXPECT_EQ(f32{RacerKind3::At(racer).dropX}, 7.0f);
    EXPECT_EQ(u32{RacerKind3::At(racer).dropperState}, 2u) << "waits also when nothing was dropped";
  }
}

TEST_F(RacerComputerTest, TheDropPlacesTheItemAndStopsWhenNoObjectCanBeMade) {
  // The item class of key 10 (the first drop), whose set-up takes a
  // one-point outline.
  SceneObjectClass& item = *Translate<SceneObjectClass>(kSceneObjectClassTable);
  item.points = image_.Floats({0, 0});
  item.count = 1;
  item.key = rc::kFirstDropKey;
  item.word14 = 4;
  u32 seed = 1;
  // Looks for a seed whose first bit is 0, because only the first category's item class is set up
  // here.
  while (NextBit(seed) != 0) {
    ++seed;
  }
  // The refused run has to come first: it expects an empty object chain, and the successful run
  // leaves its object in it.
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused);
    const u32 racer = Computer(3, 7.0f, 0.5f);
    Racer::At(racer).itemCounts[3] = 1;
    RacerKind3::At(racer).dropperState = 1;
    RandomSeed(seed);
    if (refused) {
      // The failure lasts only until the end of this block, so it covers the one call and not the
      // checks or the next run.
      allocation_failure_testing::ScopedRequestFailure fail(0);
      RacerKind3::DriveComputer(racer);
    } else {
      RacerKind3::DriveComputer(racer);
    }
    EXPECT_EQ(u32{Racer::At(racer).itemCounts[3]}, 0u) << "the item is used either way";
    EXPECT_EQ(u32{RacerKind3::At(racer).dropperState}, 2u);
    const u32 dropped = Scene::At(scene_).objectChain.tail;
    if (refused) {
      EXPECT_EQ(dropped, 0u);
    } else {
      ASSERT_NE(dropped, 0u);
      EXPECT_EQ(f32{SceneObject::At(dropped).x}, 7.0f);
      EXPECT_EQ(u32{SceneObject::At(dropped).kind}, 4u);
    }
  }
}

// With the drop at 4 and a margin of 1.5, player one has to be beyond 5.5. Then the item counts
// decide: anything left in either category goes back to state 0, and nothing left leads to state
// 3, whatever freeItemUse says.
TEST_F(RacerComputerTest, TheWaitEndsOnlyOncePlayerOneIsStrictlyPastTheDropAndItsMargin) {
  struct Case {
    const char* what;
    f32 targetX;
    u32 first;
    u32 second;
    u8 freeUse;
    u32 state;
  };
  // Dropped at x = 4 with a margin of 1.5.
  const Case cases[] = {
      {"not yet past", 5.0f, 1, 0, 0, 2},     {"exactly at the margin", 5.5f, 1, 0, 0, 2},
      {"past, items left", 5.6f, 1, 0, 0, 0}, {"past, the second category left", 5.6f, 0, 1, 0, 0},
      {"past, none left", 5.6f, 0, 0, 0, 3},  {"past, none left, free use does not go on", 5.6f, 0, 0, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    P1().base.x = c.targetX;
    // The racer's own x of 9 plays no part, as the wait compares player one with the stored drop
    // position.
    const u32 racer = Computer(3, 9.0f, 0.0f);
    Racer& r = Racer::At(racer);
    r.itemCounts[3] = c.first;
    r.itemCounts[4] = c.second;
    r.freeItemUse = c.freeUse;
    RacerKind3::At(racer).dropperState = 2;
    RacerKind3::At(racer).dropX = 4.0f;
    RacerKind3::DriveComputer(racer);
    EXPECT_EQ(u32{r.pose}, 1u) << "held back every frame of the wait";
    EXPECT_EQ(u32{RacerKind3::At(racer).dropperState}, c.state);
  }
}

TEST_F(RacerComputerTest, ADropperOutOfItemsIsCaughtAndRetires) {
  const u32 racer = Computer(3, 9.0f, 0.0f);
  RacerKind3::At(racer).dropperState = 3;
  RacerKind3::DriveComputer(racer);
  EXPECT_EQ(u32{Racer::At(racer).runState}, 2u);
  // One retirement step takes 2 off the trail, so a single update uses it up and takes the racer
  // out of the race.
  Racer::At(racer).trailLength = 2;
  Racer::Update(racer);
  EXPECT_EQ(u32{Racer::At(racer).runState}, 1u) << "the caught racer's retirement ran";
}

TEST_F(RacerComputerTest, InTheAlternateModeTheDropperCyclesAndDropsNothing) {
  Scene::At(scene_).altMode = 1;
  const u32 racer = Computer(3, 1.0f, 0.0f);
  Racer& r = Racer::At(racer);
  // Both categories hold an item, so a drop would show in the counts whichever bit the generator
  // gives.
  r.itemCounts[3] = 1;
  r.itemCounts[4] = 1;
  RacerKind3& k = RacerKind3::At(racer);
  RandomSeed(5);
  // At (1, 0) the dropper is 1 from the aim point and leaves state 0 at once. The second frame
  // stores the drop position, the third still waits, and the fourth goes back to 0 because player
  // one at 3 is beyond 1 + 1.5 = 2.5.
  const u32 expected_states[] = {1, 2, 2, 0};
  for (u32 frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 3) {
      P1().base.x = 3.0f;  // past the drop at x = 1 and its margin
    }
    r.steer = 0.0f;
    RacerKind3::DriveComputer(racer);
    EXPECT_EQ(u32{k.dropperState}, expected_states[frame]);
  }
  EXPECT_EQ(u32{r.itemCounts[3]}, 1u);
  EXPECT_EQ(u32{r.itemCounts[4]}, 1u);
  EXPECT_EQ(u32{Scene::At(scene_).objectChain.tail}, 0u);
}

}  // namespace
