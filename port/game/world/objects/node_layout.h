#pragma once

// Node layout blocks: position-independent data blocks of the node layers,
// whose internal references are byte offsets from the block start. After a
// load the block is relocated in place once (offsets become addresses);
// then elements and nodes are found by name hash.
//
// A block comes from a user's disk: the relocation checks the whole block
// against the allocation that holds it first, and a bad block is left as
// it is with the handle's count at 0, so every find answers 0.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Owned by the caller, usually on its stack.
struct NodeLayoutHandle {
  be<u32> block;         // +0: the loaded block, 0 when none
  be<u32> elementCount;  // +4: written by the relocation
  be<u32> elements;      // +8: written by the relocation: block + 8
  be<u32> kindA;         // +12: item kinds set by the caller; A, C and D are never relocated,
  be<u32> kindOffset;    // +16: only items of this kind carry block offsets
  be<u32> kindC;         // +20
  be<u32> kindD;         // +24
};
static_assert(sizeof(NodeLayoutHandle) == 28);
static_assert(std::is_trivially_copyable_v<NodeLayoutHandle>);

namespace node_layout {
inline constexpr u32 kBlockCountOffset = 4;
inline constexpr u32 kBlockTableOffset = 8;
inline constexpr u32 kElementNodeCountOffset = 68;
inline constexpr u32 kElementNodeTableOffset = 72;
inline constexpr u32 kNodeItemCountOffset = 0;
inline constexpr u32 kNodeNameOffset = 4;
inline constexpr u32 kNodeItemsOffset = 76;
inline constexpr u32 kItemSize = 12;
// The image's fixed default element name (a placeholder text of the same length).
inline constexpr char kDefaultElementName[] = "DefaultLayoutElement";
static_assert(sizeof(kDefaultElementName) - 1 == 20);
}  // namespace node_layout

struct NodeLayout {
  // Relocates the whole block, once.
  static void Relocate(NodeLayoutHandle* handle);
  // Relocates one element's node table and items against `base`.
  static void RelocateElement(NodeLayoutHandle* handle, u32 base, u32 element);

  // The first element (in table order) whose name hash is `hash`, or 0.
  static u32 FindElement(const NodeLayoutHandle* handle, u32 hash);
  static u32 FindDefaultElement(const NodeLayoutHandle* handle);
  // The first node of the element whose name hash is `hash`, or 0.
  static u32 FindNode(u32 element, u32 hash);
  // By a zero-terminated guest text.
  static u32 FindNodeByName(u32 element, u32 name);
};
