/*
 * Runs a model that chases the racers along the track, together with its sound. Construct and
 * Respawn share one helper that makes the model, reads the racers from the scene's slots and
 * acquires the sound; Release undoes the model and stops the sound. Update does the work of a
 * frame in a fixed order: start, near cue, movement, model placement, catches, sound volume, end
 * of track. Racers are compared with the chaser by x alone, and the running and caught flags carry
 * the chase's state from one frame to the next.
 */
#include "port/game/world/race/chaser.h"

#include <algorithm>
#include <cmath>

#include "port/game/core/maths/quaternion.h"
#include "port/game/core/random/random.h"
#include "port/game/core/text/guest_text.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Placeholders for the image's values; a loaded image brings its own.
GuestGlobal<ChaserConstants> g_constants("ChaserConstants", ChaserConstants{
                                                                .startX = be<f32>(50.0f),
                                                                .scale = be<f32>(1.0f),
                                                                .speed = be<f32>(20.0f),
                                                                .nearCueDistance = be<f32>(15.0f),
                                                                .maxLag = be<f32>(60.0f),
                                                                .volumeSlope = be<f32>(0.02f),
                                                                .chaseVolume = be<f32>(1.0f),
                                                                .catchSoundRate = be<f32>(4.0f),
                                                            });
const GuestText kModelName("ChaserModel");

// The sound instance's stop operation.
constexpr u32 kSoundStopSlot = framework_slot::kStop;

const ChaserConstants& K() { return g_constants.get(); }
Chaser& C(u32 chaser) { return Chaser::At(chaser); }
f32 X(u32 racer) { return Racer::At(racer).base.x; }

// Does nothing without a registry or when the identifier is not found, so Release can call it even
// if no sound was acquired.
void StopSound(u32 identifier) {
  if (ObjectRegistry::Instance() == 0) {
    return;
  }
  if (const u32 sound = ObjectRegistry::FindTypedCached(identifier); sound != 0) {
    GuestVirtualCall<void>(sound, kSoundStopSlot);
  }
}

// The x comes from the chaser and the height from the scene, so c.x must be up to date first. A
// newly made model is placed with snap 1, the update of each frame with snap 0.
void PlaceModel(const Chaser& c, u32 snap) {
  const GuestVector4 position{c.x, SceneZero(), SceneFloat(kSceneTrackHeight), SceneZero()};
  ModelObject::SetTransform(&ModelObject::At(c.model), &position, Translate<GuestVector4>(kSceneUnitRotation), snap);
}

// The model, the tracked racers and the chase sound, for construction and
// respawn alike.
void MakeModelAndSound(Chaser& c) {
  const Scene& s = Scene::At(c.scene);
  c.model = InstantiateByName(s.modelLibrary, kChaserNode, kModelName.address());
  if (c.model != 0u) {
    ModelObject& m = ModelObject::At(c.model);
    const f32 scale = K().scale;
    m.scale.x = scale;
    m.scale.y = scale;
    m.scale.z = scale;
    if (const u32 player = m.component; player != 0) {
      GuestVirtualCall<u32>(player, instance_group_slot::kPlay, kChaserDefaultClip, SceneOne(), SceneZero(),
                            0x7FFFFFFFu, SceneZero());
    }
    PlaceModel(c, 1);
  }
  c.racer1 = u32{s.slots[0]};
  if (s.twoPlayer != 0) {
    c.racer2 = u32{s.slots[1]};
  }
  // Stays 0 when there is no registry or it does not know the chase sound. The sound is acquired
  // here but not started, hence the Silent state below.
  c.sound = 0;
  if (const u32 registry = ObjectRegistry::Instance(); registry != 0) {
    if (ObjectRegistry::FindTypedCached(kChaserSound) != 0) {
      c.sound = ObjectRegistry::AcquireById(registry, kChaserSound);
    }
  }
  c.fadeTime = SceneZero();
  c.soundState = static_cast<u32>(ChaseSoundState::Silent);
}

// Accepts 0, which Update passes for the second racer in a one-player race.
bool IsHumanRacer(u32 racer) { return racer != 0 && Racer::IsHuman(racer) != 0; }

