#pragma once

// The node stack the oriented-node pass walks a hierarchy with: entry k is
// a node index and a copy of a 64-byte matrix. It knows its capacity; a
// push past it is refused with a log line.

#include "port/generated/default/orvendrake_pch.h"

namespace NodeStack {
inline constexpr u32 kCapacity = 512;
// Stores the index and a copy of the matrix at `matrix`; false when full.
bool Push(u16 index, u32 matrix);
// The index of the top entry, which is taken off; its matrix stays
// readable at MatrixAt(Count()) until the next push.
u16 Pop();
u32 Count();
// The address of entry k's matrix.
u32 MatrixAt(u32 k);
// Empties the stack.
void Clear();
}  // namespace NodeStack
