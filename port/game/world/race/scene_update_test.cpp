// The scene's frame update: the racers' levels, the object window around
// the camera, the frame counter, the attach matrix; the race outcome and the
// release of retired racers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/chaser.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::RecordingClass;

constexpr f32 kTrackLength = 1000.0f;
// Byte offset of the class table entry through which both racers and scene objects get their
// per-frame update.
constexpr u32 kUpdateSlot = 12;

// Racers and scene objects get recording class tables, so the virtual updates made by
// Scene::Update are logged instead of run. Everything a test does not set up, such as camera,
// chaser or marker, stays absent from the scene.
class SceneUpdateTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Store<f32>(kSceneTrackLength, kTrackLength);
    Store<f32>(kSceneTrackHeight, 2.0f);
    // Fixed values make the expected numbers independent of the defaults. The tilt fields are left
    // alone, because no test here gives the scene an owner and the tilt factor is therefore 0.
    SceneUpdateConstants& k = TheSceneUpdateConstants();
    k.sectionScale = 0.1f;
    k.distanceSlope = 0.25f;
    k.finishOffset = 30.0f;
    k.markerStep = 0.5f;
    racers_ = std::make_unique<RecordingClass>(image_);
    objects_ = std::make_unique<RecordingClass>(image_);
    scene_ = image_.Reserve(sizeof(Scene));
    S().altModeParams[0] = 1.0f;
  }
  void TearDown() override {
    // GameState() leaves the global instance pointing at memory reserved by this test; zeroing it
    // keeps that out of the next one.
    GameAppInstance() = 0;
    racers_.reset();
    objects_.reset();
    GuestTest::TearDown();
  }

  Scene& S() { return Scene::At(scene_); }
  // A racer record in the slot whose per-frame update only records itself.
  u32 RacerAt(u32 slot, u32 player, f32 x, f32 y = 0.0f) {
    const u32 racer = image_.Reserve(sizeof(Racer));
    Racer& r = Racer::At(racer);
    r.base.classTable = racers_->table();
    r.playerNumber = player;
    r.base.x = x;
    r.base.y = y;
    r.inPlay = 1;
    // The pad defaults to the slot number; tests that care about the controller overwrite it.
    r.padIndex = slot;
    // With no sound instances the sound calls of the outcome and the release can run on this bare
    // record.
    for (SoundSlot& s : r.soundSlots) {
      s.instance = 0;
    }
    S().slots[slot] = racer;
    return racer;
  }
  // Chain A objects, one per section 0..n-1, the spans built from them.
  std::vector<u32> ChainA(u32 n) {
    std::vector<u32> objects;
    for (u32 i = 0; i < n; ++i) {
      const u32 o = image_.Reserve(sizeof(SceneObject));
      SceneObject::At(o).classTable = objects_->table();
      SceneObject::At(o).drawn = 1;
      if (!objects.empty()) {
        SceneObject::At(objects.back()).next = o;
        SceneObject::At(o).previous = objects.back();
      }
      objects.push_back(o);
    }
    // front() and back() need at least one object, so n must not be 0.
    S().objectChain.head = objects.front();
    S().objectChain.tail = objects.back();
    S().sectionCount = static_cast<s32>(n);
    // With one object per section, first and last of a span are the same object, and the index of
    // an updated object is also its section.
    for (u32 i = 0; i < n; ++i) {
      S().objectSpans[i].first = objects[i];
      S().objectSpans[i].last = objects[i];
    }
    return objects;
  }
  u32 Camera(f32 x) {
    const u32 camera = image_.Reserve(sizeof(SceneCamera));
    SceneCamera& c = SceneCamera::At(camera);
    c.base.eye[0] = x;
    c.base.eye[3] = 1.0f;
    // Must not be 0: the attach matrix divides the drift by it as soon as slot 0 is filled.
    c.driftLimit = 1.0f;
    c.scene = scene_;
    S().camera = camera;
    return camera;
  }
  // The running game's state with the players' controllers and sides.
  GameStateObject& GameState() {
    const u32 state = image_.Reserve(GameStateObject::kSize);
    const u32 game = image_.Reserve(sizeof(GameApp));
    Translate<GameApp>(game)->gameState = state;
    GameAppInstance() = game;
    return *Translate<GameStateObject>(state);
  }
  u32 RunState(u32 racer) { return Racer::At(racer).runState; }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingClass> racers_;
  std::unique_ptr<RecordingClass> objects_;
  u32 scene_ = 0;
};

