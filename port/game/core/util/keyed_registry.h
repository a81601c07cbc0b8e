#pragma once

// The keyed registry: one global height-balanced tree that finds live engine
// objects (chiefly widget instances) by a 32-bit key, as a rule a name
// identifier. Every registered object carries its own node directly after
// its class-table word, so registering never allocates; the registry owns
// nothing.

#include <type_traits>

#include "port/game/core/containers/avl_tree.h"

struct KeyedRegistryNode {
  TreeLink link;  // +0: height, left, right, parent
  be<u32> key;    // +16
};
static_assert(sizeof(KeyedRegistryNode) == 20 && offsetof(KeyedRegistryNode, key) == 16);
static_assert(std::is_trivially_copyable_v<KeyedRegistryNode>);

struct KeyedRegistry : AvlTree<0, 16> {
  static constexpr u32 kRootSlot = 0x8315ACC0;
  // The node lies one word into its object.
  static constexpr u32 kNodeOffset = 4;

  // guest 0x821360D0
  // The caller stores the key in the node first. 1 when linked; 0 when an
  // object with the key is registered (the node is left with zero links).
  static u32 Insert(u32 node);
  // guest 0x821361A0
  // 1 when unlinked (the node's links and height are then 0); 0 for node 0
  // or a node that is not in the tree.
  static u32 Remove(u32 node);
  static void Rebalance(u32 node);
  // guest 0x8242C1B0
  // The registered object (the node's address minus one word), or 0. Reads only.
  static u32 Find(u32 key);
  // guest 0x8242C5D0
  // Destroys the object registered under the key without freeing it (its
  // fourth class operation, then its first with 0) and removes whatever node
  // still carries the key; answers that removal's result.
  static u32 DestroyByKey(u32 key);
};
