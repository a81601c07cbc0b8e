#pragma once

// The match's view of its node set and of the unit nodes its events name.
// The match values of a node set are kept in the settings words the world
// file fills (words 4 to 11, which the node family itself leaves alone) and
// in the set's spare bytes (the cue flags the match sets). Unit nodes give
// their position and class byte at the family's own places; the other unit
// fields are read where the port places them until the family lays them
// out.

#include <cstddef>

#include "port/game/world/nodes/type_node.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/generated/default/orvendrake_pch.h"

namespace match_set {

inline u32 SettingsByte(u32 set, u32 word, u32 byte) {
  return set + static_cast<u32>(offsetof(TypeNodeSet, settings)) + 4 * word + byte;
}

// The three feature bytes F0, F1, F2.
inline u8& Feature(u32 set, u32 i) { return *Translate<u8>(SettingsByte(set, 4, i)); }
inline u8& LevelFloor(u32 set) { return *Translate<u8>(SettingsByte(set, 4, 3)); }
inline u8& PlayerOneBase(u32 set) { return *Translate<u8>(SettingsByte(set, 5, 0)); }
inline u8& PlayerTwoBase(u32 set) { return *Translate<u8>(SettingsByte(set, 5, 1)); }
inline u8& PlayerTwoCap(u32 set) { return *Translate<u8>(SettingsByte(set, 5, 2)); }
// The first cue flag comes with the world file; the match only reads it.
inline u8& FirstCueFlag(u32 set) { return *Translate<u8>(SettingsByte(set, 5, 3)); }
inline be<f32>& PlayerOneFactor(u32 set) { return *Translate<be<f32>>(SettingsByte(set, 6, 0)); }
inline be<f32>& PlayerTwoFactor(u32 set) { return *Translate<be<f32>>(SettingsByte(set, 7, 0)); }
// The design rectangle {left, top, right, bottom}: the aim blocks' bounds.
inline u32 DesignRect(u32 set) { return SettingsByte(set, 8, 0); }

// The second, third and fourth cue flags, clear when the set is built.
inline u8& CueFlag(u32 set, u32 i) {
  return *Translate<u8>(set + static_cast<u32>(offsetof(TypeNodeSet, spareBytes)) + (i - 2));
}

// The match's names for fields of the set itself: the time limit and the
// elapsed time, the result state (1 while the match runs, 2 and 3 the two
// outcomes), the mirror byte, and the meter's capacity and stored amount.
inline f32 TimeLimit(u32 set) { return Load<f32>(set + static_cast<u32>(offsetof(TypeNodeSet, settings))); }
inline be<f32>& Elapsed(u32 set) { return NodeSet(set).elapsed; }
inline be<s32>& ResultState(u32 set) { return NodeSet(set).runState; }
inline s32 MatchState(u32 set) { return NodeSet(set).runState; }
inline u8 MirrorByte(u32 set) { return NodeSet(set).flipFacing; }
inline f32 Capacity(u32 set) { return TypeNodeSet::MeterLimit(set); }
inline be<f32>& StoredAmount(u32 set) { return NodeSet(set).meter; }

// What the sides read and write, at the port's places: the selection
// count in settings word 1, the four variant masks in word 2 (bit k of
// mask v allows variant v of kind k), the block, toggle and rotated-layout
// bytes in the set's padding.
inline be<s32>& SelectionCount(u32 set) { return *Translate<be<s32>>(SettingsByte(set, 1, 0)); }
inline u8& FirstVariantMask(u32 set, u32 variant) { return *Translate<u8>(SettingsByte(set, 2, variant & 1)); }
inline u8& SecondVariantMask(u32 set, u32 variant) { return *Translate<u8>(SettingsByte(set, 2, 2 + (variant & 1))); }
inline u8& SecondBlocked(u32 set) { return NodeSet(set).pad337[0]; }
inline u8& ToggleEnabled(u32 set) { return NodeSet(set).pad337[1]; }
inline u8& Toggle(u32 set) { return NodeSet(set).pad337[2]; }
inline u8& RotatedLayout(u32 set) { return NodeSet(set).pad465[0]; }

// The cell's category byte; a cell outside the set's cells reads as one
// that cannot be targeted.
inline constexpr u8 kCellUntargetable = 0x08 | 0x20;
inline u8 CellCategory(u32 set, s32 cell) {
  const TypeNodeSet& s = NodeSet(set);
  if (cell < 0 || cell >= s.grid.cellCount || s.cellFlags == 0u) {
    return kCellUntargetable;
  }
  return Load<u8>(s.cellFlags + static_cast<u32>(cell));
}

}  // namespace match_set

// A unit node as the match's feedback reads it.
namespace match_unit {
inline constexpr u32 kPosition = offsetof(TypeNodeRoot, posX);  // three f32
inline constexpr u32 kClassByte = offsetof(TypeNodeRoot, kind);
// The port's places, inside the 128 bytes of every unit node.
inline constexpr u32 kSecondPosition = 80;  // three f32
inline constexpr u32 kKind = 102;           // u8, 0 to 3
inline constexpr u32 kSide = 103;           // u8
inline constexpr u32 kSoundStyle = 104;     // s32: 3 selects the other sound
inline constexpr u32 kEffectStyle = 108;    // s32: 3 selects the other beam
// A node that takes attached units: its capacity (the integer word the
// world file gives) and its occupancy (the other, zero when built).
inline constexpr u32 kCapacity = offsetof(ParamObjectKind3, furtherWords) + 16;
inline constexpr u32 kOccupancy = offsetof(ParamObjectKind3, furtherWords) + 24;
}  // namespace match_unit
