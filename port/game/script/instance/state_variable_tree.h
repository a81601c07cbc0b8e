#pragma once

// The game's global state variables: script values keyed by name
// identifier in one height-balanced tree (guest 0x8307E440), built before
// main and only ever grown. Nodes are carved out of blocks of 128, so a new
// variable costs an allocation only every 128th time; array variables have
// element operations. The tree record, its node linking and its operations'
// declarations are the containers' StateVariableTree (avl_tree.h).

#include <type_traits>

#include "port/game/core/maps/avl_tree.h"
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
static_assert(offsetof(StateVariableNode, value) == 4 && offsetof(StateVariableNode, height) == 12);
static_assert(std::is_trivially_copyable_v<StateVariableNode>);

inline constexpr u32 kStateVariableBlockNodes = 128;

// A block of nodes, allocated with 32-byte alignment. Nodes are handed out
// in order and never given back.
struct StateVariableBlock {
  be<u32> count;                                      // +0x0: nodes handed out
  be<u32> next;                                       // +0x4: the block allocated after this one
  StateVariableNode nodes[kStateVariableBlockNodes];  // +0x8
};
static_assert(sizeof(StateVariableBlock) == 0xE08);
static_assert(offsetof(StateVariableBlock, nodes) == 8);
static_assert(std::is_trivially_copyable_v<StateVariableBlock>);
inline constexpr u32 kStateVariableBlockAlignment = 32;

// The tree object: class table, root, first and current node block.
inline constexpr u32 kStateVariableTreeAddress = 0x8307E440;
inline constexpr u32 kStateVariableRootSlot = kStateVariableTreeAddress + 4;
// The class table address the tree's first word holds (image data).
inline constexpr u32 kStateVariableTreeClassTable = 0x820F0A04;
// The tree's nil value {0, 0}, answered for variables that do not exist.
// It is not the machine's nil (kNilScriptValueAddress), which element
// reads out of range answer.
inline constexpr u32 kStateTreeNilValue = 0x82531B60;

inline StateVariableTree& TheStateVariableTree() { return *Translate<StateVariableTree>(kStateVariableTreeAddress); }

// The set's store into an existing variable: the destination becomes one
// more holder of the source's datum and the source's own reference is
// dropped, exactly as Assign followed by the source's Release. Values whose
// types count nothing (no string, no descriptor, a valid code) are copied
// in place without the reference calls, which would all do nothing.
void StoreConsumedValue(ScriptValue* destination, ScriptValue* source);

// The variable's node found by walking down from the root, without the
// remembered places of earlier lookups; 0 when absent. Every lookup answers
// as this does.
u32 FindStateVariableNodeByDescent(u32 key);
