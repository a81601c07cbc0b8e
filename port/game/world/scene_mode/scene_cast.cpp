/*
 * Advances the scene mode by one step: intro, cue sequence, models, lead slot, pose or idle clips,
 * gauges, camera. StepCast fixes that order and passes the cast and scene to helpers that keep no
 * state of their own; what lasts between steps lives in the cast's flags and the mode's camera
 * fields. A helper typically asks whether a slot's controller is still busy and requests the next
 * clip once it is not, so an empty slot passes for a finished one.
 */
#include <cmath>

#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/instance/camera.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"

namespace sm = scene_mode;
using SO = SceneSlotObject;

namespace {

// The buttons of the pairs and the analog channels of the steering.
constexpr u32 kPairChannelC = 30;  // pressed by its whole state byte
constexpr u32 kPairChannelA = 32;  // pressed by bit 0
constexpr u32 kPairChannelB = 33;
constexpr u32 kSteerChannelX = 11;
constexpr u32 kSteerChannelY = 12;

// Null without system services. AnalogChannel then reads zero and StepButtonPairs does nothing.
InputManager* Input() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
}

f32 AnalogChannel(u32 channel) {
  const InputManager* input = Input();
  return input != nullptr ? input->GetAnalogChannel(channel) : sm::kZero;
}

// The first slot object, in slot order, whose state is the one asked for.
u32 FirstInState(const Scene& scene, u32 state) {
  for (const be<u32>& slot : scene.slots) {
    if (const u32 object = slot; object != 0 && SO::SlotState(object) == state) {
      return object;
    }
  }
  return 0;
}

void LoopClip(const ActorSet& cast, u32 slot, u32 clip) { cast.PlayClip(slot, clip, sm::kOne, sm::kLoopForever); }

// The gauge fraction of a counted n: (n + 1) steps.
f32 CountFraction(s32 n) {
  // The sum is made in u32 so that the largest s32 wraps instead of overflowing. n = -1 gives 0
  // steps, n = 2 gives 3.
  const s32 units = static_cast<s32>(static_cast<u32>(n) + 1u);
  return static_cast<f32>(units) * sm::kGaugeStep;
}

// A NaN meter fails the comparison and goes on to GetTrackProgress like a value from zero up.
f32 MeterFraction(u32 object) {
  const f32 value = SO::MeterValue(object);
  return value < sm::kZero ? sm::kZero : Racer::GetTrackProgress(object);
}

// With two players slot 1 shows the object in state 2, and slots 13 and 14 the one in state 1.
// With one player slot 1 shows state 1 and the pair follows the leader, which may be the same
// object. Where no object is found no request is sent.
void ShowMeters(const ActorSet& cast, const Scene& scene, u32 scene_address) {
  const bool dual = scene.twoPlayer != 0;
  const u32 primary = FirstInState(scene, dual ? 2 : 1);
  const u32 secondary = dual ? FirstInState(scene, 1) : Scene::FindLeader(scene_address);
  if (primary != 0) {
    cast.PlayClipAtFraction(sm::kCueClipId, actor_slot::kCue, MeterFraction(primary));
  }
  if (secondary != 0) {
    const f32 fraction = MeterFraction(secondary);
    cast.PlayClipAtFraction(sm::kCueClipId, actor_slot::kCueSecondA, fraction);
    cast.PlayClipAtFraction(sm::kCueClipId, actor_slot::kCueSecondB, fraction);
  }
}

constexpr u32 kCueSlots[] = {actor_slot::kCue, actor_slot::kCueSecondA, actor_slot::kCueSecondB};

