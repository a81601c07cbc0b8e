#pragma once

// The global named values that scripts and game code share: script values
// kept under the name identifier of their name, each in a node of one
// process-wide height-balanced tree. A node counts its holders and goes
// when the last one lets go, unless it is permanent (count -1). Guest main
// thread only: neither the tree nor the counts are locked.

#include <type_traits>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/script/vm/script_value.h"
#include "port/generated/default/orvendrake_pch.h"

struct GlobalValueNode {
  TreeLink link;           // +0: height, left, right, parent
  be<s32> referenceCount;  // +16: holders; -1 marks a permanent node
  be<u32> key;             // +20: the name identifier
  ScriptValue value;       // +24
};
static_assert(sizeof(GlobalValueNode) == 32);
static_assert(offsetof(GlobalValueNode, link) == GlobalValueTree::kLayout.linkOffset);
static_assert(offsetof(GlobalValueNode, key) == GlobalValueTree::kLayout.keyOffset);
static_assert(offsetof(GlobalValueNode, value) == 24);
static_assert(std::is_trivially_copyable_v<GlobalValueNode>);

inline constexpr s32 kPermanentGlobalValue = -1;

struct GlobalValue {
  // A counted copy of the named value, or nil; out is overwritten unreleased.
  static void Get(ScriptValue* out, u32 identifier);
  static void GetByName(ScriptValue* out, u32 name_text);
  // Assigns the named value to out when the name exists: 1, else 0 and out
  // stays as it was.
  static s32 TryGet(u32 identifier, ScriptValue* out);
  // The address of the named value, with one more holder; a missing name is
  // created as the integer 0 with one holder. Callers assign in place and
  // later release the name.
  static ScriptValue* Acquire(u32 identifier);
  // One holder less; at 0 the node is removed and freed. Absent names and
  // permanent nodes are left alone.
  static void ReleaseByName(u32 identifier);
  // 1 when the fixed global value of the options record exists, is not nil
  // and holds its identifier (the options record's query).
  static u32 MatchesFixedId();
};
