#pragma once

// The small records a definition object collects: a value read from a
// decimal text and a name identifier, in two classes, one of them with a
// kind byte. Which class (and kind) an entry is comes from its type name,
// matched by identifier against four names of the game image.

#include <array>
#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct DefinitionEntry {
  be<u32> classTable;  // +0
  be<s32> value;       // +4: set by the reader; left as allocated
  u8 kind;             // +8: kinded class only
  u8 pad9[3];
  be<u32> nameId;  // +12: -1 (plain class) or 0 (kinded) until the reader stores one

  static constexpr u32 kPlainClassTable = 0x820F3070;
  static constexpr u32 kKindedClassTable = 0x820F3078;

  // A new entry for one of the four type identifiers, or 0 for any other
  // identifier, without memory, or without an engine arena while the arena
  // switch is on.
  static u32 CreateByTypeHash(u32 type_hash);
};
static_assert(sizeof(DefinitionEntry) == 16);
static_assert(offsetof(DefinitionEntry, kind) == 8 && offsetof(DefinitionEntry, nameId) == 12);
static_assert(std::is_trivially_copyable_v<DefinitionEntry>);

// The four type names: the image's pointer to each name, and the word its
// identifier is kept in, by table entry (the start-up's name identifiers
// hash them there). Entry 0 makes the plain class,
// entries 1 to 3 the kinded class with kinds 0 to 2.
inline constexpr std::array<u32, 4> kDefinitionEntryTypeNamePointers = {0x82526B7C, 0x82526B80, 0x82526B84, 0x82526B88};
inline constexpr std::array<u32, 4> kDefinitionEntryTypeIdWords = {0x8315DB58, 0x8315DB54, 0x8315DB4C, 0x8315DB50};
inline constexpr u32 kDefinitionNameSeed = 0x04C11DB7;
