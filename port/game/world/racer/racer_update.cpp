// The racer's per-frame update with its run states, the retirement step of
// a caught racer and the effect model's showing and hiding.

#include <cmath>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/render/draw/debug_circle.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_types/animated_model.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// Read when a rival is announced, so a value set through RacerFocusDistance takes effect at the
// next announcement.
GuestGlobal<be<f32>> g_focus_distance("RacerFocusDistance", be<f32>{6.0f});
// Debug drawing is off until someone turns it on.
GuestGlobal<u8> g_debug_draw("RaceDebugDraw", u8{0});

// Values of runState. The steps below lead from racing to finished at the end of the track, and
// from caught to out once the trail has shrunk to nothing.
constexpr u32 kRunRacing = 0;
constexpr u32 kRunOut = 1;
constexpr u32 kRunCaught = 2;
constexpr u32 kRunFinished = 3;
// A rival's announcement waits this many updates after its spawn mark.
constexpr u32 kAnnounceDelay = 45;
constexpr u32 kFocusFrames = 100;
constexpr u32 kCaughtPose = 4;
constexpr u32 kCaughtAnimation = 0x2D0B64D5;
constexpr u32 kCaughtSting = 0x5F94EBE0;
// The effect's duration in the tuning record.
constexpr u32 kTuningEffectDuration = 0x28;
constexpr u32 kEffectSoundSlot = 7;
constexpr u32 kCaughtSoundSlot = 2;

Racer& R(u32 racer) { return Racer::At(racer); }

// Player numbers 1 to 4 are human. The signed comparison turns numbers from 0x80000000 up into
// negative ones, which fail the lower bound.
bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

f32 K0() { return SceneZero(); }
f32 K1() { return SceneOne(); }

void StopAllVibration(u32 racer) {
  for (u32 effect = 0; effect < kRacerVibrationEffects; ++effect) {
    Racer::StopVibration(racer, effect);
  }
}

// Clearing the shown flag also stops the model's update in PlaceModels and its drawing in Draw.
// The effect state is left as it is; SetEffectModelShown records that itself.
void HideEffectModel(Racer& r) {
  if (r.effectModel == 0u) {
    return;
  }
  ModelObject& m = ModelObject::At(r.effectModel);
  m.flags = (m.flags & ~model_flag::kShown) | model_flag::kSnapPending;
  if (m.firstInstance != 0u) {
    RenderInstance::Hide(m.firstInstance);
  }
}

// A held race stops control, speed and the announcement count, but the test for the track's end
// still runs.
void StepRacing(u32 racer) {
  Racer& r = R(racer);
  const u32 scene = r.base.scene;
  if (IsRaceHeld() == 0) {
    Racer::ApplyPadControl(racer);
    Racer::UpdateRailContact(racer);
    Racer::UpdateSpeed(racer, scene + offsetof(Scene, altModeParams));
    if (r.spawnMark != 0) {
      // Counting from 0, the limit of 45 is first exceeded on the 46th update that is not held.
      r.caughtCounter = r.caughtCounter + 1;
      if (r.caughtCounter > kAnnounceDelay) {
        // Cleared before the camera is looked at, so there is one attempt only: a camera in
        // another mode than Follow also uses up the mark.
        r.spawnMark = 0;
        // Without a camera nothing can focus on the rival: the mark goes
        // without an announcement.
        const u32 camera = Scene::At(scene).camera;
        if (camera != 0u && SceneCamera::At(camera).mode == static_cast<u32>(SceneCameraMode::Follow)) {
          SceneGameMode::AnnounceVehicleKind(Scene::At(scene).owner, r.kindIndex);
          SceneCamera::StartFocus(camera, racer, kFocusFrames, f32{*g_focus_distance});
        }
      }
    }
  }
  // Also when either value is NaN.
  if (!(SceneFloat(kSceneTrackLength) > f32{r.base.x})) {
    // Reaching the track length exactly already counts as finished. The scene's value is touched
    // for player 1 alone.
    if (r.playerNumber == 1u) {
      Scene::SetAuxModelValue(scene, K0());
    }
    r.runState = kRunFinished;
    Racer::FadeOutAllSounds(racer, 1, K1());
  }
}