// The states run 0, 2, 3, 1. State 0 opens the cue, 2 waits for its end and closes it, 3 waits for
// the closing and for the first object's meter to rise above zero, and 1 shows the meters at each
// step and is not left here.
void StepCueSequence(ActorSet& cast, const Scene& scene, u32 scene_address) {
  switch (u32{cast.castState}) {
    case 0:
      for (u32 s : kCueSlots) {
        cast.PlayClip(s, sm::kCueClipId, sm::kCueSpeedOpen, sm::kPlayOnce);
      }
      cast.castState = 2;
      break;
    case 2:
      // Slot 1 answers for all three cue slots, which got the same clip at the same speed. Without
      // a model there it is not busy, and the sequence moves on.
      if (!cast.IsSlotBusy(actor_slot::kCue)) {
        for (u32 s : kCueSlots) {
          cast.PlayClip(s, sm::kCueClipId, sm::kCueSpeedClose, sm::kPlayOnce);
        }
        cast.castState = 3;
      }
      break;
    case 3: {
      const u32 first = scene.slots[0];
      if (!cast.IsSlotBusy(actor_slot::kCue) && first != 0 && SO::MeterValue(first) > sm::kZero) {
        cast.castState = 1;
        for (u32 s : kCueSlots) {
          // Puts the three slots at the start of the base clip. The meters first show on a later
          // step, because the switch has already chosen its case.
          cast.PlayClipAtFraction(sm::kBaseClipId, s, sm::kZero);
        }
      }
      break;
    }
    case 1:
      ShowMeters(cast, scene, scene_address);
      break;
    default:
      break;
  }
}

// leadState remembers that the entry was played, so a change of leadFlag sends the pose clip once:
// at speed one when set, at the shared speed when cleared. The latch turns over even without a
// controller, so a model added later gets no entry.
void StepLeadSlot(ActorSet& cast) {
  const u32 lead = actor_slot::kLead;
  if (cast.leadFlag == 0) {
    if (cast.leadState == 1) {
      cast.leadState = 0;
      if (cast.Controller(lead) != 0) {
        cast.PlayClip(lead, sm::PoseClipId(), sm::SharedClipSpeed(), sm::kPlayOnce);
      }
    }
    return;
  }
  if (cast.leadState == 0) {
    cast.leadState = 1;
    if (cast.Controller(lead) != 0) {
      cast.PlayClip(lead, sm::PoseClipId(), sm::kOne, sm::kPlayOnce);
    }
  }
  const u32 c = cast.Controller(lead);
  // The track test keeps the base loop from being requested again while it is already the first
  // track.
  if (c != 0 && !cast.IsSlotBusy(lead) && ActorSet::FirstTrackClip(c) != sm::kBaseClipId) {
    LoopClip(cast, lead, sm::kBaseClipId);
  }
}

// Sends the pose once slot 0 is idle and slot 2 is at base. On a later step, with slot 0 busy on
// it and its progress still under the threshold, it starts the intro.
void StepPoseSequence(u32 mode, u32 cast_address) {
  ActorSet& cast = ActorSet::At(cast_address);
  if (!cast.IsSlotBusy(actor_slot::kLeadPose) && ActorSet::IsReferenceSlotAtBase(cast_address)) {
    GuestVirtualCall<void>(mode, scene_mode_slot::kOnResetStarting);
    ActorSet::PlayPose(cast_address);
    return;
  }
  // The busy test matters here: without a model in slot 0 the progress is 0, which would pass as
  // below the threshold.
  if (cast.poseApplied != 0 && cast.IsSlotBusy(actor_slot::kLeadPose) &&
      sm::IsBelowLeadProgressThreshold(cast.GetSlot0Progress()) && cast.introPending == 0) {
    SceneGameMode::StartIntro(mode);
  }
}

// wholeByte chooses how the state byte is read: 0x10 alone is a press for the whole byte, but not
// for the held bit.
struct ButtonPair {
  s32 (*counter)(u32 object);
  u32 channel;
  bool wholeByte;
  u32 first;
  u32 second;
};
constexpr ButtonPair kButtonPairs[] = {
    {[](u32 o) { return s32{SO::CountC(o)}; }, kPairChannelC, true, 19, 22},
    {[](u32 o) { return s32{SO::CountA(o)}; }, kPairChannelA, false, 21, 18},
    {[](u32 o) { return s32{SO::CountB(o)}; }, kPairChannelB, false, 23, 20},
};

