#pragma once

// The node family's root class as far as the engine core's member
// operations reach it. The family's own code fills in the rest; until then
// the construction, the table reset and the cell position here are their
// least forms.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Class tables of the family that the core's operations store (image data,
// written by the family's set-up): the root class and the kind-zero class.
struct TypeNodeClassTables {
  be<u32> root;
  be<u32> kindZero;
};
TypeNodeClassTables& TypeNodeClassTableWords();

// TypeNode gathers operations of several subsystems (the family's own and
// the engine core's member operations), so it is a namespace each extends.
namespace TypeNode {

// Member offsets that more than one subsystem reads.
inline constexpr u32 kKindOffset = 8;       // u8
inline constexpr u32 kRefCountOffset = 56;  // s32

inline constexpr u8 kRootKind = 8;

// Root constructor: the root class table, kind 8, one reference, every other
// word of the root part left as the caller's memory had it.
u32 Construct(u32 node);

// The root class's destructor body: the root class table again.
u32 ResetVtable(u32 node);

// Writes the centre of a cell of the node set's grid as two floats. A cell
// outside the grid raises the assertion trap and writes nothing.
void Refresh(u32 node_set, s32 cell, u32 x_address, u32 y_address);

}  // namespace TypeNode

// Grid geometry constants of the game image whose addresses are not known;
// the values are the port's: unit rows, columns a hexagon's width apart,
// even columns centred half a row down, odd ones a whole row.
inline constexpr f32 kGridColumnStep = 0.8660254f;
inline constexpr f32 kGridOriginX = 0.5f;
inline constexpr f32 kGridEvenColumnOffsetY = 0.5f;
inline constexpr f32 kGridOddColumnOffsetY = 1.0f;
