/*
 * Plays, fades and stops sounds on rings of voices, one ring per sound group. PlayVoice takes the
 * voice at the group's cursor and starts its fade-in, FadeVoice finds a voice by tag and starts
 * its fade-out, and UpdateVoices moves both fades on by the tick step and sends each voice its
 * level. Fades advance only when UpdateVoices runs, so their length depends on one call per tick.
 * A group without a voice array is passed over.
 */
#include <cmath>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/maths/numeric_conversions.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_mode.h"

namespace vs = sound_voice_state;

namespace {

// The group's voices, or null for a group outside the table or one without
// an array (its allocation failed, or the pools were released).
SoundGroupVoice* Voices(MatchMode& m, s32 group) {
  if (group < 0 || group >= static_cast<s32>(kSoundGroupCount)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Match mode: sound group {} refused", group);
    return nullptr;
  }
  const u32 voices = m.soundVoices[group];
  return voices != 0 ? Translate<SoundGroupVoice>(voices) : nullptr;
}

// Indexes without a check of its own; callers ask only after Voices has accepted the group.
s32 VoiceCount(const MatchMode& m, s32 group) { return m.soundCounts[group]; }

// The framework object of the voice's handle, while the registry exists.
u32 FrameworkObject(const SoundGroupVoice& v) {
  return ObjectRegistry::Instance() != 0 ? ObjectRegistry::FindTypedCached(v.handle) : 0u;
}

void Stop(const SoundGroupVoice& v) {
  if (const u32 object = FrameworkObject(v); object != 0) {
    GuestVirtualCall<void>(object, HandleObject::kStopSlot);
  }
}

// The level-to-attenuation conversion, single precision; 10000 is silent.
u32 Attenuation(f32 x) {
  // Written as a negated >= so that NaN counts as silent too; with a positive floor, zero and
  // negative levels never reach log10.
  if (!(static_cast<f64>(x) >= Load<f64>(kAttenuationFloorDouble))) {
    return 10000;
  }
  const f32 y = static_cast<f32>(std::log10(x)) * Load<f32>(kAttenuationFactorFloat);
  if (Load<f32>(kAttenuationLimitFloat) < y) {
    return 10000;
  }
  // With a factor of -1000, level 0.5 gives log10 -0.301 and so 301; level 1 gives 0.
  return static_cast<u32>(TruncateToS32(y)) & 0xFFFF;
}

f32 Dt() { return TickStepVector()[0]; }

}  // namespace

void MatchMode::PlayVoice(u32 mode, s32 group, u32 tag, f32 fade_time) {
  MatchMode& m = At(mode);
  SoundGroupVoice* voices = Voices(m, group);
  const s32 count = voices != nullptr ? VoiceCount(m, group) : 0;
  if (count <= 0) {
    return;
  }
  s32 i = m.soundCursor[group];
  if (i < 0 || i >= count) {
    i = 0;
  }
  // The voice is taken whatever its state, so once the ring is full a new play replaces the oldest
  // one and its tag.
  SoundGroupVoice& v = voices[i];
  v.tag = tag;
  HandleObject::SetActive(v.handle, 1);
  HandleObject::CallSlot28(v.handle, GainToAttenuationU16(SoundLevel()));
  v.state = vs::kFadingIn;
  v.fadeTime = fade_time;
  v.elapsed = MatchZero();
  m.soundCursor[group] = i + 1 >= count ? 0 : i + 1;
}

void MatchMode::FadeVoice(u32 mode, s32 group, u32 tag, f32 fade_time) {
  MatchMode& m = At(mode);
  SoundGroupVoice* voices = Voices(m, group);
  const s32 count = voices != nullptr ? VoiceCount(m, group) : 0;
  if (count <= 0) {
    return;
  }
  const s32 start = m.soundCursor[group] >= 0 && m.soundCursor[group] < count ? m.soundCursor[group].value() : 0;
  s32 i = start;
  // Starts at the cursor, the slot used longest ago, and gives up after one full turn, which keeps
  // an unknown tag from looping forever.
  while (voices[i].tag != tag) {
    i = i >= count - 1 ? 0 : i + 1;
    if (i == start) {
      return;
    }
  }
  SoundGroupVoice& v = voices[i];
  v.state = vs::kFadingOut;
  v.fadeTime = fade_time;
  v.elapsed = MatchZero();
  // Clearing the tag lets a second fade of the same tag reach the next voice that carries it.
  v.tag = 0;
}

void MatchMode::UpdateVoices(u32 mode) {
  MatchMode& m = At(mode);
  const f32 zero = MatchZero();
  const f32 one = MatchOne();
  const f32 dt = Dt();
  for (s32 g = 0; g < static_cast<s32>(kSoundGroupCount); ++g) {
    SoundGroupVoice* voices = Voices(m, g);
    const s32 count = voices != nullptr ? VoiceCount(m, g) : 0;
    for (s32 i = 0; i < count; ++i) {
      SoundGroupVoice& v = voices[i];
      f32 level = one;
      if (v.state == vs::kFadingIn) {
        // Tested before the step is added, so the update that reaches fadeTime still sends the
        // final level and the next one changes state.
        if (v.elapsed < v.fadeTime) {
          v.elapsed = v.elapsed + dt;
          level = v.fadeTime == zero ? one : v.elapsed / v.fadeTime;
        } else {
          v.state = vs::kSteady;
        }
      } else if (v.state == vs::kFadingOut) {
        if (v.elapsed < v.fadeTime) {
          v.elapsed = v.elapsed + dt;
          level = v.fadeTime == zero ? one - one : one - v.elapsed / v.fadeTime;
        } else {
          v.state = vs::kIdle;
          v.tag = 0;
          // level is still One here, so the object is stopped first and then given the full level.
          Stop(v);
        }
      }
      // A fade shorter than a frame overshoots; past One the attenuation
      // would wrap around to a loud value.
      level = std::fmin(std::fmax(level, zero), one);
      const u32 attenuation = Attenuation(SoundLevel() * level);
      if (const u32 object = FrameworkObject(v); object != 0) {
        GuestVirtualCall<u32>(object, HandleObject::kSetLevelSlot, attenuation);
      }
    }
  }
}

// Leaves the cursors alone, so the next play goes on round the ring from where it was.
void MatchMode::StopAllVoices(u32 mode) {
  MatchMode& m = At(mode);
  for (s32 g = 0; g < static_cast<s32>(kSoundGroupCount); ++g) {
    SoundGroupVoice* voices = Voices(m, g);
    const s32 count = voices != nullptr ? VoiceCount(m, g) : 0;
    for (s32 i = 0; i < count; ++i) {
      SoundGroupVoice& v = voices[i];
      v.tag = 0;
      Stop(v);
      v.state = vs::kIdle;
      v.elapsed = MatchZero();
      v.fadeTime = MatchZero();
    }
  }
}
