// The race scene's camera: construction, the resets, the follow step with
// its drift toward the leading rival, the two-player spread, the focus
// phases and the blended view.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kit/system/call_log.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

// SetUp writes both values to the guest addresses the camera reads, so the expected positions
// below can be worked out from them.
constexpr f32 kTrackHeight = 2.0f;
constexpr f32 kTrackLength = 1000.0f;

// Gives each test a constructed camera tied to an empty scene, with round constants. Tests fill
// the scene's slots through RacerAt and step the camera through Update.
class SceneCameraTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Racers made with this class have their virtual calls recorded, which lets the focus test
    // count the alternate mode changes.
    racers_ = std::make_unique<RecordingClass>(image_);
    Store<f32>(kSceneTrackHeight, kTrackHeight);
    Store<f32>(kSceneTrackLength, kTrackLength);
    scene_ = image_.Reserve(sizeof(Scene));
    camera_ = image_.Reserve(SceneCamera::kSize);
    // Construct copies the default step, limit and distance into the camera, so the test's own
    // values for these are written to the fields afterwards.
    SceneCamera::Construct(camera_);
    SceneCamera::SetScene(camera_, scene_);
    // Round values so that the drift cases read plainly.
    SceneCameraConstants& k = TheSceneCameraConstants();
    k.rivalWeightScale = 0.01f;
    k.behindLimit = 30.0f;
    k.twoPlayerSpreadScale = 0.01f;
    k.twoPlayerCloseDistance = 50.0f;
    k.twoPlayerSpreadDistance = 150.0f;
    // With -1 the goal for a rival ahead is simply -m, the mirror of the goal for one just behind.
    TheRacerConstants().motionSwitchNone = -1.0f;
    Cam().driftStep = 1.0f;
    Cam().driftLimit = 10.0f;
    Cam().distance = 40.0f;
  }

  Scene& S() { return Scene::At(scene_); }
  SceneCamera& Cam() { return SceneCamera::At(camera_); }
  // Makes a racer and puts it into the slot, replacing what was there; a slot number past the last
  // leaves it outside the scene. The tests use player number 0 for a computer racer and 1 or 2 for
  // players.
  u32 RacerAt(u32 slot, u32 player_number, f32 x, f32 y = 0.0f) {
    const u32 racer = image_.Object(racers_->table(), sizeof(Racer));
    Racer& r = Racer::At(racer);
    r.playerNumber = player_number;
    r.base.x = x;
    r.base.y = y;
    r.base.z = kTrackHeight;
    if (slot < kSceneSlotCount) {
      S().slots[slot] = racer;
    }
    return racer;
  }
  // Calls through the class table instead of directly, so the slot number and the bound guest
  // function are exercised too.
  void Update() { GuestVirtualCall<void>(camera_, SceneCamera::kUpdateSlot, s32{-1}); }
  f32 EyeX() { return Cam().base.eye[0]; }
  f32 TargetX() { return Cam().base.viewVectorB[0]; }

  ImageBuilder image_;
  std::unique_ptr<RecordingClass> racers_;
  u32 scene_ = 0;
  u32 camera_ = 0;
};

TEST_F(SceneCameraTest, ConstructionGivesTheRestState) {
  const u32 camera = image_.Reserve(SceneCamera::kSize);
  // Whatever the block held before does not show through.
  tol::memory::Fill(camera, 0xAB, SceneCamera::kSize);
  EXPECT_EQ(SceneCamera::Construct(camera), camera);
  const SceneCamera& c = SceneCamera::At(camera);
  EXPECT_EQ(u32{c.base.classTable}, SceneCamera::ClassTable());
  EXPECT_EQ(u32{c.base.identifier}, HashNameLookup2(SceneCameraName(), kSceneCameraNameLength, kNameSeed));
  const f32 up[4] = {c.up[0], c.up[1], c.up[2], c.up[3]};
  EXPECT_EQ(up[0], 0.0f);
  EXPECT_EQ(up[1], 1.0f);
  EXPECT_EQ(up[2], 0.0f);
  EXPECT_EQ(up[3], 0.0f);
  EXPECT_EQ(u32{c.mode}, 0u);
  // The values are joined with OR, so the result is zero only if each of them is.
  EXPECT_EQ(u32{c.scene} | u32{c.followedRacer} | u32{c.secondRacer} | u32{c.focusRacer}, 0u);
  // Compared with the constants themselves, so the check holds whatever the defaults are.
  EXPECT_EQ(f32{c.distance}, f32{TheSceneCameraConstants().distanceDefault});
  EXPECT_EQ(f32{c.driftStep}, f32{TheSceneCameraConstants().driftStepDefault});
  EXPECT_EQ(f32{c.driftLimit}, f32{TheSceneCameraConstants().driftLimitDefault});
  EXPECT_EQ(f32{c.drift}, 0.0f);
  EXPECT_EQ(c.hold, 0);
  EXPECT_EQ(c.useFixedPoint, 0);

  SceneCamera::Destruct(camera);
  EXPECT_EQ(Load<u32>(camera), kCameraClassTable) << "the shared camera's table is put back";
}

