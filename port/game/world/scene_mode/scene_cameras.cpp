/*
 * Starts and clears the pulse of the scene mode's intro camera, and holds two helpers for blending
 * values and choosing an axis. The pulse is kept in the mode, where the step's camera work lowers
 * it, and copied to the camera's first view float. Starting and clearing do nothing without an
 * intro camera.
 */
#include <cmath>

#include "port/game/render/instance/camera.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/generated/default/port_addresses.h"

namespace sm = scene_mode;

// Only the low byte of force counts, so 0x100 is not forced. p3 is what a step takes off the
// pulse; it stays in the mode and is not copied to the camera.
void SceneGameMode::SetCameraParams(u32 mode, f32 p0, f32 p1, f32 p2, f32 p3, u32 force) {
  SceneGameMode& m = At(mode);
  if (m.introCamera == 0u) {
    return;
  }
  // A pulse still decaying is not restarted unless forced; a NaN pulse is
  // not at rest.
  if (!(f32{m.introCameraPulse} == sm::kZero) && (force & 0xFF) == 0) {
    return;
  }
  m.introCameraPulse = p0;
  m.pulseParamA = p1;
  m.pulseParamB = p2;
  m.introCameraPulseDecay = p3;
  GameCamera& camera = GameCamera::At(m.introCamera);
  camera.viewFloats[0] = p0;
  camera.viewFloats[1] = p1;
  camera.viewFloats[2] = p2;
}
GUEST_FUNCTION(orv::addr::kSceneGameModeSetCameraParams, SceneGameMode::SetCameraParams);

void SceneGameMode::ResetCameraParams(u32 mode) {
  SceneGameMode& m = At(mode);
  if (m.introCamera == 0u) {
    return;
  }
  m.introCameraPulse = sm::kZero;
  m.pulseParamA = sm::kZero;
  m.pulseParamB = sm::kZero;
  GameCamera& camera = GameCamera::At(m.introCamera);
  camera.viewFloats[0] = sm::kZero;
  if (camera.panHold == 0) {
    const f32 t = m.steerSmoothing;
    // The pan eases toward zero and keeps the share t of its old value: with t = 0.25 a pan of 2
    // becomes 0.5.
    const f32 rest = (sm::kOne - t) * sm::kZero;
    camera.panX = std::fmaf(t, camera.panX, rest);
    camera.panY = std::fmaf(t, camera.panY, rest);
  }
  GuestVirtualCall<void>(m.introCamera, GameCamera::kUpdateSlot, s32{-1});
  if (m.actors != 0u) {
    ActorSet::At(m.actors).leadFlag = 0;
  }
}

// At t = 0 the cosine is 1 and the weight of b is 0, which gives a. Both inputs are read before
// the write, so out may be either of them.
void CosineBlend(be<f32>* out, const be<f32>* a, const be<f32>* b, f32 t) {
  const f32 cosine = static_cast<f32>(std::cos(static_cast<double>(sm::kCosineScale * t)));
  const f32 w = (sm::kOne - cosine) * f32{sm::CosineHalf()};
  *out = std::fmaf(sm::kOne - w, *a, w * f32{*b});
}

void SceneGameMode::ComputeCameraAxis(u32 view_mode, be<f32>* axis) {
  switch (view_mode) {
    case 0:
      axis[0] = sm::kZero;
      axis[1] = sm::kOne;
      axis[2] = sm::kZero;
      return;
    case 1: {
      const f32 v[3] = {sm::kOne, sm::kOne, sm::kZero};
      // The squares add up to s = 2, so the axis is about (0.707, 0.707, 0) if s reaches the
      // threshold, and zero otherwise.
      const f32 s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      const f32 r = 1.0f / std::sqrt(s);
      // One refinement step of the reciprocal square root.
      const f32 refined = r * (1.5f - 0.5f * s * r * r);
      const bool long_enough = s >= sm::kAxisThreshold;
      for (u32 i = 0; i < 3; ++i) {
        axis[i] = long_enough ? v[i] * refined : 0.0f;
      }
      return;
    }
    case 2:
      axis[0] = sm::kOne;
      axis[1] = sm::kZero;
      axis[2] = sm::kZero;
      return;
    default:
      return;  // any other mode keeps the axis
  }
}