TEST_F(SceneUpdateTest, RacersAreUpdatedAndLevelledByTheirDistanceToPlayerOne) {
  const u32 one = RacerAt(0, 1, 100.0f);
  const u32 near = RacerAt(3, 6, 102.5f);   // d 2.5: 1 - (2.5 - 0.5) x 0.25 = 0.5
  // The distance is 200, so the raw level is 1 - 199.5 x 0.25 = -48.875 before the clamp.
  const u32 far = RacerAt(5, 6, 300.0f);    // below 0
  // The distance is about 0.1, inside the free half unit, so the raw level is about 1.1.
  const u32 close = RacerAt(7, 6, 100.1f);  // above 1
  EXPECT_EQ(Scene::Update(scene_), 0u);
  // Slot 0 is updated like the others, although its level is not computed from a distance.
  EXPECT_EQ(racers_->CallsTo(kUpdateSlot).size(), 4u);
  EXPECT_EQ(f32{Racer::At(one).distanceLevel}, 1.0f);
  // The only level that comes out of the arithmetic; the others are set to exactly 0 or 1.
  EXPECT_FLOAT_EQ(f32{Racer::At(near).distanceLevel}, 0.5f);
  EXPECT_EQ(f32{Racer::At(far).distanceLevel}, 0.0f);
  EXPECT_EQ(f32{Racer::At(close).distanceLevel}, 1.0f);

  // Two players: every level is full.
  S().twoPlayer = 1;
  Scene::Update(scene_);
  EXPECT_EQ(f32{Racer::At(near).distanceLevel}, 1.0f);
}

TEST_F(SceneUpdateTest, OnlyTheFiveSectionsAroundTheCameraAreUpdated) {
  const std::vector<u32> objects = ChainA(12);
  const u32 camera = Camera(60.0f);  // section 6
  (void)camera;
  SceneObject::At(objects[5]).drawn = 0;
  // The enabled byte does not hold an object back (triggers clear it).
  SceneObject::At(objects[6]).extentFlag = 0;
  Scene::Update(scene_);
  EXPECT_EQ(s32{S().sectionIndex}, 6);
  std::vector<u32> updated;
  for (const auto& c : objects_->CallsTo(kUpdateSlot)) {
    updated.push_back(c.object);
  }
  // Section 6 opens the window 4 to 8, and the inactive object 5 drops out. The order is that of
  // the chain.
  EXPECT_EQ(updated, (std::vector<u32>{objects[4], objects[6], objects[7], objects[8]}));

  // Frozen: the lookups answer the chain's ends and no frame is counted.
  objects_->Clear();
  S().mode = 1;
  const u32 frames = S().frameCounter;
  Scene::Update(scene_);
  // The whole chain is walked now: 12 objects less the inactive one.
  EXPECT_EQ(objects_->CallsTo(kUpdateSlot).size(), 11u);
  EXPECT_EQ(u32{S().frameCounter}, frames);
  S().mode = 0;
  Scene::Update(scene_);
  EXPECT_EQ(u32{S().frameCounter}, frames + 1);
}

TEST_F(SceneUpdateTest, TheAttachMatrixStandsAtTheCameraAndFollowsTheDefaultRotationWithoutAPlayer) {
  Camera(40.0f);
  S().attachOffset[0] = 1.0f;
  S().attachOffset[2] = 3.0f;
  S().attachScale = 2.0f;
  Scene::Update(scene_);
  // Points into the scene itself, so the checks after the second update read the new matrix.
  const be<f32>* m = S().attachMatrix;
  // (0, 0, 0, 1) is no rotation: the scale on the diagonal.
  EXPECT_EQ(f32{m[0]}, 2.0f);
  EXPECT_EQ(f32{m[5]}, 2.0f);
  EXPECT_EQ(f32{m[10]}, 2.0f);
  EXPECT_EQ(f32{m[1]}, 0.0f);
  // 40 from the camera plus 1 from the offset; the scale of 2 leaves the translation alone.
  EXPECT_EQ(f32{m[12]}, 41.0f);
  EXPECT_EQ(f32{m[14]}, 3.0f);
  EXPECT_EQ(f32{m[15]}, 1.0f);
  // Without a tilt factor the players' lanes do not tilt it.
  RacerAt(0, 1, 10.0f, 4.0f);
  // A filled slot 0 switches from the default rotation to the sum of two turns, both by an angle
  // of 0 here.
  Scene::Update(scene_);
  EXPECT_EQ(f32{m[0]}, 2.0f);
  EXPECT_EQ(f32{m[1]}, 0.0f);
}

