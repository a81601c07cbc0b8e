#pragma once

// The plain record of one placed sound that the sound definitions fill:
// the settings the sound will get (position, a pair of distances, level,
// pitch, positioning mode, the sound's identifier and a second one), kept
// as data rather than applied to a live object.

#include <cstddef>
#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct SoundInstanceRecord {
  NamedObject base;      // +0: the base type-name identifier
  be<u32> reservedWord;  // +12
  be<f32> position[3];   // +16
  be<f32> pairFirst;     // +28: the trigger radius, K4
  be<f32> pairSecond;    // +32
  be<u16> level;         // +36
  u8 unused38[2];
  be<f32> pitch;            // +40
  be<u32> positioningMode;  // +44: 0, 1 or 2
  be<u32> soundId;          // +48: not set by the constructor
  be<s32> secondId;         // +52: -1 none
  u8 flagA;                 // +56
  u8 flagB;                 // +57
  u8 unused58[2];
  be<u32> extraValue;  // +60

  // The defaults of every field but the sound identifier and the base.
  static void ResetDefaults(u32 record);
  // NamedObject::SetName (text, 1): the identifier of the text, 0 for none.
  static u32 SetNameText(u32 record, u32 text);
  // The destructor body: the base's.
  static void Destruct(u32 record);
};
static_assert(offsetof(SoundInstanceRecord, pairFirst) == 28 && offsetof(SoundInstanceRecord, level) == 36);
static_assert(offsetof(SoundInstanceRecord, pitch) == 40 && offsetof(SoundInstanceRecord, secondId) == 52);
static_assert(offsetof(SoundInstanceRecord, flagA) == 56 && sizeof(SoundInstanceRecord) == 64);
static_assert(std::is_trivially_copyable_v<SoundInstanceRecord>);

// The same record under the name its placement callers use.
struct SoundPlacement {
  // The class's table, the base type-name identifier, identifier 0 and the
  // defaults. Answers the record.
  static u32 Construct(u32 record);
};

// The second value's default (the port's; the image keeps its own).
inline constexpr f32 kPlacementSecondValue = 1.0f;
u32 SoundPlacementClassTable();
