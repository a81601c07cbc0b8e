#pragma once

// The routines through which the frame loop and the script natives drive
// the sound-object framework (the per-frame crossfade, level resets, the
// second list, stop-and-drain), and small list, record and random-number
// utilities.

#include <type_traits>

#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/orvendrake_pch.h"

// ObjectRegistry::PresetEntryState and ObjectSystem's second-list and drain
// operations are declared with the framework (sound_framework.h) and
// defined here.

// The crossfade between the incoming and the outgoing object, once per frame.
void UpdateSoundCrossfade(u32 elapsed);
void ResetSoundLevels();

// The crossfade's values: the level, rate and two volume factors are data
// of the game; the end level, the curve factor and the random scale are
// constants of the image, the port's values here. The data starts at the
// port's values too: the level at the end level, rate 0, both factors 1.
struct SoundCrossfade {
  be<f32> level;             // +0: L
  be<f32> rate;              // +4: R, change of L per unit of elapsed time
  be<u32> incoming;          // +8: I
  be<u32> outgoing;          // +12: O
  be<f32> volumeFactors[2];  // +16: V1, V2
};
SoundCrossfade& Crossfade();
inline constexpr f32 kCrossfadeEndLevel = 0.0f;         // E
inline constexpr f32 kCrossfadeCurveFactor = 10000.0f;  // K
inline constexpr u32 kMasterObjectId = 0xD1487E53;
inline constexpr u32 kLevelResetObjectId = 0x8BB87623;
inline constexpr u32 kPresetLevel = 15;
inline constexpr u32 kPresetWord = 3500;

// The two levels and two words of the master-level object that the level
// reset silences.
struct MasterLevelFields {
  static constexpr u32 kOffset = 36;
  be<u16> firstLevel;   // +36
  be<u16> secondLevel;  // +38
  be<u32> firstWord;    // +40
  be<u32> secondWord;   // +44
};
static_assert(sizeof(MasterLevelFields) == 12);

// S × the next random output, in single precision.
f32 RandomFloat();
inline constexpr f32 kRandomFloatScale = 2.3283064e-10f;  // S: 2^-32

// A free list: its head in its third word; a node's link in its second.
namespace FreeList {
void Push(u32 list, u32 node);
u32 Pop(u32 list);
}  // namespace FreeList

// The record after this one: its address plus its size (second word).
u32 NextSizedRecord(u32 record);

// Adds the base to the word at base + offset of every {u16 tag, u16, u32
// offset} entry before the first with tag 0; the words stay inside the
// allocation holding the base and the list inside its own.
void ApplyRelocations(u32 base, u32 list);

// The group's four empty operations.
void EmptyFrameworkOperation();
