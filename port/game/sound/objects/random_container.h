#pragma once

// A choice among name identifiers (normally of sounds or groups) that the
// sound definitions fill: asked with an argument, it answers the member at
// that position, the one at that percentage of the list, or one drawn with
// the run-time library's rand, by default avoiding members drawn before
// until every member has had its turn. The service keeps it in its class-8
// list, where identifiers are resolved through it.

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/generated/default/orvendrake_pch.h"

struct RandomContainerEntry {
  be<u32> value;  // +0: a name identifier
  u8 used;        // +4: 1 once a random selection chose it
  u8 reserved;    // +5
  u8 unused6[2];
};
static_assert(sizeof(RandomContainerEntry) == 8);

struct RandomContainer {
  NamedObject base;       // +0
  be<u32> kindWords[2];   // +12: the definition object's two words, cleared
  PooledList entries;     // +20: RandomContainerEntry pointers, in insertion order
  be<u32> selectionMode;  // +36: kByPosition .. kOff
  be<u32> noRepeat;       // +40: 1 avoids entries already chosen

  static constexpr std::string_view kClassName = "RandomContainer";
  static constexpr u32 kByPosition = 0;
  static constexpr u32 kByPercentage = 1;
  static constexpr u32 kRandom = 2;
  static constexpr u32 kOff = 3;
  // Draws a no-repeat selection makes before it takes a used entry.
  static constexpr u32 kNoRepeatDraws = 10;

  // The base named by the text (null: identifier 0), then an empty list,
  // random selection without repeats. Answers the container.
  static u32 Construct(u32 container, u32 name);
  static void Destruct(u32 container);
  static u32 Destroy(u32 container, u32 flags);
  // An entry {value, unused} at the end; without memory nothing is added.
  static u32 AddEntry(u32 container, u32 value);
  static u32 SetSelection(u32 container, u32 mode, u32 no_repeat);
  // The chosen entry's value, or 0 when nothing is chosen.
  static u32 Pick(u32 container, s32 argument);
};
static_assert(offsetof(RandomContainer, entries) == 20 && offsetof(RandomContainer, selectionMode) == 36);
static_assert(sizeof(RandomContainer) == 44);
static_assert(std::is_trivially_copyable_v<RandomContainer>);

// The class's own operations, after the base level's. Inferred places: the
// definition object class shares the add-entry and link positions.
namespace random_container_slot {
inline constexpr u32 kAddEntry = 24;      // (identifier)
inline constexpr u32 kLink = 28;          // (identifier); the container links nothing
inline constexpr u32 kSetSelection = 32;  // (mode, no-repeat)
inline constexpr u32 kPick = 36;          // (argument) -> identifier or 0
inline constexpr u32 kSlots = 10;
}  // namespace random_container_slot

// The scale that turns a percentage into a fraction of the list.
inline constexpr f32 kPercentScale = 0.01f;

u32 RandomContainerTypeId();
u32 RandomContainerClassTable();