TEST_F(SceneCameraTest, ResetsReturnTheFocusFieldsToRest) {
  // Both passes use the same camera, so the fields are dirtied again at the start of each pass.
  for (const bool to_start : {true, false}) {
    SceneCamera& c = Cam();
    c.mode = 2;
    c.phaseStep = 5;
    c.phaseLength = 7;
    c.focusRacer = 0x1234;
    c.useFixedPoint = 1;
    c.savedDistance = 3.0f;
    c.pointA[0] = 4.0f;
    c.fixedPoint[1] = 5.0f;
    c.drift = 6.0f;
    c.focusEndDrift = 7.0f;
    c.base.eye[0] = 8.0f;
    c.base.viewVectorB[0] = 9.0f;
    to_start ? SceneCamera::ResetToStart(camera_) : SceneCamera::ResetTransition(camera_);
    const std::string what = to_start ? "ResetToStart" : "ResetTransition";
    EXPECT_EQ(u32{c.mode} | u32{c.phaseStep} | u32{c.phaseLength} | u32{c.focusRacer}, 0u) << what;
    EXPECT_EQ(c.useFixedPoint, 0) << what;
    // The three values set above are positive, so a single one left uncleared would make the sum
    // differ from zero.
    EXPECT_EQ(f32{c.savedDistance} + f32{c.pointA[0]} + f32{c.fixedPoint[1]}, 0.0f) << what;
    // Each reset keeps what the other clears.
    EXPECT_EQ(f32{c.drift}, to_start ? 6.0f : 0.0f) << what;
    EXPECT_EQ(f32{c.focusEndDrift}, to_start ? 7.0f : 0.0f) << what;
    EXPECT_EQ(f32{c.base.eye[0]}, to_start ? 0.0f : 8.0f) << what;
    EXPECT_EQ(f32{c.base.viewVectorB[0]}, to_start ? 0.0f : 9.0f) << what;
  }
}

// One follow update with the player at x 100 and a rival somewhere: the
// drift moves one step toward its goal, never past the drift limit.
struct DriftCase {
  const char* what;
  f32 rivalX;  // below 0: no rival
  f32 driftBefore;
  f32 driftAfter;
};

TEST_F(SceneCameraTest, DriftStepsTowardTheLeadingRivalsGoal) {
  // The step is 1 and the limit 10 in these cases. For the level rival dx is 0, so the weight and
  // the goal are 0 as well, and 0.5 - 1 gives -0.5, past the goal.
  const DriftCase cases[] = {
      // Ahead by 50: w 0.5, m 5, goal = none (-1) x 5 = -5.
      {"a rival ahead pulls the drift below zero", 150.0f, 0.0f, -1.0f},
      {"at the goal the drift stays", 150.0f, -5.0f, -5.0f},
      {"one step short of the goal it moves past it", 150.0f, -4.5f, -5.5f},
      // Behind by 20: within the behind limit, goal m = 2.
      {"a rival just behind pushes the drift up", 80.0f, 0.0f, 1.0f},
      {"a rival level with the player counts as behind", 100.0f, 0.5f, -0.5f},
      // Behind by 40: past the behind limit, goal 0.
      {"a rival far behind brings the drift back", 60.0f, 3.0f, 2.0f},
      {"the step is limited by the drift limit", 60.0f, -10.0f, -9.0f},
      {"no rival: a positive drift shrinks", -1.0f, 3.0f, 2.0f},
      {"no rival: the shrink stops at zero", -1.0f, 0.5f, 0.0f},
      {"no rival: a negative drift grows", -1.0f, -0.25f, 0.0f},
  };
  for (const DriftCase& c : cases) {
    // Removes the rival of the case before; without this the cases that have none would still see
    // it.
    S().slots[1] = 0;
    RacerAt(0, 1, 100.0f);
    if (c.rivalX >= 0.0f) {
      RacerAt(1, 0, c.rivalX);
    }
    // Set just before the single update, so each result depends on this case alone and not on the
    // order of the table.
    Cam().drift = c.driftBefore;
    Update();
    EXPECT_FLOAT_EQ(f32{Cam().drift}, c.driftAfter) << c.what;
  }
}