void StepButtonPairs(const ActorSet& cast, const Scene& scene) {
  const InputManager* input = Input();
  const InputController* pad = input != nullptr ? input->ActiveController() : nullptr;
  if (pad == nullptr) {
    return;
  }
  // The pairs read the first player's counters; a scene without one (which
  // the mode does not make) would have them read through a null object.
  const u32 object = FirstInState(scene, 1);
  if (object == 0) {
    return;
  }
  for (const ButtonPair& pair : kButtonPairs) {
    const u8 state = pad->buttonFlags[0][pair.channel];
    const bool pressed = pair.wholeByte ? state != 0 : (state & button_flag::kHeld) != 0;
    // Only a count of zero is empty here. A count of -1 leaves the pair on the base clip, while
    // the gauge of the same counter freezes at zero.
    const u32 clip = pressed || pair.counter(object) == 0 ? sm::kAltClipId : sm::kBaseClipId;
    // There is no busy test, unlike in the idle return, so a press can replace a loop that is
    // still running.
    LoopClip(cast, pair.first, clip);
    LoopClip(cast, pair.second, clip);
  }
}

constexpr u32 kIdleReturnSlots[] = {0, 2, 25, 3, 15, 16, 17};
constexpr u32 kDualReturnSlots[] = {18, 19, 20, 21, 22, 23};

void StepIdleReturn(ActorSet& cast, const Scene& scene) {
  for (u32 s : kIdleReturnSlots) {
    if (!cast.IsSlotBusy(s)) {
      // An empty slot 3 is not busy either, so the gauges appear without a model there.
      if (s == actor_slot::kGaugeTrigger) {
        cast.gaugesShown = 1;
      }
      LoopClip(cast, s, sm::kBaseClipId);
    }
  }
  if (scene.twoPlayer != 0) {
    for (u32 s : kDualReturnSlots) {
      if (!cast.IsSlotBusy(s)) {
        LoopClip(cast, s, sm::kBaseClipId);
      }
    }
  } else {
    StepButtonPairs(cast, scene);
  }
  if (!cast.IsSlotBusy(actor_slot::kReturn4)) {
    LoopClip(cast, actor_slot::kReturn4, sm::kBaseClipId);
  }
}

struct GaugeRow {
  s32 (*counter)(u32 object);
  u32 primarySlot;
  u32 secondSlot;
  u32 companion;
};
constexpr GaugeRow kGaugeRows[] = {
    {[](u32 o) { return s32{SO::CountA(o)}; }, 7, 10, 15},
    {[](u32 o) { return s32{SO::CountC(o)}; }, 8, 11, 16},
    {[](u32 o) { return s32{SO::CountB(o)}; }, 9, 12, 17},
};

// A zero count differs by group: the primary gauge freezes at 0, the second player's at one step.
// Both freeze at 0 for -1.
void StepGauges(const ActorSet& cast, const Scene& scene) {
  const bool dual = scene.twoPlayer != 0;
  if (const u32 primary = FirstInState(scene, dual ? 2 : 1); primary != 0) {
    for (const GaugeRow& row : kGaugeRows) {
      const s32 n = row.counter(primary);
      f32 fraction = sm::kZero;
      if (n == 0) {
        const u32 c = cast.Controller(row.companion);
        // Companions change only with one player. The track test avoids a new request while the
        // alternate clip is already the first track.
        if (!dual && c != 0 && ActorSet::FirstTrackClip(c) != sm::kAltClipId) {
          LoopClip(cast, row.companion, sm::kAltClipId);
        }
      } else {
        fraction = CountFraction(n);
      }
      cast.PlayClipAtFraction(sm::kBaseClipId, row.primarySlot, fraction);
    }
  }
  if (!dual) {
    return;
  }
  if (const u32 second = FirstInState(scene, 1); second != 0) {
    for (const GaugeRow& row : kGaugeRows) {
      const s32 n = row.counter(second);
      cast.PlayClipAtFraction(sm::kBaseClipId, row.secondSlot, n == -1 ? sm::kZero : CountFraction(n));
    }
  }
}

