// The racer's ten sound slots: fade requests, bulk fades and the release,
// set-up and notification of their instances.

#include "port/game/sound/service/object_registry.h"
#include "port/game/world/frame/frame_globals.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"

namespace {

constexpr u32 kSlotNames[kRacerSoundSlots] = {0x93CD07EE, 0x1DFD660B, 0x5362B1F2, 0x253D87F7, 0x7771DFA4,
                                              0x69C493A6, 0xAD63B73A, 0xA367D3FA, 0x8BA9686C, 0xB1949420};
constexpr u32 kReleasedInstance = 0xDEADBEEF;
constexpr u32 kSoundNotify = 18 * 4;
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

}  // namespace

f32 RacerFrameStep() { return SharedElapsedVector()[0]; }

void Racer::FadeInSound(u32 racer, u32 slot, f32 seconds) {
  Racer& r = R(racer);
  if (r.muted != 0 || slot >= kRacerSoundSlots) {
    return;
  }
  SoundSlot& s = r.soundSlots[slot];
  const SoundSlotState state = StateOf(s);
  if (state == SoundSlotState::Off || state == SoundSlotState::FadingOut) {
    SetState(s, SoundSlotState::StartRequested);
    s.rate = FadeRate(seconds);
  }
}

void Racer::FadeOutSound(u32 racer, u32 slot, f32 seconds) {
  if (slot >= kRacerSoundSlots) {
    return;
  }
  SoundSlot& s = R(racer).soundSlots[slot];
  const SoundSlotState state = StateOf(s);
  if (state == SoundSlotState::Full || state == SoundSlotState::FadingIn) {
    SetState(s, SoundSlotState::FadingOut);
    s.rate = seconds > SceneZero() ? FadeRate(seconds) : SceneOne();
  }
}

void Racer::FadeOutAllSounds(u32 racer, u8 mute, f32 seconds) {
  Racer& r = R(racer);
  for (u32 i = 0; i < kRacerSoundSlots; ++i) {
    SoundSlot& s = r.soundSlots[i];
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
    s.instance = object != 0 ? ObjectRegistry::AcquireById(ObjectRegistry::Instance(),
                                                           Translate<RegisteredObject>(object)->identifier)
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
  r.soundHoldCounter = left > 0 ? left : 0;
  if (s32{r.soundHoldCounter} == 0) {
    FadeOutSound(racer, kHeldSlot, TheRacerConstants().soundFadeTime);
  }
}

void Racer::StartPitchRampUp(u32 racer) {
  Racer& r = R(racer);
  const RacerConstants& c = TheRacerConstants();
  r.pitchRampState = static_cast<u32>(PitchRampState::RampingUp);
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
