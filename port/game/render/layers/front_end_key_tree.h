#pragma once

// The front-end's key tree, whose root is the second word of the UI layout
// registry. Least form: the front-end code that builds and walks it comes
// with the front-end layout; widgets only search it.

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kFrontEndKeyTreeRoot = 0x83082BD4;

struct FrontEndKeyNode {
  be<u32> unused0;  // +0
  be<u32> key;      // +4
  be<u32> unused8;  // +8
  be<u32> smaller;  // +12
  be<u32> larger;   // +16
};
static_assert(sizeof(FrontEndKeyNode) == 20);

// A walk longer than this meets a tree that loops: it ends unfound.
inline constexpr u32 kMaxFrontEndKeyTreeDepth = 64;

// The node with the key (unsigned order), or 0.
inline u32 FindFrontEndKeyNode(u32 key) {
  u32 node = Load<u32>(kFrontEndKeyTreeRoot);
  for (u32 depth = 0; node != 0 && depth < kMaxFrontEndKeyTreeDepth; ++depth) {
    const FrontEndKeyNode& n = *Translate<FrontEndKeyNode>(node);
    const u32 at = n.key;
    if (key == at) {
      return node;
    }
    node = key > at ? u32{n.larger} : u32{n.smaller};
  }
  return 0;
}
