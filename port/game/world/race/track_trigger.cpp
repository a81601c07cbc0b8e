/*
 * Watches the racers' x positions and, when the first human racer crosses a trigger's mark from
 * below, fires a rival entry or starts a ramp that changes the camera's distance, up vector or eye
 * offset over a number of frames. TrackTrigger::Update does the per-frame work: it reads the
 * positions, advances a running ramp, writes the camera or tests for a crossing, and finally keeps
 * the positions for the next frame's test. Starting a ramp sets the fired byte, which bars the
 * trigger from firing again. The class table built here is how the scene reaches these methods
 * through virtual calls.
 */
#include "port/game/world/race/track_trigger.h"

#include <array>
#include <cmath>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/random/random.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// Fills the table with the function that does nothing, then replaces the entries a trigger
// answers. The slot constants are byte offsets, hence the division by 4.
std::array<GuestClassEntry, scene_slot::kCount> TriggerEntries() {
  std::array<GuestClassEntry, scene_slot::kCount> e;
  e.fill(GUEST_CLASS_ADDRESS(0x82444C00, "NoOperationScene"));
  e[scene_slot::kDestroy / 4] =
      GUEST_CLASS_ADDRESS(a::kTrackTriggerDeletingDestructor, "TrackTrigger::DeletingDestructor");
  e[scene_slot::kSetOutline / 4] = GUEST_CLASS_ADDRESS(0x824470D8, "SceneObject::SetPoints");
  e[scene_slot::kUpdate / 4] = GUEST_CLASS_ADDRESS(a::kTrackTriggerUpdate, "TrackTrigger::Update");
  e[scene_slot::kDraw / 4] = GUEST_CLASS_ADDRESS(0x82447468, "SceneObject::Draw");
  e[scene_slot::kGetKind / 4] = GUEST_CLASS_ADDRESS(a::kSceneObjectGetKind, "SceneObject::GetKind");
  e[scene_slot::kSetKind / 4] = GUEST_CLASS_ADDRESS(a::kSceneObjectSetKind, "SceneObject::SetKind");
  return e;
}

const GuestClassTable<scene_slot::kCount> kTriggerClass(kTrackTriggerClassTableAddress, TriggerEntries());

f32 K0() { return SceneZero(); }
f32 K1() { return SceneOne(); }

// start + (target - start) x progress, in one rounding.
f32 Ramp(f32 start, f32 target, f32 progress) { return std::fmaf(target - start, progress, start); }

// The vector (x, y, z) turned by q's rotation matrix.
void Rotate(const GuestVector4& q, const f32 v[3], f32 out[3]) {
  f32 rows[3][3];
  QuaternionRotationRows(q, rows);
  // out must not overlap v, since each result is written while v is still needed for the next
  // column.
  for (u32 col = 0; col < 3; ++col) {
    out[col] = v[0] * rows[0][col] + v[1] * rows[1][col] + v[2] * rows[2][col];
  }
}

void PlayRollCue() {
  // The second draw happens only once the clock test has passed, and a third number picks the cue,
  // so reordering these tests would change which numbers other users of the generator get.
  if (GameClock::HasElapsed(1) != 0 && (RandomNext() & 1) == 0) {
    PlayStateHandle(kRollRampCues[RandomNext() % 3]);
  }
}

// The ramp kinds' start: the camera's value captured, the frames counted.
// Without a camera the start values stay as they were.
void StartRamp(TrackTrigger& t, u32 camera) {
  // Only the three ramp kinds get here, so the last branch below is the roll ramp, which needs the
  // whole up vector.
  const u32 kind = t.base.kind;
  if (camera != 0) {
    const SceneCamera& c = SceneCamera::At(camera);
    if (kind == trigger_kind::kDistanceRamp) {
      t.startValues[0] = f32{c.distance};
    } else if (kind == trigger_kind::kOffsetRamp) {
      t.startValues[0] = f32{c.eyeOffsetX};
    } else {
      for (u32 i = 0; i < 3; ++i) {
        t.startValues[i] = f32{c.up[i]};
      }
    }
  }
  t.runState = 1;
  t.fired = 1;
  t.stepCount = 0;
  const u32 steps = TrackTriggerRampSteps(t.duration);
  t.totalSteps = steps;
  t.totalStepsCopy = steps;
}

