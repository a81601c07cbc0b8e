// The racer's ten sound slots: fade requests, bulk fades, the per-frame
// update with its pitch ramp, and the release, set-up and notification of
// their instances.

#include <cmath>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"

namespace {

// Entry i names the sound of slot i, and the order matters because behaviour goes by index: 0 to 2
// are pitched with the steering, 0 to 3 loop, 3 is the held one and 4 to 9 are one-shots.
constexpr u32 kSlotNames[kRacerSoundSlots] = {0x93CD07EE, 0x1DFD660B, 0x5362B1F2, 0x253D87F7, 0x7771DFA4,
                                              0x69C493A6, 0xAD63B73A, 0xA367D3FA, 0x8BA9686C, 0xB1949420};
// Written over a slot's identifier by ReleaseSounds. With no object registered under it the lookup
// gives 0, and UpdateSounds passes the slot over.
constexpr u32 kReleasedInstance = 0xDEADBEEF;
// The sound instance's operations, from the framework's slot map.
constexpr u32 kSoundSetAttenuation = framework_slot::kSetAttenuation;
constexpr u32 kSoundSetPitch = framework_slot::kSetPitch;
constexpr u32 kSoundStart = framework_slot::kStart;
constexpr u32 kSoundStop = framework_slot::kStop;
// Halt and notify are bound to the framework's pause and resume, so NotifySoundSlots is the
// counterpart of the slot pass in HaltRailSounds.
constexpr u32 kSoundHalt = framework_slot::kPause;
constexpr u32 kSoundNotify = framework_slot::kResume;
constexpr u32 kSoundIsPlaying = framework_slot::kIsBusy;
// Slots below this one loop; the rest are one-shots.
constexpr u32 kLoopingSlots = 4;
// The engine layers, whose pitch follows the steering.
constexpr u32 kEngineSlots = 3;

// Placeholders for the image's values; a loaded image brings its own.
GuestGlobal<RacerEnginePitch> g_engine_pitch("RacerEnginePitch", RacerEnginePitch{
                                                                     .factorA = be<f32>(0.5f),
                                                                     .factorB = be<f32>(0.4f),
                                                                     .offset = be<f32>(0.8f),
                                                                 });
// The slot the sound hold keeps playing.
constexpr u32 kHeldSlot = 3;

Racer& R(u32 racer) { return Racer::At(racer); }

SoundSlotState StateOf(const SoundSlot& slot) { return static_cast<SoundSlotState>(s32{slot.state}); }
void SetState(SoundSlot& slot, SoundSlotState state) { slot.state = static_cast<s32>(state); }

// A fade over `seconds`, in level per frame.
f32 FadeRate(f32 seconds) { return (SceneOne() / seconds) * RacerFrameStep(); }

// The instance when the registry exists and resolves it, else 0.
u32 Resolve(u32 identifier) {
  if (ObjectRegistry::Instance() == 0 || identifier == ObjectRegistry::kNoIdentifier) {
    return 0;
  }
  return ObjectRegistry::FindTypedCached(identifier);
}

// Moves the pitch scale by a per-frame amount fixed when the ramp began, and clamps it at the end:
// 0.5625 less 0.125 would pass a low pitch of 0.5, so it becomes 0.5 and the state Low. Low and
// High leave the scale as it is.
void StepPitchRamp(Racer& r) {
  const f32 low = TheRacerConstants().lowPitch;
  const f32 one = SceneOne();
  switch (static_cast<PitchRampState>(u32{r.pitchRampState})) {
    case PitchRampState::RampingDown:
      r.pitchScale = f32{r.pitchScale} - f32{r.pitchRampRate};
      // Negated so that landing exactly on the limit ends the ramp, as does a value that is not a
      // number.
      if (!(f32{r.pitchScale} > low)) {
        r.pitchScale = low;
        r.pitchRampState = static_cast<u32>(PitchRampState::Low);
      }
      break;
    case PitchRampState::RampingUp:
      r.pitchScale = f32{r.pitchScale} + f32{r.pitchRampRate};
      if (!(f32{r.pitchScale} < one)) {
        r.pitchScale = one;
        r.pitchRampState = static_cast<u32>(PitchRampState::High);
      }
      break;
    default:
      break;
  }
}

// Full is reached at or above one, then the rate is cleared: 0.875 + 0.25 becomes 1. An infinite
// rate gets there in a single step.
void StepFadeIn(SoundSlot& s) {
  s.level = f32{s.level} + f32{s.rate};
  if (!(f32{s.level} < SceneOne())) {
    s.level = SceneOne();
    SetState(s, SoundSlotState::Full);
    s.rate = SceneZero();
  }
}

// One frame of a resolved slot's fade state machine.
void StepSlotState(SoundSlot& s, u32 index, u32 sound) {
  // Requests only change state and rate; the instance is started and stopped here. Off and Full
  // fall to the default and hold their level.
  switch (StateOf(s)) {
    case SoundSlotState::StartRequested:
      if (index < kLoopingSlots) {
        // A loop caught during its fade-out is requested again while still playing; it must not
        // restart, though its level does begin again from zero.
        if (GuestVirtualCall<u8>(sound, kSoundIsPlaying) == 0) {
          GuestVirtualCall<void>(sound, kSoundStart);
        }
        s.level = SceneZero();
        SetState(s, SoundSlotState::FadingIn);
        // The first step is taken in the starting frame, so a rate of 0.25 is first heard at 0.25
        // and not at silence.
        StepFadeIn(s);
      } else {
        GuestVirtualCall<void>(sound, kSoundStart);
        s.level = SceneOne();
        // Off here means that no fade is running, not silence: the level stays at one while the
        // shot plays out. It also lets FadeInSound request the shot again straight away, and makes
        // FadeOutSound pass it over.
        SetState(s, SoundSlotState::Off);
        s.rate = SceneZero();
      }
      break;
    case SoundSlotState::FadingIn:
      StepFadeIn(s);
      break;
    case SoundSlotState::FadingOut:
      s.level = f32{s.level} - f32{s.rate};
      if (!(f32{s.level} > SceneZero())) {
        s.level = SceneZero();
        SetState(s, SoundSlotState::Off);
        s.rate = SceneZero();
        // Reached once per fade-out, since the state is already Off on the next frame.
        GuestVirtualCall<void>(sound, kSoundStop);
      }
      break;
    default:
      break;
  }
}

}  // namespace

