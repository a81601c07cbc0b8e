/*
 * Keeps a bank of sound channels for each mode object, where a channel is a guest-memory array of
 * voices used in rotation. Setup fills the arrays and enables the bank. Playing a channel tags the
 * next voice with its source, and later calls look that tag up to stop the voice or change its
 * level or pitch. StopAll silences the voices and blocks new ones until the next Setup;
 * ReleaseVoices frees the arrays, after which lookups find nothing.
 */
#include "port/game/render/components/object_sounds.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_framework.h"

namespace ObjectSounds {

// The position in the table is the channel number, so entries cannot be reordered without changing
// what callers play. The first value is the number of voices, the second the identifier Setup
// looks up.
const ChannelSpec kChannelTable[kChannelCount] = {
    {4, 0xDE20EF05}, {4, 0x05881A8B}, {4, 0x7D01442C}, {4, 0x0AFB99F2}, {4, 0x5031D5E8},
    {4, 0x16471C11}, {4, 0x44A64271}, {4, 0xD9C0BFDF}, {4, 0xA66B52C1}, {4, 0x957F7F93},
    {4, 0x85436029}, {4, 0xF75CF4E9}, {6, 0x9A94CD89}, {4, 0x7D49ABF6}, {4, 0x4A2E290C},
    {4, 0x5ADCAFE9}, {4, 0x50D64BB7}, {4, 0x83929192}, {4, 0x23DA5164}, {6, 0x769D6E05},
};

namespace {

// The game's effects level, which a script native sets.
f32 EffectsLevel() { return GetStateHandles().activeLevel; }

ObjectSoundEntry* Entries(const ObjectSoundChannels& bank, u32 channel) {
  return Translate<ObjectSoundEntry>(bank.voices[channel]);
}

// The channel's voices, or 0 for a channel out of range, not in use, or
// whose array could not be allocated.
u32 UsableCount(const ObjectSoundChannels& bank, u32 channel) {
  // The range test has to come first, because the channel indexes the array in the second test.
  if (channel >= kChannelCount || bank.voices[channel] == 0u) {
    return 0;
  }
  return bank.voiceCount[channel];
}

// The first voice of the channel that names the source, or nullptr.
ObjectSoundEntry* FindSource(const ObjectSoundChannels& bank, u32 channel, u32 source) {
  const u32 count = UsableCount(bank, channel);
  ObjectSoundEntry* entries = count != 0 ? Entries(bank, channel) : nullptr;
  // A free voice has source 0, so searching for 0 finds the first free voice; real sources need a
  // non-zero value.
  for (u32 i = 0; i < count; ++i) {
    if (entries[i].source == source) {
      return &entries[i];
    }
  }
  return nullptr;
}

void StopEntry(ObjectSoundEntry& entry) {
  // Cleared before the registry is checked, so the voice becomes free even when there is no
  // registry to stop its sound through.
  entry.source = 0;
  if (ObjectRegistry::Instance() == 0) {
    return;
  }
  if (const u32 object = ObjectRegistry::FindTypedCached(entry.soundHandle); object != 0) {
    GuestVirtualCall<void>(object, framework_slot::kStop);
  }
}

void Play(u32 mode, u32 channel, u32 source) {
  ObjectSoundChannels& bank = Channels(mode);
  const u32 count = UsableCount(bank, channel);
  if (count == 0) {
    return;
  }
  // The rotation stays below the count; a broken index restarts it rather
  // than reach past the array.
  u32 i = bank.nextVoice[channel];
  if (i >= count) {
    i = 0;
  }
  ObjectSoundEntry& entry = Entries(bank, channel)[i];
  // Takes the voice over even if another source still holds it; that source can then no longer be
  // found through this voice.
  entry.source = source;
  PlayCue(entry.soundHandle);
  // With four voices the index runs 0, 1, 2, 3 and back to 0, so a fifth play reuses the first
  // voice.
  bank.nextVoice[channel] = i + 1 < count ? i + 1 : 0u;
}

}  // namespace

ObjectSoundChannels& Channels(u32 mode) {
  return *Translate<ObjectSoundChannels>(mode + PlayfieldMode::kSoundChannels);
}
u8& Enabled(u32 mode) { return *Translate<u8>(mode + PlayfieldMode::kSoundEnabled); }

void PlayCue(u32 identifier) {
  HandleObject::SetActive(identifier, 1);
  HandleObject::CallSlot28(identifier, GainToAttenuationU16(EffectsLevel()));
}

void PlayNext(u32 mode, u32 channel, u32 source) {
  if (mode == 0) {
    return;
  }
  if (Enabled(mode) == 0) {
    return;
  }
  Play(mode, channel, source);
}

void PlayUnique(u32 mode, u32 channel, u32 source) {
  if (mode == 0) {
    return;
  }
  // Nothing here clears a source when its sound ends by itself, so the same source stays blocked
  // until it is stopped, its voice is reused or Setup runs again.
  if (Enabled(mode) == 0 || FindSource(Channels(mode), channel, source) != nullptr) {
    return;
  }
  Play(mode, channel, source);
}

void StopValue(u32 mode, u32 channel, u32 source) {
  if (mode == 0) {
    return;
  }
  // Frees only the first match. A source started several times through PlayNext can hold several
  // voices and needs one call for each.
  if (ObjectSoundEntry* entry = FindSource(Channels(mode), channel, source); entry != nullptr) {
    StopEntry(*entry);
  }
}

void SetSourceLevel(u32 mode, u32 source, f32 level) {
  if (mode == 0) {
    return;
  }
  ObjectSoundEntry* entry = FindSource(Channels(mode), kLevelChannel, source);
  if (entry == nullptr) {
    return;
  }
  if (const u32 object = ObjectRegistry::FindTypedCached(entry->soundHandle); object != 0) {
    // The source's level scales the effects level before the conversion: 0.8 and 0.5 give a gain
    // of 0.4.
    GuestVirtualCall<u32>(object, framework_slot::kSetAttenuation, GainToAttenuationU16(EffectsLevel() * level));
  }
}

void SetSourceParameter(u32 mode, u32 channel, u32 source, f32 value) {
  if (mode == 0) {
    return;
  }
  ObjectSoundEntry* entry = FindSource(Channels(mode), channel, source);
  if (entry == nullptr) {
    return;
  }
  const u32 registry = ObjectRegistry::Instance();
  const u32 handle = entry->soundHandle;
  if (registry == 0 || handle == ObjectRegistry::kNoIdentifier) {
    return;
  }
  const u32 object = ObjectRegistry::FindById(registry, handle);
  if (object == 0 || !ObjectRegistry::IsPlayableType(Translate<NamedObject>(object)->typeNameId)) {
    return;
  }
  // Identifier and object are stored as a pair, so the remembered hit keeps naming the object that
  // was just found.
  Store<u32>(ObjectRegistry::kLastHitIdentifier, handle);
  Store<u32>(ObjectRegistry::kLastHitObject, object);
  GuestVirtualCall<void>(object, framework_slot::kSetPitch, value);
}

void StopAll(u32 mode) {
  if (mode == 0) {
    return;
  }
  // Clears the flag as well as stopping the voices, so PlayNext and PlayUnique are ignored until
  // Setup sets it again.
  Enabled(mode) = 0;
  ObjectSoundChannels& bank = Channels(mode);
  for (u32 channel = 0; channel < kChannelCount; ++channel) {
    // The count is a signed bound, as the game reads it.
    const s32 count = static_cast<s32>(UsableCount(bank, channel));
    for (s32 i = 0; i < count; ++i) {
      StopEntry(Entries(bank, channel)[i]);
    }
  }
}

void Setup(u32 mode) {
  ObjectSoundChannels& bank = Channels(mode);
  for (u32 channel = 0; channel < kChannelCount; ++channel) {
    bank.voiceCount[channel] = kChannelTable[channel].voices;
  }
  for (u32 channel = 0; channel < kChannelCount; ++channel) {
    const u32 count = bank.voiceCount[channel];
    bank.nextVoice[channel] = 0;
    // An earlier set-up's array is kept, with the voices it holds: a new
    // array per match would leak the old one and its voices.
    if (bank.voices[channel] == 0u) {
      const u32 array = AllocateMemory(count * sizeof(ObjectSoundEntry));
      bank.voices[channel] = array;
      // Handles are zeroed because the loop below takes a non-zero handle as already acquired, and
      // fresh memory may hold anything. After a failed allocation the array is 0 and nothing is
      // written.
      for (u32 j = 0; array != 0 && j < count; ++j) {
        Entries(bank, channel)[j].soundHandle = 0;
      }
    }
    if (bank.voices[channel] == 0u || count == 0) {
      continue;
    }
    for (u32 j = 0; j < bank.voiceCount[channel]; ++j) {
      ObjectSoundEntry& entry = Entries(bank, channel)[j];
      // A handle from an earlier Setup is kept and not acquired twice, while a voice whose lookup
      // failed then is tried again.
      if (entry.soundHandle == 0u) {
        const u32 object = ObjectRegistry::FindTypedCached(kChannelTable[channel].identifier);
        entry.soundHandle = object != 0 ? ObjectRegistry::AcquireById(ObjectRegistry::Instance(),
                                                                      Translate<NamedObject>(object)->identifier)
                                        : 0u;
      }
      entry.source = 0;
    }
  }
  Enabled(mode) = 1;
}

// Does not stop playing sounds, and no voice can be found afterwards, so any StopAll has to come
// first. Zeroing each pointer makes a second call harmless and lets Setup allocate anew.
void ReleaseVoices(u32 mode) {
  ObjectSoundChannels& bank = Channels(mode);
  for (u32 channel = 0; channel < kChannelCount; ++channel) {
    bank.nextVoice[channel] = 0;
    if (const u32 array = bank.voices[channel]; array != 0) {
      FreeMemory(array);
      bank.voices[channel] = 0;
    }
  }
}

}  // namespace ObjectSounds
