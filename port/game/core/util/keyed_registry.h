#pragma once

// The keyed registry: one global search tree that finds live engine objects
// (chiefly widget instances) by a 32-bit key, with the tree node embedded in
// each object right after its dispatch-table pointer. Here are the lookups;
// insertion and removal come with the registry's own code.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct KeyedRegistryNode {
  be<s32> height;  // +0
  be<u32> left;    // +4: smaller keys
  be<u32> right;   // +8: larger keys
  be<u32> parent;  // +12
  be<u32> key;     // +16
};
static_assert(sizeof(KeyedRegistryNode) == 20);
static_assert(std::is_trivially_copyable_v<KeyedRegistryNode>);

// The node sits one word into its object.
inline constexpr u32 kKeyedRegistryNodeOffset = 4;

// The registry root: the guest address of the root node, 0 while empty.
be<u32>& KeyedRegistryRoot();

struct KeyedRegistry {
  // guest 0x8242C1B0: the object registered under the key, or 0.
  static u32 Find(u32 key);
};

// guest 0x8242B9C0: the value of the first {key, value} pair with this key in
// the chain of sorted tables whose first table's address is the word at
// `head`, or 0. Tables: {+0 next table, +8 s32 count, +12 pairs}.
u32 BinarySearchTableChain(u32 head, u32 key);

// Longest walks the lookups take before they call a structure broken.
inline constexpr u32 kMaxKeyedTreeDepth = 64;
inline constexpr u32 kMaxTableChainLength = 1024;
