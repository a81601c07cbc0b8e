#pragma once

// Sound cues at points in time of an animation. When an object's animation
// advances, the list starts every cue of that animation whose time was
// crossed, at the object's position, and keeps attached sounds following
// the object. The entry table is data loaded with the object: the list
// does not own it.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct SoundEventEntry {
  be<u32> flags;  // +0: SoundEventFlag bits
  be<u32> sound;  // +4: sound identifier in the sound object registry
  be<u32> key;    // +8: the animation the entry belongs to
  be<f32> time;   // +12: in animation units, times the global time scale
};
static_assert(sizeof(SoundEventEntry) == 16);
static_assert(std::is_trivially_copyable_v<SoundEventEntry>);

namespace SoundEventFlag {
inline constexpr u32 kAttached = 0x01;   // follows the object on every update
inline constexpr u32 kStartFlag = 0x02;  // passed to the start call
inline constexpr u32 kNeverStart = 0x04;
}  // namespace SoundEventFlag

struct SoundEventList {
  be<u32> classTable;    // +0
  be<u32> reserved0[3];  // +4
  be<u32> entries;       // +16: the first of `count` entries, 0 when none
  be<u16> count;         // +20
  u8 reserved1[10];      // +22
  be<f32> position[4];   // +32: handed to the sound calls
  be<f32> second[4];     // +48
  be<u32> word64;        // +64

  static SoundEventList& At(u32 list) { return *Translate<SoundEventList>(list); }

  static void Construct(u32 list);
  static void Destruct(u32 list);
  // Slot 0: the destructor, then frees the list when bit 0 of `flags` is set.
  static u32 DeletingDestructor(u32 list, u32 flags);
  // Position := the vector at byte 48 of `source`; second vector := zero.
  static void CopyVectors(u32 list, u32 source);
  // Fires the entries of animation `key` whose time lies between the two
  // times; with previous > current the animation looped at `loop_end`.
  static void Update(u32 list, u32 key, f32 previous, f32 current, f32 loop_end);

  static u32 ClassTableAddress();
  // The global time scale of entry times, and the constant of the second
  // vector's y that the constructor writes.
  static be<f32>& TimeScale();
  static f32 SecondVectorY();
};
static_assert(sizeof(SoundEventList) == 68);
static_assert(offsetof(SoundEventList, entries) == 16 && offsetof(SoundEventList, count) == 20 &&
              offsetof(SoundEventList, position) == 32 && offsetof(SoundEventList, second) == 48 &&
              offsetof(SoundEventList, word64) == 64);
static_assert(std::is_trivially_copyable_v<SoundEventList>);
