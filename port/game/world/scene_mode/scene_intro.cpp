/*
 * Moves the intro camera's path toward its end point over a fixed number of frames. StartIntro
 * resets the counters and the path and arms the move; each StepIntro then turns the frame count
 * into a cosine weight, blends the path, passes it to the camera if there is one, and disarms the
 * move at full progress.
 */
#include <cmath>

#include "port/game/render/instance/camera.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/generated/default/port_addresses.h"

namespace sm = scene_mode;

void SceneGameMode::StartIntro(u32 mode) {
  SceneGameMode& m = At(mode);
  m.introFrame = 0;
  m.introFrames = sm::kIntroFrames;
  m.introFramesInitial = sm::kIntroFrames;
  m.introPassedThreshold = 0;
  m.introActive = 1;
  const f32 start[3] = {sm::kZero, sm::kZero, sm::kZero};
  const f32 end[3] = {sm::kZero, sm::kIntroStartY, sm::kZero};
  // The fourth lanes keep what they hold.
  for (u32 i = 0; i < 3; ++i) {
    m.introStart[i] = start[i];
    m.introEnd[i] = end[i];
    m.introCurrent[i] = start[i];
  }
  if (m.actors != 0u) {
    ActorSet::At(m.actors).introPending = 1;
  }
}
GUEST_FUNCTION(orv::addr::kSceneGameModeStartIntro, SceneGameMode::StartIntro);

void SceneGameMode::StepIntro(u32 mode) {
  SceneGameMode& m = At(mode);
  if (m.introActive != 1) {
    return;
  }
  f32 p = static_cast<f32>(u32{m.introFrame}) / static_cast<f32>(u32{m.introFrames});
  if (p > sm::kOne) {
    p = sm::kOne;
  }
  // Written so that a failed comparison selects 0: 0 / 0 gives 0, while 1 / 0 is infinite and was
  // already cut to 1 above.
  p = p > sm::kZero ? p : sm::kZero;  // a NaN gives the start
  if (sm::kIntroThreshold < p) {
    m.introPassedThreshold = 1;
  }
  const f32 angle = sm::kCosineScale * p;
  const f32 cosine = static_cast<f32>(std::cos(static_cast<double>(angle)));
  const f32 w = sm::CosineHalf() * static_cast<f32>(sm::kOne - cosine);
  const f32 keep = sm::kOne - w;
  for (u32 i = 0; i < 3; ++i) {
    const f32 toward = w * f32{m.introEnd[i]};
    // Blends from the current point, not from introStart, so the weights compound from step to
    // step. At weight 1 nothing of the old value remains and the end is reached exactly.
    m.introCurrent[i] = std::fmaf(keep, m.introCurrent[i], toward);
  }
  m.introFrame = m.introFrame + 1;
  // A stage without an intro camera moves the path alone.
  if (const u32 camera = m.introCamera; camera != 0) {
    for (u32 i = 0; i < 4; ++i) {
      GameCamera::At(camera).base.viewVectorB[i] = m.introCurrent[i];
    }
    GuestVirtualCall<void>(camera, GameCamera::kUpdateSlot, s32{-1});
  }
  // Tests the progress taken before the increment.
  if (p == sm::kOne) {
    m.introActive = 0;
  }
}
GUEST_FUNCTION(orv::addr::kSceneGameModeStepIntro, SceneGameMode::StepIntro);
