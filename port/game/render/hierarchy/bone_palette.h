#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The skinning palette of a mesh node, three vertex registers per bone from
// register 35 on: for bone k, C = A[k] x (P[I[k]] x M), where A are the
// node's bone offset matrices, I its bone node indices, P the caller's node
// matrices and M the current render instance's reference matrix for the
// node being drawn; the registers hold C's first three columns. Marks the
// registers in the device's vertex pending word. At most kMaxPaletteBones
// bones are written; without a device nothing is. Indices that name no
// node of the current instance's definition, and a missing instance or
// node index, use the identity.
void SetBonePaletteConstants(u32 mesh_node, u32 node_matrices);
inline constexpr u32 kMaxPaletteBones = 73;
inline constexpr u32 kFirstPaletteRegister = 35;

// The reference matrix of a node of the instance: its inverse node matrix,
// which the cofactor pass keeps in the mesh batch part's item block. 0,
// read as the identity, while the instance has no such block.
u32 SkinningReferenceMatrix(u32 instance, u32 node_index);

// Pending-bit masks of the vertex constants (bit 0 the most significant,
// bit g for registers 4g..4g+3): bits 8 to n for n from 8 to 63, bits 8
// to 63 for any other n.
u64 GpuPendingMaskFrom8(u32 n);
// The bits that cover registers 32 to 34 + count: the palette's groups.
u64 BonePaletteDirtyMask(u32 register_count);
// A table entry that answers 0.
u32 ReturnZero();
