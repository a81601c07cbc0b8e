/*
 * Moves a list's one pending record to the front of a doubly linked chain of guest addresses,
 * where 0 ends the chain, and tears the list down by committing first, so that one loop reaches
 * the pending record too.
 */
#include "port/game/world/board/animated_model_list.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/objects/model_object.h"

void AnimatedModelList::CommitPending(u32 list, u8 flag) {
  AnimatedModelList& l = At(list);
  const u32 record = l.pending;
  if (record == 0) {
    l.waiting = 0;
    return;
  }
  AnimatedModelRecord& r = AnimatedModelRecord::At(record);
  if (r.animated.state >= 2) {
    AnimatedModel::ResetAnimation(record, 1);
  }
  if (l.head == 0) {
    l.head = record;
    l.tail = record;
    r.next() = 0;
  } else {
    // Records only enter at the front, so the tail stays as it was.
    r.next() = l.head;
    AnimatedModelRecord::At(l.head).previous() = record;
    l.head = record;
  }
  r.previous() = 0;
  r.mode = static_cast<u8>(2 | (flag != 0 ? 1 : 0));
  l.pending = 0;
  l.waiting = 0;
}

void AnimatedModelList::DestroyAll(u32 list) {
  CommitPending(list, 0);
  AnimatedModelList& l = At(list);
  l.count = 0;
  while (l.head != 0) {
    const u32 record = l.head;
    AnimatedModelRecord& r = AnimatedModelRecord::At(record);
    const u32 next = r.next();
    const u32 previous = r.previous();
    if (previous != 0) {
      AnimatedModelRecord::At(previous).next() = next;
    } else {
      // The head has no previous record, so this step moves the head on and lets the loop end.
      l.head = next;
    }
    if (next != 0) {
      AnimatedModelRecord::At(next).previous() = previous;
    } else {
      l.tail = previous;
    }
    r.next() = 0;
    r.previous() = 0;
    // The model goes before the record, which holds its only address here.
    if (const u32 model = r.animated.model; model != 0) {
      GuestVirtualCall<u32>(model, model_slot::kDestroy, 1u);
      r.animated.model = 0;
    }
    FreeMemory(record);
  }
}
