#pragma once

// The sound channels of a game object that pieces and other objects play
// their cues on, each sound keyed by its source (the object that asked for
// it), so that the source later stops or re-levels exactly its own sound.
// Least form: no voices are started; the bank keeps which (object, channel,
// source) sounds play, with their level and parameter, and records every
// call ("ObjectSounds::PlayNext <channel> <source>" and so on).

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

namespace ObjectSounds {

inline constexpr u32 kChannelCount = 20;
// The channel whose level is set per source.
inline constexpr u32 kLevelChannel = 19;

// Plays the channel's next sound for the source.
void PlayNext(u32 object, u32 channel, u32 source);
// As PlayNext, unless the channel already holds a sound of the source.
void PlayUnique(u32 object, u32 channel, u32 source);
// Stops the channel's sound of the source.
void StopValue(u32 object, u32 channel, u32 source);
// The level of the source's channel-19 sound.
void SetSourceLevel(u32 object, u32 source, f32 level);
inline void SetChannelLevel(u32 object, u32 source, f32 level) { SetSourceLevel(object, source, level); }
// The second playback parameter of the channel's sound of the source.
void SetSourceParameter(u32 object, u32 channel, u32 source, f32 value);
inline void ApplyToObjectById(u32 object, u32 channel, u32 source, f32 value) {
  SetSourceParameter(object, channel, source, value);
}

// What the bank keeps of one playing sound.
struct Sound {
  be<u32> object;     // +0: 0 for a free entry
  be<u32> channel;    // +4
  be<u32> source;     // +8
  be<u32> starts;     // +12: how often it was started
  be<f32> level;      // +16
  be<f32> parameter;  // +20
};
static_assert(sizeof(Sound) == 24);
static_assert(std::is_trivially_copyable_v<Sound>);
inline constexpr u32 kMaxSounds = 64;

// The playing sound of the source on the channel, or nullptr.
const Sound* Find(u32 object, u32 channel, u32 source);
bool IsPlaying(u32 object, u32 channel, u32 source);

}  // namespace ObjectSounds

// The game object's controller vibration: pattern n's two records registered
// with the input manager for the playing pads, and entry 3 reset. Least
// forms: they record "GameObject::AttachSlotRecords <n>" and
// "GameObject::RefreshSlotLayers".
void AttachSlotRecords(u32 player, u32 pattern);
void RefreshSlotLayers();
