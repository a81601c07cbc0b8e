#pragma once

// For tests of the playfield sound bank and of the pieces that play on it:
// a scripted playable object for every voice of every channel, registered
// with the scripted registry, and the bank of a mode filled with them in
// reserved image memory (no heap block), enabled. The queries read the bank
// and the objects' recorded calls.

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "port/game/render/components/object_sounds.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/sound/service/sound_framework.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace sound_bank_test {

// The conversion's values: a floor of 2^-16, a scale of -2000, a cap of 9700.
inline void InstallAttenuationScale(orv::testing::ImageBuilder& image) {
  image.DoubleAt(kAttenuationFloorDouble, 1.0 / 65536.0);
  image.FloatAt(kAttenuationFactorFloat, -2000.0f);
  image.FloatAt(kAttenuationLimitFloat, 9700.0f);
}

class RecordedBank {
 public:
  // The handle of voice j of the channel.
  static constexpr u32 Handle(u32 channel, u32 j) { return 0x5B000000u + channel * 16 + j; }

  // Every channel gets the table's voice count unless counts are given; the
  // effects level is 1.
  RecordedBank(orv::testing::ImageBuilder& image, playable_test::PlayableObjects& objects, u32 mode,
               std::vector<u32> counts = {})
      : objects_(objects), mode_(mode) {
    InstallAttenuationScale(image);
    GetStateHandles().activeLevel = 1.0f;
    ObjectSoundChannels& bank = ObjectSounds::Channels(mode);
    for (u32 c = 0; c < kSoundChannelCount; ++c) {
      const u32 n = c < counts.size() ? counts[c] : ObjectSounds::kChannelTable[c].voices;
      bank.voiceCount[c] = n;
      bank.nextVoice[c] = 0;
      bank.voices[c] = n != 0 ? image.Reserve(n * sizeof(ObjectSoundEntry), 4) : 0u;
      for (u32 j = 0; j < n; ++j) {
        ObjectSoundEntry& e = Translate<ObjectSoundEntry>(bank.voices[c])[j];
        e.source = 0;
        e.soundHandle = Handle(c, j);
        objects_.Add(Handle(c, j), playable_test::kSingleType);
      }
    }
    ObjectSounds::Enabled(mode) = 1;
  }

  ObjectSoundChannels& bank() const { return ObjectSounds::Channels(mode_); }
  const ObjectSoundEntry& Entry(u32 channel, u32 j) const {
    return Translate<ObjectSoundEntry>(bank().voices[channel])[j];
  }
  // The voices of the channel that name the source.
  std::vector<u32> VoicesOf(u32 channel, u32 source) const {
    std::vector<u32> out;
    for (u32 j = 0; bank().voices[channel] != 0u && j < bank().voiceCount[channel]; ++j) {
      if (Entry(channel, j).source == source) {
        out.push_back(j);
      }
    }
    return out;
  }
  bool Holds(u32 channel, u32 source) const { return !VoicesOf(channel, source).empty(); }
  // How often the voices that now name the source were started.
  u32 Starts(u32 channel, u32 source) const {
    u32 n = 0;
    for (u32 j : VoicesOf(channel, source)) {
      n += Count(ObjectOf(channel, j), framework_slot::kStart);
    }
    return n;
  }
  // The last attenuation given to the source's first voice of the channel,
  // or -1 when there is none.
  s64 LastAttenuation(u32 channel, u32 source) const { return Last(channel, source, framework_slot::kSetAttenuation); }
  // The last pitch value given to the source's first voice, NaN for none.
  f32 LastParameter(u32 channel, u32 source) const {
    const s64 bits = Last(channel, source, framework_slot::kSetPitch);
    return bits < 0 ? NAN : std::bit_cast<f32>(static_cast<u32>(bits));
  }
  // The attenuation the bank gives for a level at effects level 1.
  static s64 Attenuation(f32 level) { return GainToAttenuationU16(level); }

  u32 ObjectOf(u32 channel, u32 j) const { return ObjectRegistry::FindById(objects_.registry(), Handle(channel, j)); }

 private:
  u32 Count(u32 object, u32 slot) const {
    u32 n = 0;
    for (const playable_test::Call& c : objects_.calls()) {
      n += c.object == object && c.slot == slot ? 1u : 0u;
    }
    return n;
  }
  s64 Last(u32 channel, u32 source, u32 slot) const {
    const std::vector<u32> voices = VoicesOf(channel, source);
    if (voices.empty()) {
      return -1;
    }
    const u32 object = ObjectOf(channel, voices.front());
    s64 last = -1;
    for (const playable_test::Call& c : objects_.calls()) {
      if (c.object == object && c.slot == slot) {
        last = c.argument;
      }
    }
    return last;
  }

  playable_test::PlayableObjects& objects_;
  u32 mode_;
};

}  // namespace sound_bank_test