// Each row makes a single call on an empty scene. resultDelay is 0 there, so a decision is
// reported by the call that makes it.
TEST_F(SceneUpdateTest, OnePlayerOutcomes) {
  struct Case {
    const char* what;
    u32 one_state;    // player one's racer in slot 0
    u32 rival_state;  // a computer racer in slot 2
    u8 rival_racing;
    u32 result;
    u32 one_after;
    u32 rival_after;
  };
  // A racer that finishes keeps state 3 whether or not it decides the race; the state changes to 2
  // for those who lose by it and for player one when out.
  const Case cases[] = {
      {"running", 0, 0, 1, 0, 0, 0},
      {"player one out loses", 1, 0, 1, 2, 2, 0},
      {"a computer racer out changes nothing", 0, 1, 1, 0, 0, 1},
      {"player one finishing wins and every other racer is caught", 3, 0, 1, 1, 3, 2},
      {"a racing rival finishing first loses the race", 0, 3, 1, 2, 2, 3},
      {"a rival out of the leader search finishing does not", 0, 3, 0, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Also clears raceDecided and raceResult; otherwise the first decided row would settle all the
    // rows after it.
    std::memset(&S(), 0, sizeof(Scene));
    const u32 one = RacerAt(0, 1, 10.0f);
    const u32 rival = RacerAt(2, 6, 12.0f);
    Racer::At(one).runState = c.one_state;
    Racer::At(rival).runState = c.rival_state;
    Racer::At(rival).racing = c.rival_racing;
    EXPECT_EQ(Scene::UpdateRaceOutcome(scene_), c.result);
    EXPECT_EQ(RunState(one), c.one_after);
    EXPECT_EQ(RunState(rival), c.rival_after);
  }
}

TEST_F(SceneUpdateTest, TheLostRaceIsReportedResultDelayFramesLater) {
  const u32 one = RacerAt(0, 1, 10.0f);
  const u32 chaser = image_.Reserve(sizeof(Chaser));
  Chaser::At(chaser).soundState = static_cast<u32>(ChaseSoundState::Playing);
  Chaser::At(chaser).scene = scene_;
  Chaser::At(chaser).fadeTime = 3.0f;
  S().chaser = chaser;
  S().resultDelay = 4;
  Racer::At(one).runState = 1;
  u32 frames = 0;
  u32 result = 0;
  // The limit of 100 ends the loop even if no result ever comes.
  while (result == 0 && frames < 100) {
    result = Scene::UpdateRaceOutcome(scene_);
    ++frames;
  }
  EXPECT_EQ(result, 2u);
  // The deciding call counts as the first of the four frames.
  EXPECT_EQ(frames, 4u);
  // The sound is switched only in the call that reports, since the earlier ones return before they
  // reach the chaser.
  EXPECT_EQ(u32{Chaser::At(chaser).soundState}, static_cast<u32>(ChaseSoundState::Fading));
  EXPECT_EQ(f32{Chaser::At(chaser).fadeTime}, 0.0f);
}

TEST_F(SceneUpdateTest, AOnePlayerWinShowsAndScrollsTheMarker) {
  const u32 one = RacerAt(0, 1, kTrackLength);
  Racer::At(one).runState = 3;
  const u32 marker = AllocateMemory(sizeof(ModelObject));
  ModelObject::Construct(marker, 0);
  // Hidden first, so that the shown flag checked below can only come from the win.
  ModelObject::At(marker).flags = ModelObject::At(marker).flags & ~model_flag::kShown;
  S().markerModel = marker;
  S().resultDelay = 2;
  EXPECT_EQ(Scene::UpdateRaceOutcome(scene_), 0u);
  EXPECT_EQ(S().raceWon, 1);
  EXPECT_NE(ModelObject::At(marker).flags & model_flag::kShown, 0u);
  // Placed at 1030 and moved by one step in the deciding call: 1029.5.
  EXPECT_EQ(f32{S().markerX}, kTrackLength + 30.0f - 0.5f);
  EXPECT_EQ(f32{ModelObject::At(marker).position.x}, kTrackLength + 30.0f - 0.5f);
  // The track height goes into z, which is the up direction for the marker.
  EXPECT_EQ(f32{ModelObject::At(marker).position.z}, 2.0f);
  EXPECT_EQ(f32{S().finishCountdown}, kTrackLength + 30.0f - 0.5f);
  // decidedFrames reaches the delay of 2 here, and the marker has taken its second step to 1029.
  EXPECT_EQ(Scene::UpdateRaceOutcome(scene_), 1u);
  EXPECT_EQ(f32{S().markerX}, kTrackLength + 29.0f);

  // Without a marker the won race is still reported.
  std::memset(&S(), 0, sizeof(Scene));
  // The cleared scene has no markerModel, so only the frame count leads to the report.
  Racer::At(RacerAt(0, 1, kTrackLength)).runState = 3;
  S().resultDelay = 2;
  EXPECT_EQ(Scene::UpdateRaceOutcome(scene_), 0u);
  EXPECT_EQ(Scene::UpdateRaceOutcome(scene_), 1u);
}

// A finisher is credited, a player who is out credits the other one. For player one caught, the
// winner is slot 1 with pad 6, which is pairOneId, and pairValues[1] names side 0.
TEST_F(SceneUpdateTest, ATwoPlayerDecisionCreditsTheWinnersSide) {
  struct Case {
    const char* what;
    u32 slot;   // whose state changes
    u32 state;  // 1 caught and out, 3 finished
    u32 credited_side;
  };
  // Player one on pad 5 plays side 1, player two on pad 6 side 0.
  const Case cases[] = {
      {"player one finishes", 0, 3, 1},
      {"player two finishes", 1, 3, 0},
      {"player one is caught", 0, 1, 0},
      {"player two is caught", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(&S(), 0, sizeof(Scene));
    // Every row takes a new game state, so the wins of one row do not add to the next.
    GameStateObject& g = GameState();
    g.pairZeroId = 5;
    g.pairOneId = 6;
    g.pairValues[0] = 1;
    g.pairValues[1] = 0;
    S().twoPlayer = 1;
    const u32 one = RacerAt(0, 1, 10.0f);
    const u32 two = RacerAt(1, 2, 10.0f);
    Racer::At(one).padIndex = 5;
    Racer::At(two).padIndex = 6;
    Racer::At(c.slot == 0 ? one : two).runState = c.state;
    // The zeroed raceResult plays no part; the 1 comes from the decided flag.
    EXPECT_EQ(Scene::UpdateRaceOutcome(scene_), 1u);
    EXPECT_EQ(S().raceDecided, 1);
    EXPECT_EQ(u32{g.constructorWords[c.credited_side]}, 1u);
    EXPECT_EQ(u32{g.constructorWords[1 - c.credited_side]}, 0u);
    // The loser is caught (a finisher's rival) or stays caught.
    EXPECT_EQ(RunState(c.state == 3 ? (c.slot == 0 ? two : one) : (c.slot == 0 ? one : two)), 2u);
  }
  // A pad neither player holds still decides the race, crediting nobody.
  std::memset(&S(), 0, sizeof(Scene));
  GameStateObject& g = GameState();
  g.pairZeroId = 5;
  g.pairOneId = 6;
  S().twoPlayer = 1;
  // -1 is what an empty winner slot turns into, and 9 matches neither of the two ids.
  Scene::RecordTwoPlayerWin(scene_, -1);
  Scene::RecordTwoPlayerWin(scene_, 9);
  EXPECT_EQ(S().raceDecided, 1);
  EXPECT_EQ(u32{g.constructorWords[0]}, 0u);
  EXPECT_EQ(u32{g.constructorWords[1]}, 0u);
}

TEST_F(SceneUpdateTest, RetiredComputerRacersLeaveTheirSlotsAfterTheOutcome) {
  const u32 one = RacerAt(0, 1, 10.0f);
  const u32 rival = RacerAt(4, 6, 10.0f);
  const u32 kept = RacerAt(5, 6, 10.0f);
  Racer::At(one).inPlay = 0;
  Racer::At(rival).inPlay = 0;
  // Both retired racers have state 0, so the outcome passes over them and only the release acts.
  Scene::Update(scene_);
  EXPECT_EQ(u32{S().slots[0]}, one) << "a human racer keeps its slot";
  EXPECT_EQ(u32{S().slots[4]}, 0u);
  EXPECT_EQ(u32{S().slots[5]}, kept);
  // The record can still be read after its slot is emptied, and it shows that the sounds were
  // silenced on the way out.
  EXPECT_EQ(Racer::At(rival).muted, 1);
}

TEST_F(SceneUpdateTest, MissingPartsAreSkipped) {
  // No camera, chaser, marker, owner or game state; an empty slot 0.
  const u32 rival = RacerAt(3, 6, 10.0f);
  S().sectionIndex = 7;
  EXPECT_EQ(Scene::Update(scene_), 0u);
  EXPECT_EQ(s32{S().sectionIndex}, 7) << "without a camera the index keeps its value";
  // With slot 0 empty there is nothing to measure against, so the level is full.
  EXPECT_EQ(f32{Racer::At(rival).distanceLevel}, 1.0f);
  // A rival reaching the goal with no slot-0 racer still loses the race.
  Racer::At(rival).runState = 3;
  Racer::At(rival).racing = 1;
  // The loss is reported at once because resultDelay is 0; marking the missing slot 0 racer as
  // caught does nothing.
  EXPECT_EQ(Scene::Update(scene_), 2u);
}

}  // namespace