TEST_F(SceneCameraTest, FollowPlacesEyeAndTargetOverTheTrack) {
  // The racer's y is 3 so that the check for an eye y of zero shows that y is not taken from the
  // racer.
  const u32 player = RacerAt(0, 1, 100.0f, 3.0f);
  Cam().eyeOffsetX = -20.0f;
  Update();
  EXPECT_EQ(u32{Cam().followedRacer}, player);
  EXPECT_FLOAT_EQ(TargetX(), 100.0f);
  // 100 - 20 + 0: without a rival the drift stays at its initial zero and only the offset moves
  // the eye.
  EXPECT_FLOAT_EQ(EyeX(), 80.0f);
  EXPECT_EQ(f32{Cam().base.eye[1]}, 0.0f) << "the look stays on the middle of the track";
  EXPECT_FLOAT_EQ(f32{Cam().base.eye[2]}, kTrackHeight + 40.0f);
  EXPECT_FLOAT_EQ(f32{Cam().base.viewVectorB[2]}, kTrackHeight);
  EXPECT_FLOAT_EQ(f32{S().area.value00}, 100.0f) << "the follow point";

  // Outside (0, TrackLength) x stays; y and z are set again.
  for (const f32 x : {0.0f, -5.0f, kTrackLength, kTrackLength + 1.0f}) {
    Racer::At(player).base.x = x;
    // A value the camera would not produce here; its return to zero shows that y is written even
    // on frames that skip x.
    Cam().base.eye[1] = 9.0f;
    Update();
    EXPECT_FLOAT_EQ(TargetX(), 100.0f) << "look x " << x;
    EXPECT_FLOAT_EQ(EyeX(), 80.0f) << "look x " << x;
    EXPECT_EQ(f32{Cam().base.eye[1]}, 0.0f) << "look x " << x;
  }
}

TEST_F(SceneCameraTest, TwoPlayerSpreadSetsTheDistanceAndTheLookPoint) {
  S().twoPlayer = 1;
  RacerAt(0, 1, 100.0f);
  RacerAt(1, 2, 140.0f);
  RacerAt(2, 0, 500.0f);  // a rival does not drift a two-player camera
  Cam().drift = 0.0f;
  Update();
  // The middle of the two players, (100 + 140) / 2.
  EXPECT_FLOAT_EQ(TargetX(), 120.0f);
  // Spread 40 x 0.01 = 0.4 of the way from 50 to 150.
  EXPECT_FLOAT_EQ(f32{Cam().distance}, 90.0f);
  EXPECT_EQ(f32{Cam().drift}, 0.0f);

  // Now 300 apart: 300 x 0.01 = 3 is clamped to 1, which gives the full 150.
  Racer::At(S().slots[1]).base.x = 400.0f;  // spread past the scale's one
  Update();
  EXPECT_FLOAT_EQ(f32{Cam().distance}, 150.0f);

  S().slots[1] = 0;  // an empty second slot: the single-player look
  // An odd value that shows whether the distance is written: with only one player present it must
  // stay.
  Cam().distance = 33.0f;
  Update();
  EXPECT_FLOAT_EQ(TargetX(), 100.0f);
  EXPECT_EQ(f32{Cam().distance}, 33.0f);
}

TEST_F(SceneCameraTest, NothingMovesWithoutAFollowedRacerOrWhileHeld) {
  Cam().base.eye[0] = 7.0f;
  Update();
  EXPECT_EQ(EyeX(), 7.0f) << "slot 0 empty";
  // Update copies the vectors before it finds that there is no racer to follow.
  EXPECT_EQ(f32{Cam().previousEye[0]}, 7.0f) << "the previous vectors are still copied";

  RacerAt(0, 1, 100.0f);
  Cam().hold = 1;
  Update();
  EXPECT_EQ(EyeX(), 7.0f) << "held";
}

TEST_F(SceneCameraTest, FrozenSceneLooksAtTheFollowPoint) {
  RacerAt(0, 1, 100.0f);
  S().mode = 1;
  // Differs from the racer's x of 100, so the checks show that the look point comes from the
  // scene's area and not from the racer.
  S().area.value00 = 42.0f;
  Update();
  EXPECT_EQ(TargetX(), 42.0f);
  EXPECT_EQ(EyeX(), 42.0f);
  EXPECT_FLOAT_EQ(f32{Cam().base.eye[2]}, kTrackHeight + 40.0f);
}