// While the scene's mode is not 0 the pulse does not decay either.
void StepCameraWork(SceneGameMode& m, const Scene& scene) {
  const u32 camera = m.introCamera;
  if (camera == 0 || scene.mode != 0) {
    return;
  }
  GameCamera& cam = GameCamera::At(camera);
  // A pulse of 0.25 with decay 0.1 becomes 0.15, and one that would pass zero stops there. A
  // negative pulse is left as it is.
  if (m.introCameraPulse > sm::kZero) {
    m.introCameraPulse = m.introCameraPulse - m.introCameraPulseDecay;
    if (m.introCameraPulse < sm::kZero) {
      m.introCameraPulse = sm::kZero;
    }
  }
  cam.viewFloats[0] = m.introCameraPulse;
  const u32 first = scene.slots[0];
  if (scene.twoPlayer == 0 && first != 0 && SO::MeterValue(first) > sm::kZero) {
    const f32 y = -AnalogChannel(kSteerChannelY);
    if (cam.panHold == 0) {
      // k is the share of the old pan that stays: 1 ignores the stick, 0 takes the target at once.
      const f32 k = m.steerSmoothing;
      const f32 g = m.steerGain;
      const f32 ty = static_cast<f32>(y * g) * sm::kSteerScale;
      const f32 x = AnalogChannel(kSteerChannelX);
      const f32 tx = static_cast<f32>(x * g) * sm::kSteerScale;
      const f32 rest = sm::kOne - k;
      // The fused operand is the old pan here and the target in the next line. Making the two
      // alike may change the last bits of the result.
      cam.panY = std::fmaf(cam.panY, k, rest * ty);
      cam.panX = std::fmaf(tx, rest, k * f32{cam.panX});
    }
  }
  cam.viewMode = 2;
}

}  // namespace

void SceneGameMode::StepCast(u32 mode) {
  SceneGameMode& m = At(mode);
  StepIntro(mode);
  const u32 cast_address = m.actors;
  // The release stands before the scene check, so it also happens without a scene. It clears both
  // pending flags, which lets this same step go on to the idle clips.
  if (cast_address != 0 && m.rootState != 1 && m.introPassedThreshold != 0 &&
      ActorSet::At(cast_address).introPending != 0) {
    GuestVirtualCall<void>(mode, scene_mode_slot::kOnIntroPassed);
    ActorSet::ReleasePose(cast_address);
    ActorSet::At(cast_address).introPending = 0;
  }
  // Without a scene there are no slot objects to read: the step ends as it
  // does without a cast.
  const u32 scene_address = m.scene;
  if (cast_address == 0 || scene_address == 0) {
    return;
  }
  ActorSet& cast = ActorSet::At(cast_address);
  const Scene& scene = Scene::At(scene_address);
  // A pending intro holds the cast and the camera still, except during a reset, when the pose
  // sequence has to run.
  if (cast.introPending == 1 && cast.resetPending == 0) {
    return;
  }
  if (ActorSet::IsReferenceSlotAtBase(cast_address) && cast.castState <= 3) {
    StepCueSequence(cast, scene, scene_address);
  }
  cast.StepModels();
  StepLeadSlot(cast);
  if (cast.resetPending != 0) {
    StepPoseSequence(mode, cast_address);
  } else {
    StepIdleReturn(cast, scene);
  }
  // The idle return above may have set gaugesShown just now, so the gauges can follow in the same
  // step.
  if (cast.gaugesShown == 1 && cast.resetPending == 0) {
    StepGauges(cast, scene);
  }
  StepCameraWork(m, scene);
}
