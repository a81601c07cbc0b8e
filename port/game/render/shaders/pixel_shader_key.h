#pragma once

// The key record of the pixel-shader cache and its strict order, used both
// to keep the cache's search tree and to look entries up.

#include <type_traits>

#include "port/game/core/maps/avl_tree.h"
#include "port/generated/default/orvendrake_pch.h"

struct PixelShaderKey {
  be<u32> words[6];  // +0
  be<u16> feature;   // +24
  be<u16> ignored;   // +26: takes no part in the order
  be<u32> last;      // +28

  // 1 when the left key sorts before the right one: the fields compared as
  // unsigned numbers in order, the first unequal pair deciding.
  static u32 Less(u32 left, u32 right);
};
static_assert(sizeof(PixelShaderKey) == 32);
static_assert(offsetof(PixelShaderKey, feature) == 24 && offsetof(PixelShaderKey, last) == 28);
static_assert(std::is_trivially_copyable_v<PixelShaderKey>);

// The pixel-shader cache's height-balanced trees (one root per shader set):
// entries open with their key and carry their link record in words 13 to 16;
// removal and rebalancing are the shader trees' shared ones.
struct PixelShaderTree : ShaderTree {
  // The tree's order, under the name the cache's code uses.
  static u32 KeyLess(u32 entry_a, u32 entry_b) { return PixelShaderKey::Less(entry_a, entry_b); }

  // Links an entry whose link record the caller has cleared: 1 when linked,
  // 0 when an entry with an equal key is already there.
  static s32 Insert(u32 root_slot, u32 entry);
};