TEST_F(SceneCameraTest, FindLeadingRivalSkipsPlayersAndKeepsTheLowerSlotOnATie) {
  // The player is far in front, so it would win if players were not skipped in a one-player scene.
  RacerAt(0, 1, 900.0f);
  RacerAt(2, 0, -5.0f);
  EXPECT_EQ(SceneCamera::FindLeadingRival(camera_), 0u) << "players and racers at or below 0 never lead";
  const u32 first = RacerAt(3, 0, 50.0f);
  // The same x as the racer in slot 3; as the comparison is strict, the later slot does not take
  // over.
  RacerAt(5, 0, 50.0f);
  EXPECT_EQ(SceneCamera::FindLeadingRival(camera_), first);
  S().twoPlayer = 1;
  EXPECT_EQ(SceneCamera::FindLeadingRival(camera_), S().slots[0]) << "in a two-player race players count";
}

TEST_F(SceneCameraTest, FocusRunsItsThreePhasesAndTogglesTheAlternateModeTwice) {
  const u32 player = RacerAt(0, 1, 100.0f);
  const u32 rival = RacerAt(1, 0, 300.0f, 6.0f);
  // A follow step first, so that the focus starts from a real view over the player at 100.
  Update();
  // Drops the calls made so far, so the counts below belong to the focus alone.
  racers_->Clear();
  constexpr u32 kFrames = 4;
  SceneCamera::StartFocus(camera_, rival, kFrames, 25.0f);
  EXPECT_EQ(u32{Cam().mode}, 1u);
  EXPECT_EQ(S().altMode, 1) << "the focus starts the alternate time mode";
  // One call for each of the two racers in the scene; its first argument is the new state, 1 for
  // on.
  ASSERT_EQ(racers_->CallsTo(racer_slot::kAltModeChanged).size(), 2u);
  EXPECT_EQ(racers_->CallsTo(racer_slot::kAltModeChanged)[0].r[0], 1u);
  EXPECT_EQ(f32{Cam().savedDistance}, 40.0f);
  EXPECT_FLOAT_EQ(f32{Cam().pointB[0]}, 100.0f);

  for (u32 i = 0; i < kFrames; ++i) {
    // All four updates stay in the phase: the test for its end comes before the step, so only the
    // fifth update switches.
    Update();
    EXPECT_EQ(u32{Cam().mode}, 1u) << "focus-in frame " << i;
  }
  // The last step has t = 0.75 and s of about 0.854, so the target is near 100 + 0.854 x 200 =
  // 271.
  EXPECT_GT(TargetX(), 250.0f) << "the target eased most of the way";
  Update();
  EXPECT_EQ(u32{Cam().mode}, 2u);
  EXPECT_EQ(u32{Cam().phaseLength}, SceneCamera::kHoldFramesAfterFocus);
  Update();
  EXPECT_EQ(TargetX(), 300.0f) << "held on the rival";
  EXPECT_EQ(f32{Cam().base.viewVectorB[1]}, 6.0f);
  // By the same factor, 40 - 0.854 x 15 is about 27.2.
  EXPECT_LT(f32{Cam().distance}, 30.0f) << "the distance eased toward the focus distance";
  // Starts at 1 because one hold frame has already run; together they make the full 280, and the
  // update after them switches.
  for (u32 i = 1; i < SceneCamera::kHoldFramesAfterFocus; ++i) {
    Update();
  }
  EXPECT_EQ(u32{Cam().mode}, 2u);
  Update();
  EXPECT_EQ(u32{Cam().mode}, 3u);
  EXPECT_EQ(u32{Cam().phaseLength}, kFrames);
  for (u32 i = 0; i < kFrames; ++i) {
    Update();
    EXPECT_EQ(u32{Cam().mode}, 3u) << "focus-out frame " << i;
  }
  // With about 0.146 of the way left at the last step, the target is near 100 + 0.146 x 200 = 129.
  EXPECT_LT(TargetX(), 150.0f) << "eased back toward the player";
  EXPECT_EQ(S().altMode, 1);
  Update();
  EXPECT_EQ(u32{Cam().mode}, 0u);
  EXPECT_EQ(S().altMode, 0) << "the end of the focus stops the alternate mode";
  const auto changes = racers_->CallsTo(racer_slot::kAltModeChanged);
  ASSERT_EQ(changes.size(), 4u);
  // The third call is the first of the second toggle, and its argument 0 turns the mode off.
  EXPECT_EQ(changes[2].r[0], 0u);
  Update();
  EXPECT_FLOAT_EQ(TargetX(), Racer::At(player).base.x) << "following again";
}

