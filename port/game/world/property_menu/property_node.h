#pragma once

// Tree nodes of the property menu: items that hold children and their own
// copy of a name. Only the construction that the engine core uses is here
// so far; the menu's operations follow with the menu.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct PropertyNode {
  be<u32> table;       // +0
  be<u32> previous;    // +4: the previous sibling, or the parent for a first child
  be<u32> next;        // +8
  be<u32> userWord;    // +12: the builder's word
  be<u32> colour;      // +16
  be<u32> firstChild;  // +20
  be<u32> lastChild;   // +24
  be<u32> name;        // +28: the node's own copy, from allocator A
  u8 depth;            // +32
  u8 pad[3];

  // Clears the node, gives it the tree node's class table and the colour and
  // copies the name (a zero-terminated guest text) into a new block; when
  // that block cannot be had the node has no name (0).
  static u32 Construct(u32 node, u32 name, u32 colour);
};
static_assert(sizeof(PropertyNode) == 36);
static_assert(offsetof(PropertyNode, firstChild) == 20 && offsetof(PropertyNode, depth) == 32);
static_assert(std::is_trivially_copyable_v<PropertyNode>);

// A tree node with two callbacks and their arguments.
struct PropertyActionNode {
  PropertyNode node;          // +0
  be<u32> activateCallback;   // +36
  be<u32> alternateCallback;  // +40
  be<u32> context;            // +44
  be<u32> data;               // +48
};
static_assert(sizeof(PropertyActionNode) == 52);
static_assert(offsetof(PropertyActionNode, activateCallback) == 36 && offsetof(PropertyActionNode, data) == 48);

// The tree node's class table (image data, stored by the menu's set-up).
be<u32>& PropertyNodeClassTable();
