// The scene's race state: a new attempt, the time limit, the leader, the
// lanes' start offsets and the second model list's playback rate.

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/maths/ppc_arith.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

// FrameRate x seconds in double precision, truncated through 64 bits; the
// low word is kept.
s32 FramesFor(f32 seconds) {
  const f64 frames = static_cast<f64>(u32{TickRate()}) * static_cast<f64>(seconds);
  return static_cast<s32>(static_cast<u32>(static_cast<u64>(TruncateToS64(frames))));
}

be<f32>* Floats(u32 address) { return Translate<be<f32>>(address); }

}  // namespace

void Scene::Restart(u32 scene) {
  Scene& s = At(scene);
  for (const be<u32>& slot : s.slots) {
    if (slot != 0u) {
      GuestVirtualCall<void>(slot, racer_slot::kReset);
    }
  }
  if (s.chaser != 0u) {
    Chaser::Reset(s.chaser);
  }
  if (s.camera != 0u) {
    SceneCamera::ResetToStart(s.camera);
  }
  s.decidedFrames = 0;
  // A new attempt starts undecided: a kept decision would report the old
  // result again once the delay has run, and a kept result at once.
  s.raceDecided = 0;
  s.finishCountdown = SceneZero();
  s.raceWon = 0;
  s.raceResult = 0;
  const s32 delay = FramesFor(SceneResultDelay());
  s.resultDelay = delay;
  s.resultDelayCopy = delay;
  if (s.owner != 0u) {
    const u32 holder = Load<u32>(s.owner + scene_owner::kHolder);
    if (holder != 0) {
      const f32 c0 = SceneZero();
      be<f32>* f = Floats(s.owner + scene_owner::kPulseFloats);
      for (u32 i = 0; i < 4; ++i) {
        f[i] = c0;
      }
      be<f32>* h = Floats(holder + scene_owner::kHolderPulseFloats);
      h[0] = c0;
      h[1] = f32{f[1]};
      h[2] = f32{f[2]};
    }
  }
  for (u32 object = s.objectChain.head; object != 0; object = SceneObject::At(object).next) {
    SceneObject::At(object).drawn = 1;
  }
  RemoveHeldObjects(scene);
}

void Scene::SetCountdown(u32 scene, u32 seconds) {
  Scene& s = At(scene);
  s.frameCounter = 0;
  const u32 frames = static_cast<u32>(FramesFor(static_cast<f32>(seconds)));
  s.countdown = frames;
  s.countdownCopy = frames;
}
GUEST_FUNCTION(orv::addr::kSceneSetCountdown, Scene::SetCountdown);

u32 Scene::FindLeader(u32 scene) {
  u32 best = 0;
  f32 best_x = SceneZero();
  for (const be<u32>& slot : At(scene).slots) {
    const u32 racer = slot;
    if (racer == 0 || SceneSlotObject::Racing(racer) == 0) {
      continue;
    }
    const f32 x = SceneSlotObject::X(racer);
    if (x > best_x) {
      best = racer;
      best_x = x;
    }
  }
  return best;
}

void GetStartOffset(u32 out, u32 lane) {
  const StartOffsetTable& t = SceneStartOffsets();
  // Rival entries pass slot numbers 8 and 9; they start in the last lane.
  const u32 row = lane > 7 ? 7u : lane;
  Store<f32>(out, t.x);
  Store<f32>(out + 4, t.y[row]);
}

void Scene::SetAuxModelValue(u32 scene, f32 value) {
  const Scene& s = At(scene);
  const f32 rate = s.altMode != 0 ? value * f32{s.altModeParams[0]} : value;
  for (u32 model = s.auxModelList.models; model != 0; model = ModelObject::At(model).next) {
    const u32 component = ModelObject::At(model).component;
    if (component != 0 && GuestVirtualCall<u32>(component, instance_group_slot::kTypeHash) == kInstanceGroupTypeHash) {
      InstanceGroup::SetRate(component, rate);
    }
  }
}