f32 RacerFrameStep() { return SharedElapsedVector()[0]; }

RacerEnginePitch& TheRacerEnginePitch() { return *g_engine_pitch; }

// The ramp steps first so that the rail sounds and engine layers use this frame's scale. Each slot
// then steps its state before its attenuation is set, so the level heard is the new one.
void Racer::UpdateSounds(u32 racer) {
  Racer& r = R(racer);
  StepPitchRamp(r);
  // Start, loop, end: the fourth loop sound keeps its pitch.
  for (const u32 index : {1u, 0u, 2u}) {
    if (const u32 sound = ObjectRegistry::FindTypedCached(r.railSounds[index]); sound != 0) {
      GuestVirtualCall<void>(sound, kSoundSetPitch, f32{r.pitchScale});
    }
  }
  const RacerEnginePitch& engine = TheRacerEnginePitch();
  for (u32 i = 0; i < kRacerSoundSlots; ++i) {
    SoundSlot& s = r.soundSlots[i];
    // Looked up from the identifier on each frame, so no object address is kept between frames.
    const u32 sound = ObjectRegistry::FindTypedCached(s.instance);
    if (sound == 0) {
      continue;  // frozen until the instance exists
    }
    StepSlotState(s, i, sound);
    if (i < kEngineSlots) {
      // With factors 0.5 and 0.4 and offset 0.8, steer -1 gives 0.8, steer 0 gives 0.5 * 0.4 + 0.8
      // = 1.0 and steer 1 gives 1.2, before the ramp's scale.
      const f32 scaled = (f32{r.steer} + SceneOne()) * f32{engine.factorA};
      // The fused form rounds once; a separate multiply and add can differ in the last bits.
      const f32 pitch = std::fmaf(scaled, engine.factorB, engine.offset) * f32{r.pitchScale};
      GuestVirtualCall<void>(sound, kSoundSetPitch, pitch);
    }
    r.gain = f32{r.distanceLevel} * f32{SoundEffectVolume()};
    GuestVirtualCall<void>(sound, kSoundSetAttenuation, GainToAttenuationU16(f32{s.level} * f32{r.gain}));
  }
}

// Stops the three rail sounds but only pauses the slots, whose state, level and rate are kept. The
// fourth loop sound is left playing; StopLoopSounds is the one that includes it.
void Racer::HaltRailSounds(u32 racer) {
  Racer& r = R(racer);
  r.railSoundState = 1;
  for (const be<u32>& sound : r.railSounds) {
    StopRacerSound(sound);
  }
  r.prevOnRail = 0;
  const u32 scene = r.base.scene;
  const u32 owner = scene != 0 ? u32{Scene::At(scene).owner} : 0u;
  const u32 holder = owner != 0 ? Load<u32>(owner + scene_owner::kHolder) : 0u;
  // The holder gates both groups: without it the owner's own floats are kept as well.
  if (holder != 0) {
    for (u32 i = 0; i < 4; ++i) {
      Store<f32>(owner + scene_owner::kPulseFloats + 4 * i, SceneZero());
    }
    for (u32 i = 0; i < 3; ++i) {
      Store<f32>(holder + scene_owner::kHolderPulseFloats + 4 * i, SceneZero());
    }
  }
  for (const SoundSlot& s : r.soundSlots) {
    if (const u32 sound = ObjectRegistry::FindTypedCached(s.instance); sound != 0) {
      GuestVirtualCall<void>(sound, kSoundHalt);
    }
  }
}

