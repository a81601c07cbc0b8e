/*
 * Drives the intro move step by step on the shared mode fixture and compares the path with values
 * computed in the test. Most comparisons are exact, so the expected values must follow the same
 * single-precision grouping as the move. Tests that need one point of the move set introFrame
 * directly instead of stepping there; the edge cases cover a mode without cast or camera, a zero
 * frame count and a move that is not active.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/system/call_log.h"
#include "port/game/render/instance/camera.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/game/world/scene_mode/scene_mode_test_support.h"

namespace {

namespace sm = scene_mode;

class SceneIntroTest : public scene_mode_test::SceneModeTest {
 protected:
  GameCamera& Camera() { return GameCamera::At(camera_); }
  // The weight of a progress, grouped as the move computes it: the
  // product and the cosine in single precision, the difference rounded.
  static f32 Weight(f32 p) {
    const f32 angle = sm::kCosineScale * p;
    const f32 cosine = static_cast<f32>(std::cos(static_cast<double>(angle)));
    return 0.5f * static_cast<f32>(1.0f - cosine);
  }
};

TEST_F(SceneIntroTest, StartSetsUpTheMoveAndMarksTheCast) {
  // The fourth lanes get distinct values to show that starting leaves them alone; the flag and the
  // frame are made stale to show that it resets them.
  Mode().introCurrent[3] = 7.0f;
  Mode().introEnd[3] = 8.0f;
  Mode().introPassedThreshold = 1;
  Mode().introFrame = 33;
  SceneGameMode::StartIntro(mode_);
  EXPECT_EQ(Mode().introActive, 1);
  EXPECT_EQ(Mode().introPassedThreshold, 0);
  EXPECT_EQ(Mode().introFrame, 0u);
  EXPECT_EQ(Mode().introFrames, 600u);
  EXPECT_EQ(Mode().introFramesInitial, 600u);
  EXPECT_EQ(Cast().introPending, 1);
  const f32 end[4] = {0.0f, sm::kIntroStartY, 0.0f, 8.0f};
  const f32 current[4] = {0.0f, 0.0f, 0.0f, 7.0f};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Mode().introEnd[i], end[i]) << "lane " << i << " (the fourth keeps its value)";
    EXPECT_EQ(Mode().introCurrent[i], current[i]) << "lane " << i;
  }
  Mode().actors = 0;
  SceneGameMode::StartIntro(mode_);
  EXPECT_EQ(Mode().introActive, 1) << "without a cast the move still starts";
}

TEST_F(SceneIntroTest, TheMoveEasesOntoItsEndIn601Steps) {
  SceneGameMode::StartIntro(mode_);
  f32 expected_y = 0.0f;
  u32 steps = 0;
  u32 threshold_frame = 0;
  // The limit of 1000 ends the loop if the move never finishes, and the step count below then
  // fails.
  while (Mode().introActive == 1 && steps < 1000) {
    // Read before the step, which uses this frame and then increments it.
    const u32 frame = Mode().introFrame;
    f32 p = static_cast<f32>(frame) / 600.0f;
    p = p > 1.0f ? 1.0f : p;
    const f32 w = Weight(p);
    // The previous expected value feeds the next one, as in the move itself, so a difference in
    // one step would carry into the later ones.
    expected_y = std::fmaf(1.0f - w, expected_y, w * sm::kIntroStartY);
    SceneGameMode::StepIntro(mode_);
    ++steps;
    ASSERT_EQ(Mode().introCurrent[1], expected_y) << "step " << steps;
    const double reference = (1.0 - std::cos(3.14159265358979 * frame / 600.0)) / 2.0;
    EXPECT_NEAR(w, reference, 1e-6) << "the weight is (1 - cos(pi p)) / 2 at frame " << frame;
    EXPECT_EQ(Mode().introCurrent[0], 0.0f);
    if (threshold_frame == 0 && Mode().introPassedThreshold != 0) {
      threshold_frame = frame;
    }
  }
  EXPECT_EQ(steps, 601u) << "the step that sees frame 600 ends the move";
  EXPECT_EQ(Mode().introFrame, 601u);
  EXPECT_EQ(Mode().introCurrent[1], sm::kIntroStartY) << "the last weight is 1";
  u32 first_above = 0;
  // Finds the first frame by the same float division as the step, so rounding near the threshold
  // cannot make the two disagree.
  while (!(static_cast<f32>(first_above) / 600.0f > sm::kIntroThreshold)) {
    ++first_above;
  }
  EXPECT_EQ(threshold_frame, first_above) << "the flag is set once the progress is strictly above the threshold";

  SceneGameMode::StepIntro(mode_);
  EXPECT_EQ(Mode().introFrame, 601u) << "an ended move changes nothing";
}

TEST_F(SceneIntroTest, EachStepPutsThePathIntoTheCamera) {
  SceneGameMode::StartIntro(mode_);
  Mode().introCurrent[3] = 0.25f;
  // Frame 300 of 600 is progress 0.5, a weight of about one half. The path is still at 0, so this
  // single step leaves exactly weight x end.
  Mode().introFrame = 300;
  SceneGameMode::StepIntro(mode_);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Camera().base.viewVectorB[i], Mode().introCurrent[i]) << "lane " << i;
    EXPECT_EQ(Camera().previousTarget[i], Mode().introCurrent[i]) << "the camera updated after the move, lane " << i;
  }
  EXPECT_EQ(Camera().base.viewVectorB[1], Weight(0.5f) * sm::kIntroStartY);
}

TEST_F(SceneIntroTest, WithoutAnIntroCameraThePathStillMoves) {
  Mode().introCamera = 0;
  SceneGameMode::StartIntro(mode_);
  Mode().introFrame = 300;
  SceneGameMode::StepIntro(mode_);
  EXPECT_EQ(Mode().introCurrent[1], Weight(0.5f) * sm::kIntroStartY);
  EXPECT_EQ(Mode().introFrame, 301u);
}

TEST_F(SceneIntroTest, ProgressThatIsNotANumberHoldsThePath) {
  SceneGameMode::StartIntro(mode_);
  // The first step divides 0 by 0 and still advances the frame, so the second divides 1 by 0. That
  // infinite progress is cut to 1 and ends the move at its end point.
  Mode().introFrames = 0;  // 0 / 0
  SceneGameMode::StepIntro(mode_);
  EXPECT_EQ(Mode().introCurrent[1], 0.0f) << "the progress counts as 0";
  EXPECT_EQ(Mode().introActive, 1);
  EXPECT_EQ(Mode().introPassedThreshold, 0);
  SceneGameMode::StepIntro(mode_);  // 1 / 0 is past the end
  EXPECT_EQ(Mode().introActive, 0);
  EXPECT_EQ(Mode().introCurrent[1], sm::kIntroStartY);
}

TEST_F(SceneIntroTest, AnInactiveMoveChangesNothing) {
  Mode().introFrame = 12;
  Mode().introFrames = 600;
  // A non-zero end makes a wrongly taken step visible: at frame 12 the path would leave 0.
  Mode().introEnd[1] = 3.0f;
  SceneGameMode::StepIntro(mode_);
  EXPECT_EQ(Mode().introFrame, 12u);
  EXPECT_EQ(Mode().introCurrent[1], 0.0f);
}

}  // namespace
