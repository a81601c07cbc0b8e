// A rival entry trigger's firing: a computer racer of the trigger's vehicle
// kind, taken from the pool, reset, placed relative to the trigger and put
// into the first free slot; a voice cue, and the first entry of each kind
// marked in the option block and on the racer.

#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/random/random.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/race/track_trigger.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_log.h"
#include "port/game/world/scene_mode/scene_game_mode.h"

namespace {

// The camera's follow mode; the option block is only touched in it.
constexpr u32 kCameraFollowMode = 0;

bool ValidIndex(s32 value) { return value >= 0 && static_cast<u32>(value) < kSceneRacerKinds; }

u32 ChooseCue(u32 kind, u32 draw) {
  const bool even = (draw & 1) == 0;
  if (kind == 0) {
    return even ? kRivalCueKind0Even : kRivalCueKind0Odd;
  }
  if (even && RivalCueLatch() == 0) {
    RivalCueLatch() = 1;
    return kRivalCueFirst;
  }
  return kRivalCueCommon;
}

}  // namespace

void TrackTrigger::FireRivalEntry(u32 object) {
  TrackTrigger& t = At(object);
  t.fired = 1;
  const u32 scene = t.base.scene;
  const s32 slot = Scene::FindFreeSlot(scene);
  if (slot < 0) {
    return;
  }
  const s32 kind_value = TruncateToS32(f32{t.params[0]});
  const s32 row_value = TruncateToS32(f32{t.params[1]});
  // There are four vehicle kinds and four tuning rows per kind; a record
  // naming another (or NaN) spends the trigger without effect.
  if (!ValidIndex(kind_value) || !ValidIndex(row_value)) {
    TOL_LOG_WARN(SceneLogCategory(), "rival entry {:08X}: vehicle kind {} row {} outside 0 to 3, ignored",
                 u32{t.base.identifier}, f32{t.params[0]}, f32{t.params[1]});
    return;
  }
  const u32 kind = static_cast<u32>(kind_value);
  const u32 racer = Scene::FindUnassignedVariant(scene, kind);
  if (racer == 0) {
    return;
  }
  const u32 tuning = RacerTuningRecord(kind, static_cast<u32>(row_value));
  Racer& r = Racer::At(racer);
  if (kind == 0) {
    r.racing = 1;
  }
  GuestVirtualCall<void>(racer, racer_slot::kReset);
  r.playerNumber = 0;
  const f32 x = t.triggerX;
  r.motionSwitchX = f32{t.params[2]} < SceneZero() ? f32{TheRacerConstants().motionSwitchNone} : x + f32{t.params[2]};
  r.base.drawn = 1;
  r.inPlay = 1;
  {
    GuestStackFrame frame(8);
    Store<f32>(frame.address(), x + f32{t.params[3]});
    Store<f32>(frame.address() + 4, f32{t.params[4]});
    const u32 n = static_cast<u32>(slot);
    GuestVirtualCall<void>(racer, racer_slot::kPlace, frame.address(), n, n, tuning, kRivalColour);
  }
  SceneObject::SetVisible(racer, 1);
  Scene::SetSlot(scene, static_cast<u32>(slot), racer);

  if (GameClock::HasElapsed(1) != 0) {
    PlayStateHandle(ChooseCue(kind, RandomNext()));
  }

  // Without a camera there is no follow mode to record the entry in.
  const u32 camera = Scene::At(scene).camera;
  if (camera != 0 && SceneCamera::At(camera).mode == kCameraFollowMode) {
    // The block's first word is its guard: made odd on first use.
    Options& options = GetOptionBlock();
    if (Options::IsMarkBitClear(options.address(), kind) != 0) {
      Options::SetMarkBit(options.address(), kind);
      r.spawnMark = 1;
    }
  }
}
