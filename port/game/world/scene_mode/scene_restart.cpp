// The mode's new attempt, the play camera's up vector, the resets of the
// scene's slot racers, and the fixed clip played on a playfield model slot.

#include "port/game/render/components/model_slot.h"
#include "port/game/render/instance/camera.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;
namespace sm = scene_mode;

namespace {

GuestGlobal<be<u32>> g_scene_option_word("SceneOptionWord");

// UpdateCameraUp reaches the play camera through GameCamera while Restart treats the same block as
// a SceneCamera, so both layouts must keep the up vector at one offset.
static_assert(SceneCamera::kUpOffset == offsetof(GameCamera, up));

// The registry's instance under the identifier, sent the operation.
void Command(u32 identifier, u32 operation) {
  // An identifier the registry can't resolve gives 0 and the operation is dropped, so callers hand
  // over identifiers unchecked.
  if (const u32 object = ObjectRegistry::FindTypedCached(identifier); object != 0) {
    GuestVirtualCall<void>(object, operation);
  }
}

}  // namespace

be<u32>& scene_mode::SceneOptionWord() { return g_scene_option_word.get(); }

void SceneGameMode::UpdateCameraUp(u32 mode) {
  const SceneGameMode& m = At(mode);
  // The stage's scene and play camera are both needed; without either there
  // is nothing to aim.
  if (m.scene == 0u || m.playCamera == 0u) {
    return;
  }
  // Writes the first three lanes of the up vector; a view mode without an axis of its own, such as
  // 3, leaves the old vector in place.
  ComputeCameraAxis(Scene::At(m.scene).viewMode, GameCamera::At(m.playCamera).up);
}

void SceneGameMode::Restart(u32 mode) {
  SceneGameMode& m = At(mode);
  // The steps whose object is missing are skipped.
  if (m.scene != 0u) {
    Scene::Restart(m.scene);
    Scene& s = Scene::At(m.scene);
    s.frameCounter = 0;
    // The product is cut to its low 32 bits: an option word of 90 gives 90 x 60 = 5400 frames,
    // while 0xFFFFFFFF wraps to 0xFFFFFFC4.
    const u32 frames = ScaledFrames(sm::SceneOptionWord(), sm::kRestartTimerScale);
    s.countdown = frames;
    s.countdownCopy = frames;
    Scene::ResetSlots(m.scene, 1);
    Scene::ClearChainFlags(m.scene);
  }
  if (m.playCamera != 0u) {
    SceneCamera::ResetToStart(m.playCamera);
    // Written after the reset, so the mode's own two settings stand whatever the reset leaves in
    // these fields.
    SceneCamera::Distance(m.playCamera) = f32{m.playCameraSettingA};
    SceneCamera::EyeOffsetX(m.playCamera) = f32{m.playCameraSettingB};
  }
  // Outside both branches because each call does its own checks; the second works on the intro
  // camera and the cast, which don't depend on a scene.
  UpdateCameraUp(mode);
  ResetCameraParams(mode);
}

void SceneGameMode::ForwardRestart(u32 mode) { Restart(mode); }
GUEST_FUNCTION(a::kSceneGameModeForwardRestart, SceneGameMode::ForwardRestart);

void SceneGameMode::ResetSlotObjects(u32 mode) {
  const SceneGameMode& m = At(mode);
  if (m.scene == 0u) {
    return;
  }
  for (const be<u32>& slot : Scene::At(m.scene).slots) {
    const u32 racer = slot;
    if (racer == 0) {
      continue;
    }
    SceneSlotObject::RailSoundState(racer) = 1;
    // Guards just the rail sounds; the state, the latch and the pulse are reset without a registry
    // too.
    if (ObjectRegistry::Instance() != 0) {
      // Sound 0 gets the command twice, once before sound 1 and again before sound 2.
      for (u32 i : {0u, 1u, 0u, 2u}) {
        Command(SceneSlotObject::RailSound(racer, i), sm::kSoundCommandA);
      }
    }
    SceneSlotObject::PrevOnRail(racer) = 0;
    // The pulse belongs to the mode that owns the racer's scene, which is looked up here instead
    // of taken from the argument. Racers sharing an owner just write the same zeros again.
    const u32 scene = SceneObject::At(racer).scene;
    const u32 owner = scene != 0 ? u32{Scene::At(scene).owner} : 0u;
    if (owner != 0 && At(owner).introCamera != 0u) {
      SceneGameMode& o = At(owner);
      o.pulseParamA = sm::kZero;
      o.pulseParamB = sm::kZero;
      o.introCameraPulseDecay = sm::kZero;
      o.introCameraPulse = sm::kZero;
      GameCamera& camera = GameCamera::At(o.introCamera);
      camera.viewFloats[0] = sm::kZero;
      // Read back from the mode, so the clears above must come first or the camera would get the
      // old pulse values.
      camera.viewFloats[1] = f32{o.pulseParamA};
      camera.viewFloats[2] = f32{o.pulseParamB};
    }
    for (u32 k = 0; k < kRacerSoundSlots; ++k) {
      Command(SceneSlotObject::SoundSlotInstance(racer, k), sm::kSoundCommandB);
    }
  }
}
GUEST_FUNCTION(a::kSceneGameModeResetSlotObjects, SceneGameMode::ResetSlotObjects);

void SceneGameMode::SignalSlotObjects(u32 mode) {
  const SceneGameMode& m = At(mode);
  if (m.scene == 0u) {
    return;
  }
  for (const be<u32>& slot : Scene::At(m.scene).slots) {
    if (slot == 0u) {
      continue;
    }
    for (u32 k = 0; k < kRacerSoundSlots; ++k) {
      Command(SceneSlotObject::SoundSlotInstance(slot, k), sm::kSoundCommandC);
    }
  }
}
GUEST_FUNCTION(a::kSceneGameModeSignalSlotObjects, SceneGameMode::SignalSlotObjects);

void ClipSlotRecord::PlayFixedClip(u32 record) {
  ModelSlot& slot = ModelSlot::At(record);
  const u32 model = slot.model;
  if (model == 0) {
    return;
  }
  if (const u32 controller = ModelObject::At(model).component; controller != 0) {
    GuestVirtualCall<u32>(controller, instance_group_slot::kPlay, kFixedClipId, sm::kOne, sm::kZero, sm::kPlayOnce,
                          sm::kZero);
  }
  // Reached without a controller as well: a model that can't play still counts as started, and an
  // empty slot has already returned.
  slot.flagA = 1;
}
