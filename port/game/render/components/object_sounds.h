#pragma once

// The playfield mode's bank of twenty sound channels. A channel owns a few
// voices, each a playable object of the sound framework addressed by its
// handle; playing a cue takes the channel's next voice in rotation, notes
// which object asked for it (the source), restarts it and levels it from
// the effects level. The other operations find the voice a source started
// and stop it, re-level it or hand it a parameter. The mode's set-up fills
// the channels from a fixed table of sound names when a match begins.

#include <cstddef>
#include <type_traits>

#include "port/game/render/components/playfield_mode.h"
#include "port/generated/default/orvendrake_pch.h"

// One voice of a channel.
struct ObjectSoundEntry {
  be<u32> source;       // +0: the object that last started the voice; 0 = none
  be<u32> soundHandle;  // +4: the voice's playable object, 0 when set-up found none
};
static_assert(sizeof(ObjectSoundEntry) == 8);
static_assert(std::is_trivially_copyable_v<ObjectSoundEntry>);

inline constexpr u32 kSoundChannelCount = 20;

// The bank's three channel arrays as the mode holds them; the enable byte
// lies apart (PlayfieldMode::kSoundEnabled).
struct ObjectSoundChannels {
  be<u32> voices[kSoundChannelCount];      // ObjectSoundEntry arrays
  be<u32> voiceCount[kSoundChannelCount];  // 0 = channel not in use
  be<u32> nextVoice[kSoundChannelCount];   // the voice the next play takes
};
static_assert(sizeof(ObjectSoundChannels) == 240);
static_assert(std::is_trivially_copyable_v<ObjectSoundChannels>);
static_assert(PlayfieldMode::kSoundChannels + sizeof(ObjectSoundChannels) <= PlayfieldMode::kSoundEnabled);

namespace ObjectSounds {

inline constexpr u32 kChannelCount = kSoundChannelCount;
// The channel whose level is set per source.
inline constexpr u32 kLevelChannel = 19;
// The fixed cues, and the turn switch's (played the same way).
inline constexpr u32 kFixedCue1 = 0x87ACC016;
inline constexpr u32 kFixedCue2 = 0xE5D94703;
inline constexpr u32 kTurnSwitchCue = 0x13AA24C0;

// The mode's bank and its enable byte. The operations below do nothing for
// a mode of 0: a piece off any board reaches no game object.
ObjectSoundChannels& Channels(u32 mode);
u8& Enabled(u32 mode);

// Plays the channel's next voice for the source, cutting off whatever it
// still sounded.
void PlayNext(u32 mode, u32 channel, u32 source);
// As PlayNext, unless a voice of the channel already names the source.
void PlayUnique(u32 mode, u32 channel, u32 source);
// Stops the first voice of the channel that names the source and forgets
// the source; works while the bank is disabled too.
void StopValue(u32 mode, u32 channel, u32 source);
// Levels the source's first voice of channel 19 at the effects level times
// the level.
void SetSourceLevel(u32 mode, u32 source, f32 level);
inline void SetChannelLevel(u32 mode, u32 source, f32 level) { SetSourceLevel(mode, source, level); }
// Hands the value to the pitch operation of the source's first voice of
// the channel, recording the voice as the typed look-up's last hit.
void SetSourceParameter(u32 mode, u32 channel, u32 source, f32 value);
inline void ApplyToObjectById(u32 mode, u32 channel, u32 source, f32 value) {
  SetSourceParameter(mode, channel, source, value);
}
// Disables the bank, forgets every source and stops every voice.
void StopAll(u32 mode);
// Restarts a fixed playable object and levels it from the effects level.
void PlayCue(u32 identifier);
inline void PlayFixedCue1(u32 /*mode*/) { PlayCue(kFixedCue1); }
inline void PlayFixedCue2(u32 /*mode*/) { PlayCue(kFixedCue2); }

// Fills every channel with its voices from the channel table and enables
// the bank. A repeated set-up keeps the arrays and the voices it finds and
// only asks again for voices that have none.
void Setup(u32 mode);
// Gives the voice arrays back; the counts stay, the voices are not stopped.
void ReleaseVoices(u32 mode);

// The channel table: per channel its voice count and sound name identifier.
struct ChannelSpec {
  u32 voices;
  u32 identifier;
};
extern const ChannelSpec kChannelTable[kChannelCount];

}  // namespace ObjectSounds