TEST_F(SceneCameraTest, FocusOfZeroFramesSwitchesToTheHoldAtOnce) {
  RacerAt(0, 1, 100.0f);
  const u32 rival = RacerAt(1, 0, 300.0f);
  Update();
  // Step 0 already equals length 0, so the phase ends before any progress is worked out and no
  // division by the zero length takes place.
  SceneCamera::StartFocus(camera_, rival, 0, 25.0f);
  const f32 eye = EyeX();
  Update();
  EXPECT_EQ(u32{Cam().mode}, 2u);
  EXPECT_EQ(EyeX(), eye) << "the switching frame moves nothing";
}

TEST_F(SceneCameraTest, FocusNeedsARacerAndAScene) {
  RacerAt(0, 1, 100.0f);
  SceneCamera::StartFocus(camera_, 0, 10, 25.0f);
  EXPECT_EQ(u32{Cam().mode}, 0u);
  EXPECT_EQ(S().altMode, 0);
  // This camera never gets a scene, while the racer passed to it is a valid one, so the scene
  // alone is what stops the focus.
  const u32 loose = image_.Reserve(SceneCamera::kSize);
  SceneCamera::Construct(loose);
  SceneCamera::StartFocus(loose, S().slots[0], 10, 25.0f);
  EXPECT_EQ(u32{SceneCamera::At(loose).mode}, 0u);
}

TEST_F(SceneCameraTest, CosineEaseRunsFromOneEndToTheOther) {
  f32 out = 0.0f;
  // cos(0) is 1, so s is exactly 0 and the start value comes back unchanged; at t = 1 the cosine
  // is -1 and s is exactly 1.
  CosineEase(&out, 10.0f, 20.0f, 0.0f);
  EXPECT_EQ(out, 10.0f);
  CosineEase(&out, 10.0f, 20.0f, 1.0f);
  EXPECT_EQ(out, 20.0f);
  CosineEase(&out, 10.0f, 20.0f, 0.5f);
  // Half of a rounded pi does not give a cosine of exactly zero, hence the tolerance.
  EXPECT_NEAR(out, 15.0f, 1e-4f);
  const f32 from[2] = {0.0f, 4.0f};
  const f32 to[2] = {8.0f, -4.0f};
  f32 pair[2];
  CosineEase2(from, to, pair, 1.0f);
  EXPECT_EQ(pair[0], 8.0f);
  EXPECT_EQ(pair[1], -4.0f);
}

TEST_F(SceneCameraTest, BuildViewBlendedMixesPreviousAndCurrentVectors) {
  SceneCamera& c = Cam();
  // The rows are eye, target and up. Eye and target differ between the two sets, so taking a
  // vector from the wrong set changes the matrix.
  const f32 previous[3][4] = {{0, 0, 50, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}};
  const f32 current[3][4] = {{100, 0, 50, 0}, {100, 5, 0, 0}, {0, 1, 0, 0}};
  be<f32>* p[3] = {c.previousEye, c.previousTarget, c.previousUp};
  be<f32>* v[3] = {c.base.eye, c.base.viewVectorB, c.up};
  for (u32 k = 0; k < 3; ++k) {
    for (u32 i = 0; i < 4; ++i) {
      p[k][i] = previous[k][i];
      v[k][i] = current[k][i];
    }
  }
  const u32 expected = image_.Reserve(64);
  // At 1 and 0 the mix equals one whole set, so the view can be compared exactly with a matrix
  // built straight from that set.
  for (const f32 blend : {1.0f, 0.0f}) {
    const auto& source = blend == 1.0f ? current : previous;
    const u32 vectors =
        image_.Floats({source[0][0], source[0][1], source[0][2], source[0][3], source[1][0], source[1][1], source[1][2],
                       source[1][3], source[2][0], source[2][1], source[2][2], source[2][3]});
    MatrixLookAt(expected, vectors, vectors + 16, vectors + 32);
    const f32 b[4] = {blend, blend, blend, blend};
    SceneCamera::BuildViewBlended(camera_, b);
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_EQ(f32{c.base.view[i / 4][i % 4]}, Load<f32>(expected + 4 * i)) << "blend " << blend << " entry " << i;
    }
  }
  const u32 projection = image_.Reserve(64);
  const SceneCameraConstants& k = TheSceneCameraConstants();
  MatrixPerspectiveFov(projection, k.fieldOfView, c.base.aspectRatio, k.nearPlane, k.farPlane);
  EXPECT_EQ(f32{c.base.projection[0][0]}, Load<f32>(projection));
  // Byte 40 is row 2, column 2 of a matrix with four floats of 4 bytes per row: (2 x 4 + 2) x 4.
  EXPECT_EQ(f32{c.base.projection[2][2]}, Load<f32>(projection + 40));
}

}  // namespace