// Tests one racer only, the human one in the lowest slot, and does nothing once the trigger has
// fired or when there is no human racer.
void FiringTest(u32 object, const f32 current[kTrackTriggerSlots]) {
  TrackTrigger& t = TrackTrigger::At(object);
  const s32 i = TrackTrigger::FindFirstPlayerSlot(object);
  if (i < 0 || t.fired != 0) {
    return;
  }
  // With a mark of 100, going from 99.5 to 100 fires; going from 100 to 100.4 does not, because
  // the racer was already there.
  const f32 x = t.triggerX;
  // Crossed from below since the last update; a racer not below the mark
  // (NaN included) has reached it.
  if (!(f32{t.lastRacerX[i]} < x) || current[i] < x) {
    return;
  }
  if (t.base.kind == trigger_kind::kRivalEntry) {
    TrackTrigger::FireRivalEntry(object);
    return;
  }
  StartRamp(t, Scene::At(t.base.scene).camera);
}

}  // namespace

u32 TrackTriggerClassTable() { return kTriggerClass.address(); }

// Ticks per second times the duration, fraction dropped: 60 x 1.99 = 119.4 gives 119. With 0 steps
// a roll or offset ramp reaches its target in its first update.
u32 TrackTriggerRampSteps(f32 duration) {
  const f32 frames = static_cast<f32>(u32{TickRate()}) * duration;
  // Mended: the game truncates into a signed word and keeps it unsigned, so
  // a NaN or a negative product runs a ramp for about 2^31 frames.
  if (!(frames > 0.0f)) {
    return 0;
  }
  return static_cast<u32>(TruncateToS32(frames));
}

// guest 0x824545D0
u32 TrackTrigger::Construct(u32 block, u32 scene, u32 kind, u32 record_word) {
  // The base goes first, so that the trigger's own class table and cleared extentFlag outlast
  // whatever it sets.
  SceneObject::Construct(block, scene);
  TrackTrigger& t = At(block);
  t.base.classTable = TrackTriggerClassTable();
  t.stepCount = 0;
  t.totalSteps = 0;
  t.spare[0] = 0;
  t.spare[1] = 0;
  ResetRun(block);
  t.base.kind = kind;
  t.recordWord = record_word;
  t.base.extentFlag = 0;
  const f32 c0 = K0();
  for (u32 i = 0; i < kTrackTriggerValues; ++i) {
    t.startValues[i] = c0;
    t.params[i] = c0;
  }
  for (be<f32>& x : t.lastRacerX) {
    x = 0.0f;
  }
  t.fired = 0;
  // Set by the loader from the record; cleared so that a trigger made
  // elsewhere starts from known values.
  t.triggerX = c0;
  t.duration = c0;
  t.totalStepsCopy = 0;
  return block;
}
GUEST_FUNCTION(0x824545D0, TrackTrigger::Construct);

u32 TrackTrigger::DeletingDestructor(u32 object, u32 flags) {
  Destruct(object);
  // Bit 0 asks for the memory to be freed too; the address returned is then no longer valid to
  // use.
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}
GUEST_FUNCTION(a::kTrackTriggerDeletingDestructor, TrackTrigger::DeletingDestructor);

void TrackTrigger::Destruct(u32 object) { SceneObject::DestroyBase(object); }
GUEST_FUNCTION(a::kTrackTriggerDestruct, TrackTrigger::Destruct);

// Leaves the fired byte, the step total and the last positions alone, so a reset by itself does
// not let a trigger fire again.
void TrackTrigger::ResetRun(u32 object) {
  TrackTrigger& t = At(object);
  t.runState = 0;
  t.stepCount = 0;
  for (be<f32>& v : t.startValues) {
    v = 0.0f;
  }
}

