#pragma once

// The game's global state variables: script values keyed by name
// identifier in one height-balanced tree (guest 0x8307E440). The node
// layout and the tree operations are the containers' StateVariableTree.

#include <type_traits>

#include "port/game/core/containers/avl_tree.h"
#include "port/game/script/vm/script_value.h"
#include "port/generated/default/orvendrake_pch.h"

struct StateVariableNode {
  be<u32> key;        // +0x00
  ScriptValue value;  // +0x04
  be<u32> height;     // +0x0C
  be<u32> left;       // +0x10: smaller keys
  be<u32> right;      // +0x14: greater keys
  be<u32> parent;     // +0x18
};
static_assert(sizeof(StateVariableNode) == 28);
static_assert(std::is_trivially_copyable_v<StateVariableNode>);

// The tree object: class table, root, first and current node block.
inline constexpr u32 kStateVariableTreeAddress = 0x8307E440;
inline constexpr u32 kStateVariableRootSlot = kStateVariableTreeAddress + 4;
// The tree's nil value {0, 0}, answered for variables that do not exist.
inline constexpr u32 kStateTreeNilValue = 0x82531B60;
