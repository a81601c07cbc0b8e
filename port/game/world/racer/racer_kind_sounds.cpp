// The kinds' own sounds follow the racer's gain and pitch: each kind's
// sound step is the common sound update and then these two values on each
// of its extra instances.

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/racer/racer.h"

namespace {

// The sound instance's operations, from the framework's slot map.
constexpr u32 kSoundSetAttenuation = framework_slot::kSetAttenuation;
constexpr u32 kSoundSetPitch = framework_slot::kSetPitch;

// An instance that does not resolve (one missing at construction holds 0)
// is passed over.
void ServeKindSound(const Racer& r, u32 identifier) {
  const u32 sound = ObjectRegistry::FindTypedCached(identifier);
  if (sound == 0) {
    return;
  }
  GuestVirtualCall<void>(sound, kSoundSetAttenuation, GainToAttenuationU16(r.gain));
  GuestVirtualCall<void>(sound, kSoundSetPitch, f32{r.pitchScale});
}

}  // namespace

void RacerKind1::UpdateSoundLevels(u32 racer) {
  Racer::UpdateSounds(racer);
  const RacerKind1& k = At(racer);
  ServeKindSound(k.racer, k.firstSound);
  ServeKindSound(k.racer, k.bumpSound);
}

void RacerKind2::UpdateSoundLevels(u32 racer) {
  Racer::UpdateSounds(racer);
  const RacerKind2& k = At(racer);
  ServeKindSound(k.racer, k.firstSound);
  ServeKindSound(k.racer, k.crashSound);
}

void RacerKind3::UpdateSoundLevels(u32 racer) {
  Racer::UpdateSounds(racer);
  const RacerKind3& k = At(racer);
  ServeKindSound(k.racer, k.kindSound);
}
