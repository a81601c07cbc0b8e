#pragma once

// The walk the framework's classes make over a pooled list of theirs: from
// the first node after the sentinel to the last, with the list's own two
// cursor words following it (so two walks of one list must not interleave).
// The walk ends at the list's count even when the chain goes on, so a chain
// broken into a loop cannot hold the game; a list without a sentinel holds
// nothing.

#include "port/game/sound/service/pooled_containers.h"
#include "port/generated/default/orvendrake_pch.h"

// Calls visit(value) for each element in order; a visit answering true
// stops the walk there, with the cursor on that node. Answers whether a
// visit stopped it.
template <typename Visit>
bool WalkPooledList(u32 list_address, Visit&& visit) {
  PooledList& list = *Translate<PooledList>(list_address);
  const u32 sentinel = list.sentinel;
  if (sentinel == 0) {
    return false;
  }
  const s32 count = list.count;
  list.previous = sentinel;
  list.cursor = Translate<PooledListNode>(sentinel)->next;
  for (s32 i = 0; i < count && list.cursor != 0u; ++i) {
    const u32 node = list.cursor;
    if (visit(u32{Translate<PooledListNode>(node)->value})) {
      return true;
    }
    list.previous = node;
    list.cursor = Translate<PooledListNode>(node)->next;
  }
  return false;
}