// Only files a request, which the next UpdateSounds carries out. A slot already requested, fading
// in or full is left alone, so repeated calls do not restart the fade.
void Racer::FadeInSound(u32 racer, u32 slot, f32 seconds) {
  Racer& r = R(racer);
  if (r.muted != 0 || slot >= kRacerSoundSlots) {
    return;
  }
  SoundSlot& s = r.soundSlots[slot];
  const SoundSlotState state = StateOf(s);
  if (state == SoundSlotState::Off || state == SoundSlotState::FadingOut) {
    SetState(s, SoundSlotState::StartRequested);
    // Zero seconds divides to infinity, which makes a loop full in its first step.
    s.rate = FadeRate(seconds);
  }
}

// Works on a muted racer too, so fades begun before muting can finish.
void Racer::FadeOutSound(u32 racer, u32 slot, f32 seconds) {
  if (slot >= kRacerSoundSlots) {
    return;
  }
  SoundSlot& s = R(racer).soundSlots[slot];
  const SoundSlotState state = StateOf(s);
  if (state == SoundSlotState::Full || state == SoundSlotState::FadingIn) {
    SetState(s, SoundSlotState::FadingOut);
    // A rate of one takes away the whole level in the next step, which also avoids dividing by
    // zero.
    s.rate = seconds > SceneZero() ? FadeRate(seconds) : SceneOne();
  }
}

void Racer::FadeOutAllSounds(u32 racer, u8 mute, f32 seconds) {
  Racer& r = R(racer);
  for (u32 i = 0; i < kRacerSoundSlots; ++i) {
    SoundSlot& s = r.soundSlots[i];
    // Zero seconds stops the sounds within this call instead of waiting for the next update.
    if (seconds == SceneZero()) {
      if (Resolve(s.instance) != 0) {
        StopRacerSound(s.instance);
        s.level = SceneZero();
        SetState(s, SoundSlotState::Off);
      }
    } else {
      FadeOutSound(racer, i, seconds);
    }
  }
  r.muted = mute;
}

void Racer::InitSoundSlots(u32 racer) {
  Racer& r = R(racer);
  for (u32 i = 0; i < kRacerSoundSlots; ++i) {
    SoundSlot& s = r.soundSlots[i];
    const u32 object = ObjectRegistry::FindTypedCached(kSlotNames[i]);
    // The slot keeps the identifier returned by the acquire, not the name it was found by; a name
    // that does not resolve leaves 0.
    s.instance = object != 0 ? ObjectRegistry::AcquireById(ObjectRegistry::Instance(),
                                                           Translate<NamedObject>(object)->identifier)
                             : 0u;
    s.level = SceneZero();
    SetState(s, SoundSlotState::Off);
  }
  r.muted = 0;
}

void Racer::ReleaseSounds(u32 racer) {
  Racer& r = R(racer);
  for (const SoundSlot& s : r.soundSlots) {
    StopRacerSound(s.instance);
  }
  // A second pass, because the stops above still need the identifiers that this one overwrites.
  for (SoundSlot& s : r.soundSlots) {
    s.level = SceneZero();
    s.instance = kReleasedInstance;
    SetState(s, SoundSlotState::Off);
  }
}

void Racer::StopLoopSounds(u32 racer) {
  const Racer& r = R(racer);
  for (const be<u32>& sound : r.railSounds) {
    StopRacerSound(sound);
  }
  StopRacerSound(r.fourthSound);
}

void Racer::NotifySoundSlots(u32 racer) {
  for (const SoundSlot& s : R(racer).soundSlots) {
    if (const u32 sound = Resolve(s.instance); sound != 0) {
      GuestVirtualCall<void>(sound, kSoundNotify);
    }
  }
}

void Racer::UpdateSoundHold(u32 racer) {
  Racer& r = R(racer);
  const s32 left = s32{r.soundHoldCounter} - 1;
  // Held at zero, so the fade is requested on each later call too; FadeOutSound ignores the
  // repeats. A counter of 3 reaches zero on the third call.
  r.soundHoldCounter = left > 0 ? left : 0;
  if (s32{r.soundHoldCounter} == 0) {
    FadeOutSound(racer, kHeldSlot, TheRacerConstants().soundFadeTime);
  }
}

void Racer::StartPitchRampUp(u32 racer) {
  Racer& r = R(racer);
  const RacerConstants& c = TheRacerConstants();
  r.pitchRampState = static_cast<u32>(PitchRampState::RampingUp);
  // The ramp starts from the low end whatever the present scale is, and its rate is taken once
  // from this frame's length: 0.25 s and a factor of 1 give two steps from 0.5 to 1.
  r.pitchScale = c.lowPitch;
  r.pitchRampRate = RacerFrameStep() * c.pitchRampFactor;
}

void Racer::StartPitchRampDown(u32 racer) {
  Racer& r = R(racer);
  r.pitchRampState = static_cast<u32>(PitchRampState::RampingDown);
  r.pitchScale = SceneOne();
  r.pitchRampRate = RacerFrameStep() * TheRacerConstants().pitchRampFactor;
}

void Racer::StartPitchRamp(u32 racer, u8 down) {
  if (down != 0) {
    StartPitchRampDown(racer);
  } else {
    StartPitchRampUp(racer);
  }
}
