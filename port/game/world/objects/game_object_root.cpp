/*
 * Stores a flag byte in the topmost object of a parent chain, giving up on chains without an end.
 */
#include "port/game/world/objects/game_object_root.h"

void GameObject::SetRootFlag(u32 object, u8 value) {
  u32 root = object;
  for (u32 depth = 0;; ++depth) {
    if (depth >= kMaxDepth) {
      return;  // a chain that loops
    }
    const u32 parent = Load<u32>(root + kParentOffset);
    if (parent == 0) {
      break;
    }
    root = parent;
  }
  Store<u8>(root + kFlagOffset, value);
}
