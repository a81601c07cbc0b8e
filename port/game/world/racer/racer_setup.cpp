// Bringing a pooled racer into use: its set-up once after construction,
// its reset whenever it goes (back) into a race, and showing or hiding its
// model.

#include "port/game/core/random/random.h"
#include "port/game/core/text/guest_text.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene_types/animated_model.h"

namespace {

// The image's effect model name is not known: a placeholder text.
const GuestText kEffectModelName("racer_effect");

constexpr u32 kNormalPose = 2;
constexpr u32 kCaughtFramesAtReset = 15;

Racer& R(u32 racer) { return Racer::At(racer); }

void ClearRailContact(RailContact& rail) {
  const f32 k0 = SceneZero();
  rail = RailContact{};
  rail.normal[0] = rail.normal[1] = k0;
  rail.tangent[0] = rail.tangent[1] = k0;
  rail.kept14[0] = rail.kept14[1] = rail.kept14[2] = k0;
  rail.referenceHeight = k0;
  rail.direction = 1;
}

// The holder's model, or 0 when there is no holder or it holds none.
u32 HolderModel(u32 holder) { return holder != 0 ? u32{AnimatedModel::At(holder).model} : 0u; }

}  // namespace

u32 RacerEffectModelNameText() { return kEffectModelName.address(); }

void Racer::SetUpVariant(u32 racer, u32 name) {
  Racer& r = R(racer);
  r.modelHolder = AnimatedModel::CreateByName(name);
  const u32 library = r.base.scene != 0u ? u32{Scene::At(r.base.scene).modelLibrary} : 0u;
  r.effectModel = InstantiateByName(library, kRacerEffectModelId, RacerEffectModelNameText());
  if (r.effectModel != 0u) {
    ModelObject& m = ModelObject::At(r.effectModel);
    const f32 half = TheRacerConstants().halfFactor;
    m.scale.x = half;
    m.scale.y = half;
    m.scale.z = half;
    // Hidden and frozen until the effect shows it.
    m.flags = (m.flags & ~model_flag::kShown) | model_flag::kSnapPending;
    if (m.firstInstance != 0u) {
      RenderInstance::Hide(m.firstInstance);
    }
  }
  static constexpr u32 kRailSounds[3] = {kRacerRailLoopSound, kRacerRailStartSound, kRacerRailEndSound};
  for (u32 i = 0; i < 3; ++i) {
    r.railSounds[i] = AcquireRacerSound(kRailSounds[i]);
  }
  r.railSoundState = 1;
  r.fourthSound = AcquireRacerSound(kRacerFourthLoopSound);
  // Every racer reseeds the shared generator: after the pool is built its
  // sequence follows the last racer's identifier.
  RandomSeed(r.base.identifier);
  InitSoundSlots(racer);
}

void Racer::Reset(u32 racer) {
  Racer& r = R(racer);
  const f32 k0 = SceneZero();
  FadeOutAllSounds(racer, 0, k0);
  ResetTrail(racer);
  for (be<u32>& count : r.itemCounts) {
    count = 0;
  }
  // Set-up may have found no holder: its steps are skipped.
  if (r.modelHolder != 0u) {
    AnimatedModel::InitModelParts(r.modelHolder);
  }
  r.effectState = 0;
  r.lastToggleZone = 0;
  ClearRailContact(r.railContact);
  r.directionSectors[0] = 0;
  r.directionSectors[1] = 0;
  r.runState = 0;
  {
    GuestStackFrame frame(16);
    GetStartOffset(frame.address(), r.laneIndex);
    r.base.x = Load<f32>(frame.address());
    r.base.y = Load<f32>(frame.address() + 4);
  }
  if (r.playerNumber == 1u) {
    if (r.base.scene != 0u) {
      Scene::SetAuxModelValue(r.base.scene, k0);
    }
    GrantStartItems(racer);
  }
  r.speedControl = k0;
  r.caughtCounter = 0;
  r.spawnMark = 0;
  r.caughtFrames = kCaughtFramesAtReset;
  r.soundHoldCounter = 0;
  r.colour = r.defaultColour;
  for (be<f32>& lane : r.trailTimer) {
    lane = 0.0f;
  }
  SceneObject::SetVisible(racer, 1);
}

void RacerKind2::Reset(u32 racer) {
  Racer::Reset(racer);
  RacerKind2& k = At(racer);
  const f32 k0 = SceneZero();
  k.shoveDone = 0;
  k.racer.base.drawn = 1;
  k.kindByte = 0;
  k.directSteer = 0;
  k.rammerState = 0;
  k.ramTargetX = k0;
  k.ramTargetY = k0;
  k.racer.pose = kNormalPose;
  k.crashFrames = 0;
  k.sideSwitched = 0;
}

void RacerKind3::Reset(u32 racer) {
  Racer::Reset(racer);
  RacerKind3& k = At(racer);
  k.dropperState = 0;
  k.racer.base.drawn = 1;
  k.dropX = SceneZero();
}

// Defined with the racers, the only scene objects it is called on: it reads
// their model holder.
void SceneObject::SetVisible(u32 object, u32 show) {
  const u32 holder = Racer::At(object).modelHolder;
  if (holder == 0) {
    return;
  }
  const u32 model = HolderModel(holder);
  AnimatedModel& h = AnimatedModel::At(holder);
  if (show != 0) {
    if (model != 0) {
      ModelObject::UpdateTransform(model, kFullBlend);
      ModelObject& m = ModelObject::At(model);
      m.flags = m.flags | model_flag::kShown;
      if (m.firstInstance != 0u) {
        RenderInstance::Show(m.firstInstance);
      }
      ModelObject::UpdateInstances(model);
    }
    if (h.state > 0 && h.animationId != kRacerDefaultAnimation) {
      AnimatedModel::StartAnimation(holder, kRacerDefaultAnimation, kRepeatForever, 0);
    }
    return;
  }
  if (model != 0) {
    ModelObject& m = ModelObject::At(model);
    m.flags = (m.flags & ~model_flag::kShown) | model_flag::kSnapPending;
    if (m.firstInstance != 0u) {
      RenderInstance::Hide(m.firstInstance);
    }
  }
  if (h.state >= 2) {
    AnimatedModel::ResetAnimation(holder, 0);
  }
}
