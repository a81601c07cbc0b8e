#pragma once

// Fade sets change the levels of level controls over time. A fade set
// entry names its target control by its identifier and carries two ramps,
// a 16-bit level ramp and a float factor ramp. Applying a set writes each
// entry's current level into its target and takes the target's values as
// the ramps' start (or only rewinds the ramps); the set's per-frame step
// advances every entry and adds its current level and factor into its
// target's modifiers, which the control averages once per frame.

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/objects/sound_records.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/generated/default/orvendrake_pch.h"

struct FadeFloatRamp {
  be<f32> start;
  be<f32> end;
  be<u32> duration;
  be<u32> elapsed;
};
static_assert(sizeof(FadeFloatRamp) == 16);

struct FadeSetEntry {
  NamedObject base;         // +0: the identifier is the target control's
  LevelRamp levelRamp;      // +12: read by ReadNumericField
  FadeFloatRamp floatRamp;  // +24

  static constexpr std::string_view kClassName = "FadeSetEntry";

  // Identifier 0, the level ramp {0, 0, 0, 0}, the float ramp {K1, K1, 0,
  // 0}. Answers the entry.
  static u32 Construct(u32 entry);
  static u32 Destroy(u32 entry, u32 flags);
  // Moves both ramps on by delta (capped at their durations): 1 while
  // either still runs, else 0.
  static u32 Advance(u32 entry, u32 delta);
  // Everything but the class: the identifier and both ramps.
  static u32 AssignFrom(u32 entry, u32 source);
};
static_assert(offsetof(FadeSetEntry, levelRamp) == 12 && offsetof(FadeSetEntry, floatRamp) == 24);
static_assert(sizeof(FadeSetEntry) == 40);
static_assert(std::is_trivially_copyable_v<FadeSetEntry>);

struct FadeSet {
  NamedObject base;    // +0
  be<u32> owner;       // +12: where the target controls are looked up
  PooledList entries;  // +16: FadeSetEntry pointers, in insertion order
  be<s32> fadeTime;    // +32: the duration given to entries added; -1 none
  u8 applied;          // +36: set by Apply; the step runs while it is set and clears it once all entries are done
  u8 restartOnly;      // +37: Apply only rewinds the ramps; the step does nothing while it is 0
  u8 direction;        // +38: how the ramps are read (ReadNumericField's direction)
  u8 unused39;

  static constexpr std::string_view kClassName = "FadeSet";
  static constexpr s32 kNoFadeTime = -1;

  // Identifier 0, the owner, no entries, no fade time, the bytes 0.
  static u32 Construct(u32 set, u32 owner);
  static u32 Destroy(u32 set, u32 flags);
  // The entries' levels into their target controls (or the ramps rewound),
  // then applied = 1.
  static void Apply(u32 set, u8 direction);
  // The current level of the entry with the key (or at the index), 10000
  // (silent) when there is none.
  static s32 ValueById(u32 set, u32 key);
  static s32 ValueAt(u32 set, s32 index);
  // Appends the entry, giving it the set's fade time when there is one; a
  // null entry is ignored.
  static void AddEntry(u32 set, u32 entry);
  // Entry i of the set assigned from entry i of the source, for every
  // entry of the set.
  static void CopyFrom(u32 set, u32 source);
  // The first entry with the identifier, or the one at the index; 0 when
  // none. Both move the list's cursors.
  static u32 FindEntry(u32 set, u32 key);
  static u32 EntryAt(u32 set, s32 index);
  // Advances every entry and adds its level and factor into its target
  // control. Answers 0.
  static u32 Update(u32 set, u32 elapsed);
};
static_assert(offsetof(FadeSet, entries) == 16 && offsetof(FadeSet, fadeTime) == 32);
static_assert(offsetof(FadeSet, applied) == 36 && offsetof(FadeSet, direction) == 38);
static_assert(sizeof(FadeSet) == 40);
static_assert(std::is_trivially_copyable_v<FadeSet>);

// The classes' own operations, after the base level's (inferred places:
// the entry-at operation follows the find-entry one).
namespace fade_set_slot {
inline constexpr u32 kFindEntry = 24;   // (key) -> entry or 0
inline constexpr u32 kEntryAt = 28;     // (index) -> entry or 0
inline constexpr u32 kAssignFrom = 24;  // of an entry: (source entry)
}  // namespace fade_set_slot

u32 FadeSetTypeId();
u32 FadeSetClassTable();
u32 FadeSetEntryTypeId();
u32 FadeSetEntryClassTable();