void Catch(u32 racer) {
  if (GameClock::HasElapsed(1) != 0) {
    // The low bit of one random number picks the cue. The number is drawn only if the clock check
    // passes, so a catch without a cue leaves the generator where it was.
    PlayStateHandle((RandomNext() & 1) != 0 ? kChaserCatchCueOdd : kChaserCatchCueEven);
  }
  Racer& r = Racer::At(racer);
  r.runState = 2;
  // Stops effects 0 to 7 and then plays effect 8, so the racer's earlier vibrations do not run on
  // under the catch's.
  for (u32 effect = 0; effect < kChaserCatchEffect; ++effect) {
    Racer::StopVibration(racer, effect);
  }
  Racer::PlayVibration(racer, kChaserCatchEffect);
  // Has to come before FadeOutAllSounds, which leaves the racer muted; after it this check would
  // skip the catch sound.
  if (r.muted == 0) {
    SoundSlot& slot = r.soundSlots[kChaserCatchSoundSlot];
    const auto state = static_cast<SoundSlotState>(s32{slot.state});
    // A slot that is already starting or sounding keeps its state and rate; one that is off or
    // fading out is started again.
    if (state == SoundSlotState::Off || state == SoundSlotState::FadingOut) {
      slot.state = static_cast<s32>(SoundSlotState::StartRequested);
      slot.rate = RacerFrameStep() * f32{K().catchSoundRate};
    }
  }
  Racer::FadeOutAllSounds(racer, 1, SceneOne());
}

// Turns distance into volume. With a half extent of 0.5 and the placeholder slope of 0.02, a gap
// of 25.5 gives 1 - 25 x 0.02 = 0.5, and from 50.5 on the result is 0. The gap's sign does not
// matter, so a chaser ahead of the racer sounds the same as one behind.
void SetVolume(const Chaser& c, f32 gap, f32 fade) {
  const f32 k0 = SceneZero();
  const f32 k1 = SceneOne();
  f32 v = (k1 - (std::fabs(gap) - SceneHalfExtent()) * f32{K().volumeSlope}) * fade;
  if (v <= k0) {
    v = k0;
  } else if (v >= k1) {
    v = k1;
  }
  HandleObject::CallSlot28(c.sound, GainToAttenuationU16(f32{K().chaseVolume} * v));
}

void RespawnEntry(u32 chaser) { Chaser::Respawn(chaser); }

}  // namespace

GUEST_FUNCTION(orv::addr::kChaserRespawn, RespawnEntry);

ChaserConstants& TheChaserConstants() { return g_constants.get(); }
u32 ChaserModelName() { return kModelName.address(); }

u32 Chaser::Construct(u32 chaser, u32 scene) {
  Chaser& c = C(chaser);
  c.scene = scene;
  c.model = 0;
  c.running = 0;
  c.caught = 0;
  c.nearCuePlayed = 0;
  c.x = SceneZero();
  c.startX = K().startX;
  c.racer1 = 0;
  c.racer2 = 0;
  // Comes last because it reads the scene and x stored above and sets the fields not yet filled:
  // the sound, its state and the fade time.
  MakeModelAndSound(c);
  return chaser;
}

// guest 0x824570E0
void Chaser::Reset(u32 chaser) {
  Chaser& c = C(chaser);
  c.x = SceneZero();
  c.running = 0;
  c.caught = 0;
  if (c.sound != ObjectRegistry::kNoIdentifier) {
    StopSound(c.sound);
  }
}
GUEST_FUNCTION(0x824570E0, Chaser::Reset);

// Setting model to 0 keeps a second call from destroying the model again.
void Chaser::Release(u32 chaser) {
  Chaser& c = C(chaser);
  if (c.model != 0u) {
    GuestVirtualCall<u32>(c.model, model_slot::kDestroy, 1u);
    c.model = 0;
  }
  StopSound(c.sound);
  c.soundState = static_cast<u32>(ChaseSoundState::Silent);
}

void Chaser::Respawn(u32 chaser) {
  // The model and sound of before would be lost and keep playing.
  Release(chaser);
  // Release leaves c.x alone, so the new model appears where the chaser is now, not at the start.
  MakeModelAndSound(C(chaser));
}