// The slot order decides, not the player number: player two in slot 0 is found before player one
// in slot 1.
s32 TrackTrigger::FindFirstPlayerSlot(u32 object) {
  const Scene& s = Scene::At(At(object).base.scene);
  for (u32 i = 0; i < kSceneSlotCount; ++i) {
    if (const u32 racer = s.slots[i]; racer != 0u) {
      const u32 number = Racer::At(racer).playerNumber;
      if (number >= 1 && number <= 4) {
        return static_cast<s32>(i);
      }
    }
  }
  return -1;
}

void TrackTrigger::Update(u32 object) {
  TrackTrigger& t = At(object);
  const Scene& s = Scene::At(t.base.scene);
  f32 current[kTrackTriggerSlots];
  for (u32 i = 0; i < kTrackTriggerSlots; ++i) {
    const u32 racer = s.slots[i];
    // An empty slot reads as zero, so a racer that later appears in it beyond a positive mark
    // counts as having crossed that mark.
    current[i] = racer != 0 ? f32{Racer::At(racer).base.x} : K0();
  }

  f32 progress = K0();
  if (t.runState == 1 && t.stepCount < t.totalSteps) {
    progress = static_cast<f32>(u32{t.stepCount}) / static_cast<f32>(u32{t.totalSteps});
    t.stepCount = t.stepCount + 1;
  }
  // The step that completes the count goes straight to 1. A ramp of 4 steps runs through 0, 0.25,
  // 0.5 and 1.
  if (t.stepCount >= t.totalSteps) {
    progress = K1();
  }

  // A scene without a camera runs its ramps without moving anything.
  const u32 camera = s.camera;
  switch (u32{t.base.kind}) {
    case trigger_kind::kDistanceRamp:
      // Returning here also skips the store of the positions at the end.
      if (s.twoPlayer != 0) {
        return;
      }
      // This kind leaves runState at 1. The step count ends it, and the firing test then stops at
      // the fired byte.
      if (t.runState == 1 && t.stepCount < t.totalSteps) {
        if (camera != 0) {
          SceneCamera::At(camera).distance = Ramp(t.startValues[0], t.params[0], progress);
        }
      } else {
        FiringTest(object, current);
      }
      break;
    // The one kind that also runs in two-player races.
    case trigger_kind::kRollRamp:
      if (t.runState == 1) {
        PlayRollCue();
        GuestVector4 q;
        // The growing angle is applied to the up vector captured at the start, not to last frame's
        // result, so rounding errors do not add up.
        QuaternionFromAxisAngle(&q, QuaternionAxis{0.0f, 0.0f, 1.0f}, f32{t.params[0]} * progress);
        const f32 start[3] = {t.startValues[0], t.startValues[1], t.startValues[2]};
        f32 up[3];
        Rotate(q, start, up);
        if (camera != 0) {
          SceneCamera& c = SceneCamera::At(camera);
          for (u32 i = 0; i < 3; ++i) {
            c.up[i] = up[i];
          }
          c.up[3] = 0.0f;
        }
        // The last step assigns exactly this value, so testing for equality works, and the target
        // has been written before the run ends.
        if (progress == K1()) {
          t.runState = 0;
        }
      } else {
        FiringTest(object, current);
      }
      break;
    case trigger_kind::kOffsetRamp:
      if (s.twoPlayer != 0) {
        return;
      }
      if (t.runState == 1) {
        if (camera != 0) {
          SceneCamera::At(camera).eyeOffsetX = Ramp(t.startValues[0], t.params[0], progress);
        }
        if (progress == K1()) {
          t.runState = 0;
        }
      } else {
        FiringTest(object, current);
      }
      break;
    case trigger_kind::kRivalEntry:
      if (s.twoPlayer != 0) {
        return;
      }
      FiringTest(object, current);
      break;
    default:
      break;
  }
  // Must come after the firing tests, which compare against the positions of the previous update.
  for (u32 i = 0; i < kTrackTriggerSlots; ++i) {
    t.lastRacerX[i] = current[i];
  }
}
GUEST_FUNCTION(a::kTrackTriggerUpdate, TrackTrigger::Update);
