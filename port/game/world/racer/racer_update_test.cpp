/*
 * Steps single racers and checks the run state, animation, sound, camera and model flags that
 * result. The fixture sets a 500-unit track and a section scale of 0.25; its helpers build a
 * racer, a scene camera, or a running game whose controller decides whether the race counts as
 * held. Tests overwrite a few fields, then call Racer::Update, one Racer step or the draw slots,
 * and read the outcome from guest memory or a call log. Run states appear as plain numbers: 0
 * racing, 1 out, 2 caught, 3 finished.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/racer/racer_test_support.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/generated/default/port_addresses.h"

namespace {

using racer_test::Count;
using tol::system::ScopedCallLog;
namespace st = animated_model_state;

constexpr f32 kTrackLength = 500.0f;
constexpr u32 kCaughtAnimation = 0x2D0B64D5;
constexpr char kAnnounce[] = "SceneGameMode::AnnounceVehicleKind";

class RacerUpdateTest : public racer_test::RacerFixture {
 protected:
  void SetUp() override {
    RacerFixture::SetUp();
    image_.FloatAt(kSceneTrackLength, kTrackLength);
    // At this scale a section is 4 units of x long.
    TheSceneUpdateConstants().sectionScale = 0.25f;
    RaceDebugDraw() = 0;
  }
  void TearDown() override {
    // Controller points this global at memory belonging to one test, so it is cleared before
    // another test can reach that memory through IsRaceHeld.
    GameAppInstance() = 0;
    RacerFixture::TearDown();
  }

  // A kind's racer of the player at x, racing, with a holder in `state`.
  u32 Racing(u32 kind, u32 player, f32 x, s32 state = st::kIdle, u32 animation = kNoAnimation) {
    const u32 racer = Build(kind);
    Racer& r = Racer::At(racer);
    r.modelHolder = Holder(state, animation);
    r.playerNumber = player;
    r.base.x = x;
    // The heading is a unit vector in the plane: 1, 0 means no turn about z, which is the baseline
    // the placement test departs from.
    r.heading[0] = 1.0f;
    r.heading[1] = 0.0f;
    r.runState = 0;
    r.inPlay = 1;
    // A full trail matters to the retirement tests, which measure how far it has shrunk.
    r.trailLength = static_cast<s32>(kRacerTrailSamples);
    return racer;
  }

  // A scene camera in the given phase, bound to the scene.
  u32 Camera(SceneCameraMode mode) {
    const u32 camera = image_.Reserve(sizeof(SceneCamera));
    SceneCamera::At(camera).scene = scene_;
    SceneCamera::At(camera).mode = static_cast<u32>(mode);
    // The link must run both ways, because a racer's update finds the camera through the scene,
    // while the camera keeps its own reference to that scene.
    Scene::At(scene_).camera = camera;
    return camera;
  }

  // The running game whose game state's controller is the scene game
  // mode, or a controller of another class whose identifier query (a
  // stand-in that reads one word of the object) answers `identifier`.
  void Controller(u32 identifier) {
    const u32 mode = AllocateMemory(SceneGameMode::kSize);
    // Zeroing first leaves the fields that are not set below at a known value, whichever class the
    // object then gets.
    tol::memory::Fill(mode, 0, SceneGameMode::kSize);
    if (identifier == SceneGameMode::kIdentifier) {
      SceneGameMode::At(mode).classTable = SceneGameMode::ClassTable();
    } else {
      const u32 table = image_.Reserve(4 * child_slot::kCount);
      // Only the identifier slot is filled in, so this controller can answer the identifier query
      // and nothing else.
      Store<u32>(table + child_slot::kIdentifier, orv::addr::kSceneObjectGetKind);
      Store<u32>(mode + offsetof(SceneObject, kind), identifier);
      SceneGameMode::At(mode).classTable = table;
    }
    // The scene is set for both kinds of controller. IsRaceHeld therefore has to tell them apart
    // by identifier, not by finding an empty scene field.
    SceneGameMode::At(mode).scene = scene_;
    const u32 state = image_.Reserve(sizeof(GameStateObject));
    Translate<GameStateObject>(state)->controller = mode;
    const u32 game = image_.Reserve(sizeof(GameApp));
    Translate<GameApp>(game)->gameState = state;
    GameAppInstance() = game;
  }
};

// The section is x times 0.25, rounded toward zero: 11.9 gives 2.975 and so 2, while -11.9 gives
// -2 and not -3. A product of 2.5e11 is beyond 32 bits and saturates to the largest value; its
// negative and NaN both give the smallest.
TEST_F(RacerUpdateTest, TheSectionIndexTruncatesAndSaturates) {
  struct Case {
    f32 x;
    s32 section;
  };
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const Case cases[] = {
      {0.0f, 0},
      {11.9f, 2},
      {-11.9f, -2},
      {1.0e12f, std::numeric_limits<s32>::max()},
      {-1.0e12f, std::numeric_limits<s32>::min()},
      {nan, std::numeric_limits<s32>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const u32 racer = Racing(0, 5, 0.0f);
    // Out of the race, so the position stays what the case gives.
    Racer::At(racer).runState = 1;
    Racer::At(racer).base.x = c.x;
    Racer::Update(racer);
    EXPECT_EQ(s32{Racer::At(racer).sectionIndex}, c.section);
  }
}

// The finish line itself counts as finished, and 0.01 short of it does not. NaN fails every
// ordered comparison, so expecting state 3 for it fixes the check as "not below the track length"
// rather than "at or above it".
TEST_F(RacerUpdateTest, ARacerFinishesFromTheTrackLengthOn) {
  struct Case {
    f32 x;
    u32 player;
    u32 state;
  };
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const Case cases[] = {
      {kTrackLength - 0.01f, 1, 0},
      {kTrackLength, 1, 3},
      {kTrackLength + 40.0f, 5, 3},
      {nan, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const u32 racer = Racing(0, c.player, c.x);
    Racer::Update(racer);
    const Racer& r = Racer::At(racer);
    EXPECT_EQ(u32{r.runState}, c.state);
    EXPECT_EQ(r.muted, c.state == 3 ? 1 : 0) << "a finish fades every sound out, muted";
  }
}

// The controller's scene holds the race when its mode is 1. A racer at 500 reaches state 3 either
// way, but its spawn mark counter moves from 0 to 1 only when the race is not held.
TEST_F(RacerUpdateTest, AHeldRaceStillFinishesButCountsNoSpawnMark) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held);
    Controller(SceneGameMode::kIdentifier);
    Scene::At(scene_).mode = held ? 1 : 0;
    EXPECT_EQ(IsRaceHeld(), held ? 1u : 0u);
    const u32 racer = Racing(0, 5, kTrackLength);
    Racer::At(racer).spawnMark = 1;
    Racer::Update(racer);
    EXPECT_EQ(u32{Racer::At(racer).runState}, 3u);
    EXPECT_EQ(u32{Racer::At(racer).caughtCounter}, held ? 0u : 1u);
  }
  // Another class's controller holds no scene, whatever its fields hold.
  Controller(0x12345678);
  Scene::At(scene_).mode = 1;
  EXPECT_EQ(IsRaceHeld(), 0u);
  // With no running game there is no controller to ask, and the answer must be "not held".
  GameAppInstance() = 0;
  EXPECT_EQ(IsRaceHeld(), 0u);
}

// The counter goes up by one an update while the mark is set. Updates 1 to 45 leave the mark
// standing; update 46 announces the kind, clears the mark and sends the following camera to focus
// on this racer.
TEST_F(RacerUpdateTest, TheSpawnMarkAnnouncesOnThe46thUpdateWithTheCameraFollowing) {
  const u32 camera = Camera(SceneCameraMode::Follow);
  const u32 racer = Racing(2, 7, 10.0f);
  Racer::At(racer).spawnMark = 1;
  ScopedCallLog log;
  for (u32 i = 1; i <= 45; ++i) {
    Racer::Update(racer);
  }
  EXPECT_EQ(Count(log, kAnnounce), 0u);
  EXPECT_EQ(Racer::At(racer).spawnMark, 1);
  Racer::Update(racer);
  EXPECT_EQ(Count(log, std::string(kAnnounce) + " 2 EC637AE2"), 1u) << "the rival's kind";
  EXPECT_EQ(Racer::At(racer).spawnMark, 0);
  EXPECT_EQ(u32{SceneCamera::At(camera).mode}, static_cast<u32>(SceneCameraMode::FocusIn));
  EXPECT_EQ(u32{SceneCamera::At(camera).focusRacer}, racer);
  EXPECT_EQ(f32{SceneCamera::At(camera).focusDistance}, f32{RacerFocusDistance()});
  EXPECT_EQ(u32{Racer::At(racer).caughtCounter}, 46u) << "the counter is not reset";
}

TEST_F(RacerUpdateTest, ABusyOrMissingCameraClearsTheSpawnMarkWithoutAnAnnouncement) {
  for (const bool with_camera : {true, false}) {
    SCOPED_TRACE(with_camera);
    Scene::At(scene_).camera = 0;
    u32 camera = 0;
    if (with_camera) {
      // FocusHold stands for a camera that is already busy, so it must not be handed a new racer
      // to focus on.
      camera = Camera(SceneCameraMode::FocusHold);
    }
    const u32 racer = Racing(0, 5, 10.0f);
    Racer::At(racer).spawnMark = 1;
    // Starting at 45 makes the single update below the 46th count, the one that would announce if
    // the camera were free.
    Racer::At(racer).caughtCounter = 45;
    ScopedCallLog log;
    Racer::Update(racer);
    EXPECT_EQ(Racer::At(racer).spawnMark, 0);
    EXPECT_EQ(Count(log, kAnnounce), 0u);
    if (with_camera) {
      EXPECT_EQ(u32{SceneCamera::At(camera).focusRacer}, 0u);
    }
  }
}

// An out racer stays visible while its holder is looping or playing once, so an animation in
// progress is not cut off. Only the idle holder loses the shown flag.
TEST_F(RacerUpdateTest, AnOutRacerIsHiddenOnlyOnceItsHolderPlaysNothing) {
  struct Case {
    s32 state;
    bool shown;
  };
  for (const Case c : {Case{st::kIdle, false}, Case{st::kLooping, true}, Case{st::kPlayingOnce, true}}) {
    SCOPED_TRACE(c.state);
    const u32 racer = Racing(0, 5, 10.0f, c.state, 0x1111);
    Racer& r = Racer::At(racer);
    // The flag is set beforehand so that a cleared flag can only come from the update.
    HolderModel(r.modelHolder).flags = HolderModel(r.modelHolder).flags | model_flag::kShown;
    r.runState = 1;
    Racer::Update(racer);
    EXPECT_EQ((HolderModel(r.modelHolder).flags & model_flag::kShown) != 0, c.shown);
  }
}

// Another animation is replaced by one Play call, but a holder already looping the default gets
// none, since a Play on each update would keep sending it back to its start.
TEST_F(RacerUpdateTest, AFinishedRacerLoopsTheDefaultAnimationWithoutRestartingIt) {
  for (const u32 playing : {0x1111u, kRacerDefaultAnimation}) {
    SCOPED_TRACE(playing);
    const u32 racer = Racing(0, 5, 10.0f, st::kLooping, playing);
    Racer::At(racer).runState = 3;
    ScopedCallLog log;
    Racer::Update(racer);
    EXPECT_EQ(Count(log, "InstanceGroup::Play F7050A5B"), playing == kRacerDefaultAnimation ? 0u : 1u);
    EXPECT_EQ(u32{Racer::At(racer).runState}, 3u);
  }
}

// The trail sets the length of the retirement. It loses 2 samples a frame, so 2 left after 124
// frames and 0 after 125 means it began with 250. The racer stays in play until the trail is
// empty, then goes to state 1. Player one and a rival must behave alike.
TEST_F(RacerUpdateTest, ACaughtRacerRetiresAfter125FramesAndGoesOut) {
  for (const u32 player : {1u, 6u}) {
    SCOPED_TRACE(player);
    const u32 racer = Racing(0, player, 10.0f, st::kLooping, 0x1111);
    Racer& r = Racer::At(racer);
    r.runState = 2;
    ScopedCallLog log;
    for (u32 frame = 1; frame <= 124; ++frame) {
      Racer::Update(racer);
      ASSERT_EQ(u32{r.runState}, 2u) << frame;
    }
    EXPECT_EQ(s32{r.trailLength}, 2);
    EXPECT_EQ(r.base.extentFlag, 0);
    EXPECT_EQ(u32{r.pose}, 4u);
    EXPECT_EQ(u32{r.colour}, kRacerTrailCaughtColour);
    EXPECT_EQ(r.inPlay, 1);
    Racer::Update(racer);
    EXPECT_EQ(u32{r.runState}, 1u);
    EXPECT_EQ(r.inPlay, 0);
    EXPECT_EQ(s32{r.trailLength}, 0);
    // The caught animation restarts on each of the first 15 frames only.
    EXPECT_EQ(Count(log, "InstanceGroup::Play 2D0B64D5"), 15u);
    // The frame counter has run down to 0 and is not refilled, which is the condition the next
    // test starts from.
    EXPECT_EQ(u32{r.caughtFrames}, 0u);
  }
}

// Calls the retirement step directly with the frame counter already at 0. The animation and mute
// work depends on that counter, but the trail still shrinks by 2, and the result is 0 while
// samples remain.
TEST_F(RacerUpdateTest, ASecondRetirementWithoutAResetLeavesAnimationAndSoundsAlone) {
  const u32 racer = Racing(0, 6, 10.0f, st::kLooping, 0x1111);
  Racer& r = Racer::At(racer);
  r.caughtFrames = 0;
  r.muted = 0;
  ScopedCallLog log;
  EXPECT_EQ(Racer::UpdateRetirement(racer), 0u);
  EXPECT_EQ(Count(log, "InstanceGroup::Play"), 0u);
  EXPECT_EQ(r.muted, 0);
  EXPECT_EQ(s32{r.trailLength}, static_cast<s32>(kRacerTrailSamples) - 2);
}

TEST_F(RacerUpdateTest, TheEffectModelShowsWithItsTimerAndHidesAgain) {
  const u32 tuning = image_.Reserve(128);
  // Showing the effect copies this value into the racer's effect timer.
  Store<f32>(tuning + 0x28, 3.5f);
  // Without an effect model the timer, the sound and the state still follow.
  const u32 bare = Racing(0, 5, 10.0f);
  Racer::At(bare).tuning = tuning;
  Racer::SetEffectModelShown(bare, 1);
  EXPECT_EQ(f32{Racer::At(bare).effectTimer}, 3.5f);
  EXPECT_EQ(s32{Racer::At(bare).soundSlots[7].state}, static_cast<s32>(SoundSlotState::StartRequested))
      << "a silent slot asks for its start first";
  EXPECT_EQ(u32{Racer::At(bare).effectState}, 1u);

  const u32 racer = Racing(0, 5, 10.0f);
  Racer& r = Racer::At(racer);
  r.tuning = tuning;
  // A holder's model serves as the effect model.
  r.effectModel = AnimatedModel::At(Holder(st::kIdle, kNoAnimation)).model;
  ASSERT_NE(u32{r.effectModel}, 0u);
  ModelObject& m = ModelObject::At(r.effectModel);
  // Starts hidden, so the shown flag seen after the call is the call's own doing.
  m.flags = m.flags & ~model_flag::kShown;
  Racer::SetEffectModelShown(racer, 1);
  EXPECT_NE(m.flags & model_flag::kShown, 0u);
  Racer::SetEffectModelShown(racer, 0);
  EXPECT_EQ(m.flags & model_flag::kShown, 0u);
  // Hiding also marks a snap as pending on the model, besides clearing the shown flag.
  EXPECT_NE(m.flags & model_flag::kSnapPending, 0u);
  EXPECT_EQ(u32{r.effectState}, 0u);
  // Other values only record the state.
  Racer::SetEffectModelShown(racer, 5);
  EXPECT_EQ(m.flags & model_flag::kShown, 0u);
  EXPECT_EQ(u32{r.effectState}, 5u);
}

TEST_F(RacerUpdateTest, ThePlacementTurnsTheHoldersModelToTheHeading) {
  const u32 racer = Racing(0, 5, 10.0f, st::kLooping, 0x1111);
  Racer& r = Racer::At(racer);
  // Being out keeps the update from moving the racer along the track, so the model's position can
  // be compared exactly.
  r.runState = 1;
  r.base.y = 2.0f;
  r.base.z = 3.0f;
  // Heading 0, 1 is a 90 degree turn. The quaternion holds the half angle, so z is sin 45 and w is
  // cos 45, both about 0.7071.
  r.heading[0] = 0.0f;
  r.heading[1] = 1.0f;
  Racer::Update(racer);
  const ModelObject& m = HolderModel(r.modelHolder);
  EXPECT_EQ(f32{m.position.x}, 10.0f);
  EXPECT_EQ(f32{m.position.y}, 2.0f);
  EXPECT_EQ(f32{m.position.z}, 3.0f);
  // A quarter turn about z.
  EXPECT_NEAR(f32{m.rotation.z}, std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(f32{m.rotation.w}, std::sqrt(0.5f), 1e-6f);

  // An idle holder's model is not placed.
  const u32 idle = Racing(0, 5, 40.0f);
  Racer::At(idle).runState = 1;
  Racer::Update(idle);
  EXPECT_NE(f32{HolderModel(Racer::At(idle).modelHolder).position.x}, 40.0f);
}

}  // namespace

namespace {

// Both draw passes run while one log is open. A shown model gives one DrawNodeChildren call in
// total, so the alternate pass must not draw it a second time.
TEST_F(RacerUpdateTest, TheFirstPassDrawsTheEffectModelOnlyWhileShown) {
  const u32 racer = Racing(0, 5, 10.0f);
  Racer& r = Racer::At(racer);
  // Without a holder, the effect model is the only thing left that could be drawn.
  r.modelHolder = 0;
  r.effectModel = AnimatedModel::At(Holder(st::kIdle, kNoAnimation)).model;
  ModelObject& m = ModelObject::At(r.effectModel);
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    m.flags = shown ? (m.flags | model_flag::kShown) : (m.flags & ~model_flag::kShown);
    ScopedCallLog log;
    // Slot numbers count words of the class table, hence the factor 4 for a byte offset.
    GuestVirtualCall<void>(racer, racer_class_slot::kDraw * 4);
    GuestVirtualCall<void>(racer, racer_class_slot::kDrawAlt * 4);
    EXPECT_EQ(Count(log, "DrawNodeChildren"), shown ? 1u : 0u);
  }
}

}  // namespace