// Runs on every update while the racer is caught, so the pose, colour and fades are set again each
// time. The state changes only when UpdateRetirement reports that the trail is gone; the work of
// the out state then begins with the next update.
void StepCaught(u32 racer) {
  Racer& r = R(racer);
  r.base.extentFlag = 0;
  if (IsHumanNumber(r.playerNumber)) {
    const f32 fade = TheRacerConstants().engineSoundFadeTime;
    Racer::FadeInSound(racer, kCaughtSoundSlot, fade);
    Racer::FadeOutSound(racer, 1, fade);
    Racer::FadeOutSound(racer, 0, fade);
  }
  r.pose = kCaughtPose;
  // DrawTrail falls back to this colour, so the whole band takes the caught colour, whatever the
  // chaser's position.
  r.colour = kRacerTrailCaughtColour;
  if (Racer::UpdateRetirement(racer) != 0) {
    r.inPlay = 0;
    r.runState = kRunOut;
    Racer::FadeOutAllSounds(racer, 1, K1());
  }
}

void PlaceModels(u32 racer) {
  Racer& r = R(racer);
  // The angle of the heading in the ground plane, turned about z: a heading of (1, 0) gives 0 and
  // (0, 1) gives a quarter turn.
  const f32 angle = static_cast<f32>(std::atan2(f64{f32{r.heading[1]}}, f64{f32{r.heading[0]}}));
  GuestVector4 q;
  QuaternionFromAxisAngle(&q, QuaternionAxis{0.0f, 0.0f, 1.0f}, angle);
  GuestVector4 p;
  p.x = f32{r.base.x};
  p.y = f32{r.base.y};
  p.z = f32{r.base.z};
  p.w = 0.0f;
  // States below 2 leave the holder's model where it is, the same limit under which
  // UpdateTrailAndParts does not advance it.
  if (const u32 holder = r.modelHolder; holder != 0u && AnimatedModel::At(holder).state >= 2) {
    if (const u32 model = AnimatedModel::At(holder).model; model != 0u) {
      ModelObject::SetTransform(&ModelObject::At(model), &p, &q, 0);
    }
    AnimatedModel::UpdateAnimationState(holder);
  }
  if (r.effectModel != 0u) {
    // The effect model follows the position but not the heading. It is moved while hidden too, so
    // it is already in place when shown; only its update waits for the flag.
    ModelObject::SetTransform(&ModelObject::At(r.effectModel), &p, Translate<GuestVector4>(kSceneUnitRotation), 0);
    if ((ModelObject::At(r.effectModel).flags & model_flag::kShown) != 0) {
      GuestVirtualCall<void>(r.effectModel, model_slot::kUpdate, 0u);
    }
  }
}

}  // namespace

u8& RaceDebugDraw() { return *g_debug_draw; }
be<f32>& RacerFocusDistance() { return *g_focus_distance; }

// Walks from the game app through its state and controller to the scene, and answers 1 only for a
// scene in mode 1. A missing link counts as not held.
u32 IsRaceHeld() {
  const u32 game = GameAppInstance();
  if (game == 0) {
    return 0;
  }
  const u32 state = Translate<GameApp>(game)->gameState;
  if (state == 0) {
    return 0;
  }
  // The first word is the class table the identifier call goes through, so it is tested for zero
  // before that call.
  const u32 controller = Translate<GameStateObject>(state)->controller;
  // Only the scene game mode holds a scene; another controller's fields
  // belong to its own class.
  if (controller == 0 || Load<u32>(controller) == 0 ||
      GuestVirtualCall<u32>(controller, child_slot::kIdentifier) != SceneGameMode::kIdentifier) {
    return 0;
  }
  const u32 scene = SceneGameMode::At(controller).scene;
  return scene != 0 && Scene::At(scene).mode == 1 ? 1u : 0u;
}

// The section index comes from the x the racer has on entry, before the state's step. Models are
// placed after that step, and the kind's own step follows through the class table, so it sees the
// results of both. Placement and kind step happen in every run state.
void Racer::Update(u32 racer) {
  Racer& r = R(racer);
  r.sectionIndex = TruncateToS32(static_cast<f32>(f32{TheSceneUpdateConstants().sectionScale} * f32{r.base.x}));
  switch (u32{r.runState}) {
    case kRunRacing:
      StepRacing(racer);
      break;
    case kRunOut:
      if (r.modelHolder != 0u && AnimatedModel::At(r.modelHolder).state == 1) {
        SceneObject::SetVisible(racer, 0);
      }
      StopAllVibration(racer);
      break;
    case kRunCaught:
      StepCaught(racer);
      break;
    case kRunFinished:
      if (const u32 holder = r.modelHolder; holder != 0u) {
        const AnimatedModel& h = AnimatedModel::At(holder);
        // This case is entered on every update, so without the test on the animation the default
        // one would be started afresh each time.
        if (h.state > 0 && h.animationId != kRacerDefaultAnimation) {
          AnimatedModel::StartAnimation(holder, kRacerDefaultAnimation, kRepeatForever, 0);
        }
      }
      StopAllVibration(racer);
      break;
    default:
      break;
  }
  PlaceModels(racer);
  GuestVirtualCall<void>(racer, racer_class_slot::kKindStep * 4);
  if (RaceDebugDraw() != 0) {
    DebugDraw::AddCircle(r.base.x, r.base.y, r.base.z, r.bodyRadius, r.colour);
  }
}