void Chaser::Update(u32 chaser) {
  Chaser& c = C(chaser);
  const Scene& s = Scene::At(c.scene);
  if (s.mode == 1) {
    return;
  }
  const bool two_player = s.twoPlayer != 0;
  const u32 r1 = c.racer1;
  // Taken as 0 in a one-player race, whatever the field holds, so the code below can test r2
  // alone.
  const u32 r2 = two_player ? u32{c.racer2} : 0u;
  // The comparison is strict: a racer exactly on the start line does not begin the chase.
  bool go = r1 != 0 && X(r1) > f32{c.startX};
  if (two_player && !go) {
    go = r2 != 0 && X(r2) > f32{c.startX};
  }
  if (go && c.running == 0) {
    HandleObject::SetActive(c.sound, 0);
    c.soundState = static_cast<u32>(ChaseSoundState::Playing);
    c.running = 1;
  }
  if (c.running == 0) {
    return;
  }
  // For one-player races. The flag is set only when the clock check passes too, so a cue held back
  // in one frame can still come in a later one.
  if (c.nearCuePlayed == 0 && !two_player) {
    if (const u32 player = Scene::FindRacerByPlayerNumber(c.scene, 1); player != 0) {
      const f32 d = std::fabs(X(player) - f32{c.x});
      if (d < f32{K().nearCueDistance} && GameClock::HasElapsed(1) != 0) {
        c.nearCuePlayed = 1;
        PlayStateHandle(kChaserNearCue);
      }
    }
  }
  // The scene's factor scales the chaser's speed: 10 x a step of 0.5 x a factor of 0.5 moves it by
  // 2.5.
  c.x = f32{c.x} + f32{K().speed} * RacerFrameStep() * f32{s.altModeParams[0]};
  f32 gap = r1 != 0 ? X(r1) - f32{c.x} : (r2 != 0 ? X(r2) - f32{c.x} : SceneZero());
  if (two_player && (r1 != 0 || r2 != 0)) {
    const f32 leader = r1 != 0 && r2 != 0 ? std::max(X(r1), X(r2)) : X(r1 != 0 ? r1 : r2);
    // Limits how far the leader can get away: with the leader at 500 and a lag of 60, a chaser at
    // 2.5 is pulled up to 440. This happens before the catch test, so a second racer left behind
    // that point can be caught in the same frame.
    if (leader - f32{c.x} > f32{K().maxLag}) {
      c.x = leader - f32{K().maxLag};
    }
    if (r1 != 0 && r2 != 0 && X(r1) < X(r2)) {
      gap = X(r2) - f32{c.x};
    }
  }
  // A chaser whose model could not be made still chases, unseen.
  if (c.model != 0u) {
    PlaceModel(c, 0);
    if ((ModelObject::At(c.model).flags & model_flag::kShown) != 0) {
      GuestVirtualCall<void>(c.model, model_slot::kRunAnimatorUpdate, 0u);
    }
  }
  // Checked once before the loop, not per racer, so two racers overtaken in the same frame are
  // both caught.
  if (c.caught == 0) {
    for (const u32 racer : {r1, r2}) {
      if (IsHumanRacer(racer) && X(racer) < f32{c.x}) {
        Catch(racer);
        c.caught = 1;
      }
    }
  }
  switch (static_cast<ChaseSoundState>(u32{c.soundState})) {
    case ChaseSoundState::Playing:
      SetVolume(c, gap, SceneOne());
      break;
    case ChaseSoundState::Fading: {
      c.fadeTime = f32{c.fadeTime} + f32{GetFrameStep().frameSeconds};
      // Capped at one second, so the fade factor below ends at exactly 0 and does not turn
      // negative.
      if (f32{c.fadeTime} >= SceneOne()) {
        c.fadeTime = SceneOne();
        HandleObject::CallSlot64(c.sound);
        c.soundState = static_cast<u32>(ChaseSoundState::Silent);
      }
      SetVolume(c, gap, SceneOne() - f32{c.fadeTime});
      break;
    }
    default:
      break;
  }
  if (f32{c.x} >= SceneFloat(kSceneTrackLength)) {
    c.running = 0;
    if (c.soundState == static_cast<u32>(ChaseSoundState::Playing)) {
      c.fadeTime = SceneZero();
      c.soundState = static_cast<u32>(ChaseSoundState::Fading);
    }
  }
}
