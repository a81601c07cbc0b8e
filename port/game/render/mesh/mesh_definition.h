#pragma once

// A mesh definition inside a loaded render resource. Loaded data is used in
// place: its stored offsets become addresses when the resource's load base
// is added, and a few values are adjusted on the way.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct MeshDefinition {
  u8 leading[204];
  be<s32> itemCount;  // +204
  be<u32> items;      // +208: itemCount 32-byte items
  be<u32> blocks[3];  // +212, +216, +220: each starts with a size word
  be<u32> word224;    // +224
  be<u32> batch;      // +228: a MeshBatch
  be<u32> part;       // +232: a mesh part

  // guest 0x824DBE88
  // Relocates by `base` and answers the definition. Every address is
  // checked against the allocation that holds the resource: one outside it
  // is stored as 0 (absent), with a log line. So is a part (the batch's
  // material) whose relocation the part refuses, or that lies over the
  // definition.
  static u32 Relocate(u32 definition, u32 base);
  // guest 0x824DC080: Relocate for a definition, 0 for none.
  static u32 RelocateIfPresent(u32 definition, u32 base);
};
static_assert(sizeof(MeshDefinition) == 236);
static_assert(offsetof(MeshDefinition, itemCount) == 204 && offsetof(MeshDefinition, items) == 208);
static_assert(offsetof(MeshDefinition, blocks) == 212 && offsetof(MeshDefinition, batch) == 228);
static_assert(offsetof(MeshDefinition, part) == 232);
static_assert(std::is_trivially_copyable_v<MeshDefinition>);

struct MeshDefinitionItem {
  be<u32> word0;  // +0
  be<u32> kind;   // +4
  be<u32> word8;  // +8
  be<f32> value;  // +12: read when the kind is kRaisedValueKind
  u8 rest[16];
};
static_assert(sizeof(MeshDefinitionItem) == 32);

// Items of this kind whose value lies strictly between the two bounds of the
// image are raised to the upper one.
inline constexpr u32 kRaisedValueKind = 5;
inline constexpr u32 kMeshItemLowerBound = 0x820E3B40;
inline constexpr u32 kMeshItemRaisedValue = 0x820B6C80;
// A block's first word above this loses it.
inline constexpr u32 kMeshBlockHeaderSize = 16;
// The mesh part's word that is relocated when the definition has no batch:
// the part's flag word, relocated as a value (nothing reads through it).
inline constexpr u32 kMeshPartDataOffset = 4;