// A value of 0 hides and 1 shows; other values only change the recorded state. Showing sets the
// timer from the tuning record, or leaves it unchanged without one, and fades the sound in even
// when there is no effect model.
void Racer::SetEffectModelShown(u32 racer, u32 shown) {
  Racer& r = R(racer);
  if (shown == 0) {
    HideEffectModel(r);
  } else if (shown == 1) {
    if (r.effectModel != 0u) {
      ModelObject::UpdateAndShow(r.effectModel);
      if (const u32 player = ModelObject::At(r.effectModel).animator(); player != 0u) {
        GuestVirtualCall<u32>(player, instance_group_slot::kPlay, kRacerDefaultAnimation, K1(), K0(), 0x7FFFFFFFu,
                              K0());
      }
    }
    if (r.tuning != 0u) {
      r.effectTimer = Load<f32>(r.tuning + kTuningEffectDuration);
    }
    Racer::FadeInSound(racer, kEffectSoundSlot, TheRacerConstants().soundFadeTime);
  }
  r.effectState = shown;
}

// One step of a caught racer's retirement; answers 1 once the trail length is 0. With a period of
// 1 and a full trail of 250 samples, 2 go per call, so the 125th call is the first to answer 1.
u32 Racer::UpdateRetirement(u32 racer) {
  Racer& r = R(racer);
  HideEffectModel(r);
  // The animation and the fade are requested only while this count lasts; the trail keeps
  // shrinking after it.
  if (r.caughtFrames > 0u) {
    r.caughtFrames = r.caughtFrames - 1;
    if (r.modelHolder != 0u && AnimatedModel::At(r.modelHolder).state > 0) {
      AnimatedModel::StartAnimation(r.modelHolder, kCaughtAnimation, 0, 1);
    }
    Racer::FadeOutAllSounds(racer, 1, TheRacerConstants().soundFadeTime);
  }
  if (IsHumanNumber(r.playerNumber) && GameClock::HasElapsed(1) != 0) {
    PlayStateHandle(kCaughtSting);
  }
  // The period is 1 by construction; a zero one would never shorten.
  const u32 period = r.period;
  // The length must stay even: from 1 it would step to -1, and the test for 0 below would never
  // succeed. With a period of 3 the trail would shorten at counts 0, 3, 6 and so on.
  if (period != 0u && r.periodCount % period == 0u && r.trailLength > 0) {
    r.trailLength = r.trailLength - 2;
  }
  r.periodCount = r.periodCount + 1;
  return r.trailLength == 0 ? 1u : 0u;
}

void Racer::Draw(u32 racer) {
  const Racer& r = R(racer);
  if (r.modelHolder != 0u) {
    AnimatedModel::Draw(r.modelHolder);
  }
  if (r.effectModel != 0u && (ModelObject::At(r.effectModel).flags & model_flag::kShown) != 0) {
    DrawNodeChildren(r.effectModel);
  }
  // The debug flag governs only the drawing; samples are collected without it, so the band is
  // complete as soon as the flag is set.
  if (RaceDebugDraw() != 0) {
    DrawTrail(racer);
  }
}

// The second pass draws nothing of a racer.
void Racer::DrawAlt(u32 /*racer*/) {}

GUEST_FUNCTION(a::kRacerUpdate, Racer::Update);
GUEST_FUNCTION(a::kRacerDraw, Racer::Draw);
GUEST_FUNCTION(a::kRacerDrawAlt, Racer::DrawAlt);
GUEST_FUNCTION(a::kRacerSetEffectModelShown, Racer::SetEffectModelShown);
GUEST_FUNCTION(a::kRacerUpdateRetirement, Racer::UpdateRetirement);
