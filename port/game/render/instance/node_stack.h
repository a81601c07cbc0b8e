#pragma once

// The node stack the oriented-node pass walks a hierarchy with: entry k is
// a node index and a copy of a 64-byte matrix. It knows its capacity; a
// push past it is refused with a log line.

#include "port/generated/default/orvendrake_pch.h"

namespace NodeStack {
inline constexpr u32 kCapacity = 512;
// Stores the index and a copy of the matrix at `matrix`; false when full.
bool Push(u16 index, u32 matrix);
// Stores the index alone (the entry's matrix is left as it was); false when
// full. The state walks keep no matrices.
bool Push(u16 index);
// The index of the top entry, which is taken off; its matrix stays
// readable at MatrixAt(Count()) until the next push.
u16 Pop();
// Takes the top entry off, copies its matrix to `out` and answers its
// index; on an empty stack 0xFFFF, with `out` untouched.
u16 PopWithMatrix(u32 out);
u32 Count();
// 1 when the stack holds nothing, else 0.
u32 IsEmpty();
// The address of entry k's matrix.
u32 MatrixAt(u32 k);
// Empties the stack.
void Clear();
}  // namespace NodeStack
