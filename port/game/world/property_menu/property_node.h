#pragma once

// Tree nodes of the property menu: items that hold children and their own
// copy of a name. Expanding a node links its children into the page's
// chain right after it; collapsing unlinks them again. So the page's
// selection, drawing and destruction treat expanded children like any
// other line. A first child's prev is its parent.

#include <type_traits>

#include "port/game/world/property_menu/property_item.h"

struct PropertyNode {
  PropertyItem item;   // +0
  be<u32> firstChild;  // +20: null for a leaf
  be<u32> lastChild;   // +24
  be<u32> nameCopy;    // +28: the node's own copy, from allocator A; null when none could be had
  u8 depth;            // +32: 0 for a node added to a page directly
  u8 pad[3];

  // Clears the node, gives it the tree node's class table and the colour and
  // copies the name (a zero-terminated guest text) into a new block; when
  // that block cannot be had the node has no name (0).
  static u32 Construct(u32 node, u32 name, u32 colour);
  // Replaces the name copy; without memory for the new copy the node has no
  // name.
  static void SetName(u32 node, u32 name);
  // Adds the child after the last one, one level deeper.
  static void AppendChild(u32 node, u32 child);
  // True when the node's children are linked into the chain after it.
  static bool IsExpanded(u32 node);

  // The destructor part: a collapsed node destroys and frees its children
  // (an expanded one leaves them to the page, whose chain holds them),
  // then frees its name copy.
  static void Destruct(u32 node);

  static u32 Destroy(u32 node, u32 flag);
  static void Describe(u32 node, u32 column, u32 line, u32 colour);
  // Collapse (the last child first) and expand; both leave a leaf alone.
  static void Left(u32 node);
  static void Right(u32 node);
};
static_assert(sizeof(PropertyNode) == 36);
static_assert(offsetof(PropertyNode, firstChild) == 20 && offsetof(PropertyNode, nameCopy) == 28 &&
              offsetof(PropertyNode, depth) == 32);
static_assert(std::is_trivially_copyable_v<PropertyNode>);

// A tree node with two callbacks and their arguments.
struct PropertyActionNode {
  PropertyNode node;          // +0
  be<u32> activateCallback;   // +36: called with (context, data), or null
  be<u32> alternateCallback;  // +40: called with (argument, context, data), or null
  be<u32> context;            // +44: the object, for the object browser's nodes
  be<u32> data;               // +48

  static u32 Construct(u32 node, u32 name, u32 activate_callback, u32 context, u32 data);
  // A node of the object browser: selects the object on activate, selects
  // it and rebuilds the browser on alternate.
  static u32 ConstructForObject(u32 node, u32 name, u32 object);

  static u32 Destroy(u32 node, u32 flag);
  static void Activate(u32 node);
  static void Alternate(u32 node, u32 argument);
};
static_assert(sizeof(PropertyActionNode) == 52);
static_assert(offsetof(PropertyActionNode, activateCallback) == 36 && offsetof(PropertyActionNode, data) == 48);
static_assert(std::is_trivially_copyable_v<PropertyActionNode>);

u32 PropertyNodeClassTable();
u32 PropertyActionNodeClassTable();
