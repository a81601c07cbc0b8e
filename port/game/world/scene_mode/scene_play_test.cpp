/*
 * Checks the start of play, the lead cue and the clearing of the running byte against a fixture's
 * scene, mode and cast. The fixture records clip plays as events, and the tests compare their
 * order and arguments, then read the flags left in the records. Handles are set to 0 one after the
 * other to show which writes depend on the scene and which on the cast.
 */
#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/game/world/scene_mode/scene_mode_test_support.h"

namespace {

namespace sm = scene_mode;
using scene_mode_test::Describe;
using scene_mode_test::Event;

class ScenePlayTest : public scene_mode_test::SceneModeTest {};

TEST_F(ScenePlayTest, PlayBytesAreTheScenesIntroAndReadyBytes) {
  Scene& s = SceneRecord();
  // Holds references, not values, so the loop can compare addresses: two names pass only if they
  // refer to the same byte.
  struct Row {
    const char* what;
    u8& mode_name;
    u8& scene_field;
  };
  for (const Row& r : {Row{"play running", sm::ScenePlayRunning(scene_), s.bytes71F0[0]},
                       Row{"ready", sm::SceneReady(scene_), s.bytes71F0[1]},
                       Row{"per frame", sm::ScenePerFrame(scene_), s.bytes71F0[2]},
                       Row{"camera choice", sm::SceneCameraChoice(scene_), s.introRunning},
                       Row{"the byte after it", sm::SceneCameraChoiceNext(scene_), s.introStarted}}) {
    EXPECT_EQ(&r.mode_name, &r.scene_field) << r.what;
  }
  // The start of play begins the intro as the scene's own operation does.
  SceneGameMode::StartPlay(mode_);
  const u8 running = s.introRunning;
  const u8 started = s.introStarted;
  // Both bytes get the opposite of what StartPlay left (1 and 0), so the comparison passes only if
  // BeginIntro writes them itself.
  s.introRunning = 0;
  s.introStarted = 1;
  Scene::BeginIntro(scene_);
  EXPECT_EQ(s.introRunning, running);
  EXPECT_EQ(s.introStarted, started);
}

TEST_F(ScenePlayTest, StartPlayLoopsSlot5AndFreezesTheOthersBeforeTheIntro) {
  FillCast();
  // A frame other than 0 makes the reset to 0 visible below.
  Mode().introFrame = 77;
  SceneGameMode::StartPlay(mode_);
  EXPECT_EQ(sm::ScenePlayRunning(scene_), 1);
  EXPECT_EQ(sm::SceneCameraChoice(scene_), 1);
  EXPECT_EQ(sm::SceneCameraChoiceNext(scene_), 0);
  const std::vector<Event> plays = Plays();
  // One looped play for slot 5 plus 24 posed slots makes 25; the count is asserted first because
  // the lines below index up to plays[24].
  ASSERT_EQ(plays.size(), 25u) << "slot 6 gets nothing";
  EXPECT_EQ(Describe(plays[0]), Describe({Event::kPlay, 5, sm::kBaseClipId, 1.0f, 0.0f, sm::kLoopForever, 0.0f}));
  const std::vector<u32> order = {1, 13, 14, 0, 2, 25, 3, 15, 16, 17, 18, 19, 20, 21, 22, 23, 4, 7, 8, 9, 10, 11, 12, 24};
  // Offset by one because plays[0] is the loop on slot 5: order[0], slot 1, is checked against
  // plays[1].
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(plays[i + 1].slot, order[i]) << i;
    EXPECT_EQ(plays[i + 1].clip, sm::PoseClipId()) << i;
  }
  EXPECT_EQ(u32{Mode().introFrame}, 0u);
  EXPECT_EQ(u32{Mode().introFrames}, 600u);
  EXPECT_EQ(Mode().introActive, 1);
  EXPECT_EQ(f32{Mode().introStart[1]}, sm::kIntroStartY);
  EXPECT_EQ(f32{Mode().introCurrent[1]}, sm::kIntroStartY);
  EXPECT_EQ(f32{Mode().introEnd[1]}, sm::kPoolFloatA);
  EXPECT_EQ(Cast().introPending, 1);
}

TEST_F(ScenePlayTest, WithoutACastStartPlaySetsOnlyTheSceneBytes) {
  Mode().actors = 0;
  // Cleared beforehand, so a 0 after StartPlay means that the intro was not begun.
  Mode().introActive = 0;
  SceneGameMode::StartPlay(mode_);
  EXPECT_EQ(sm::ScenePlayRunning(scene_), 1);
  EXPECT_EQ(Mode().introActive, 0) << "the intro comes with the cast";
  SceneGameMode::ClearPlayFlag(mode_);
  EXPECT_EQ(sm::ScenePlayRunning(scene_), 0);
  // The cast handle is still 0 from the start of the test, so from here on the mode has neither
  // scene nor cast.
  Mode().scene = 0;
  SceneGameMode::StartPlay(mode_);  // no scene, no cast: nothing to touch
  SceneGameMode::ClearPlayFlag(mode_);
  SceneGameMode::ResetIntro(mode_);
  EXPECT_EQ(Mode().introActive, 1) << "the intro's own fields are set without a cast";
}

TEST_F(ScenePlayTest, CueLeadPlaysTheLeadClipOnceAndAsksForThePose) {
  // Fills slot 0, the slot in which the lead clip is expected; the second half of the test runs
  // with it empty.
  AddModel(0);
  // A value to be overwritten: ResetCameraParams must bring it back to kPoolFloatA.
  Mode().introCameraPulse = 3.0f;
  SceneGameMode::CueLead(mode_);
  EXPECT_EQ(Cast().resetPending, 1);
  EXPECT_EQ(f32{Mode().introCameraPulse}, sm::kPoolFloatA) << "the camera's pulse is reset first";
  const u32 clip = HashNameLookup2(sm::LeadClipName(), 3, sm::kClipNameSeed);
  ASSERT_EQ(Plays().size(), 1u);
  // Slot 0, speed 1 and loop count 0: the clip plays once, unlike the endless loop that StartPlay
  // gives slot 5.
  EXPECT_EQ(Describe(Plays()[0]), Describe({Event::kPlay, 0, clip, 1.0f, 0.0f, 0, 0.0f}));

  Reset();
  SceneGameMode::CueLead(mode_);
  EXPECT_EQ(Cast().resetPending, 1) << "an empty slot 0 still asks for the pose";
  EXPECT_TRUE(Plays().empty());
}

}  // namespace
