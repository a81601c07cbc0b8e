#pragma once

// The root of the node family: a reference-counted node with a position, an
// orientation, a cell of its owner's grid and a kind. Every class of the
// family begins with this record. TypeNode is the namespace of the root's
// operations, which several subsystems extend (the engine core's member
// operations live with the containers).

#include <cstddef>
#include <type_traits>

#include "port/game/world/nodes/node_family.h"
#include "port/generated/default/orvendrake_pch.h"

struct TypeNodeRoot {
  be<u32> classTable;  // +0
  be<u32> name;        // +4: the name bytes from the world file, 0 for nodes made at run time
  u8 kind;             // +8: index of the owner's per-kind array; 8 until given one
  u8 pad9[3];
  be<u32> userWord;    // +12
  be<f32> posX;        // +16
  be<f32> posY;        // +20
  be<f32> posZ;        // +24: always zero in this family
  be<f32> angle;       // +28: written together with its sine and cosine
  be<f32> angleSin;    // +32
  be<f32> angleCos;    // +36
  be<f32> radius;      // +40: body radius of the neighbour query
  be<s32> cellIndex;   // +44: negative with the two below when the node stands on no cell
  be<s32> cellColumn;  // +48
  be<s32> cellRow;     // +52
  be<s32> refCount;    // +56
  be<s32> ownerIndex;  // +60: position in the owner's array for `kind`, -1 when not owned
  be<u32> owner;       // +64: the TypeNodeSet, 0 when not owned
  u8 retired;          // +68: set once the node's active life is over
  u8 pad69[3];
};
static_assert(sizeof(TypeNodeRoot) == 72);
static_assert(offsetof(TypeNodeRoot, kind) == 8 && offsetof(TypeNodeRoot, refCount) == 56);
static_assert(offsetof(TypeNodeRoot, owner) == 64 && offsetof(TypeNodeRoot, retired) == 68);
static_assert(offsetof(TypeNodeRoot, cellIndex) == 44 && offsetof(TypeNodeRoot, cellColumn) == 48);
static_assert(std::is_trivially_copyable_v<TypeNodeRoot>);

inline TypeNodeRoot& NodeRoot(u32 node) { return *Translate<TypeNodeRoot>(node); }

namespace TypeNode {

// Member offsets that more than one subsystem reads.
inline constexpr u32 kKindOffset = offsetof(TypeNodeRoot, kind);
inline constexpr u32 kRefCountOffset = offsetof(TypeNodeRoot, refCount);

inline constexpr u8 kRootKind = 8;

// The root constructor: the root class table, one reference, no owner, kind
// 8, no name; at the origin facing angle zero; the default radius; on no
// cell; not retired.
u32 Construct(u32 node);

// The root class's destructor body, the last step of every class's: the
// root class table again.
u32 ResetVtable(u32 node);

// Puts an owned node on a cell of its owner's grid facing `direction`
// (twelfths of a turn; 3 is angle zero), then calls its OnPlaced. A node
// without an owner has no grid to place it on: the assertion trap is raised
// and its cell fields become -1.
void PlaceOnCell(u32 node, s32 column, s32 row, s32 direction);

// Copies a spawn marker's position, angle (with its sine and cosine) and
// cell into the node, then calls the node's OnPlaced.
void PlaceAtMarker(u32 node, u32 marker);

}  // namespace TypeNode
