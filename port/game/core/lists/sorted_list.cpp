/*
 * Puts one linked entry into key order by exchanging it with one neighbour at a time, relinking
 * the pair and updating the list's first or last word when it touches an end. Entries keep their
 * addresses.
 */
#include "port/game/core/lists/sorted_list.h"

namespace {

using L = SortedCameraList;

u32 Next(u32 entry) { return Load<u32>(entry + L::kNextOffset); }
u32 Previous(u32 entry) { return Load<u32>(entry + L::kPreviousOffset); }
u32 Key(u32 entry) { return Load<u32>(entry + L::kKeyOffset); }

// Swaps two neighbours, a just before b.
void SwapNeighbours(L& list, u32 a, u32 b) {
  // Both outer neighbours are read first because the stores below overwrite the links they come
  // from.
  const u32 before = Previous(a);
  const u32 after = Next(b);
  if (before != 0) {
    Store<u32>(before + L::kNextOffset, b);
  } else {
    list.first = b;
  }
  Store<u32>(b + L::kPreviousOffset, before);
  Store<u32>(b + L::kNextOffset, a);
  Store<u32>(a + L::kPreviousOffset, b);
  Store<u32>(a + L::kNextOffset, after);
  if (after != 0) {
    Store<u32>(after + L::kPreviousOffset, a);
  } else {
    list.last = a;
  }
}

}  // namespace

// guest 0x8212E9A0
void SortedListInsertByKey(u32 entry) {
  L& list = L::Get();
  const u32 steps = list.count;
  for (u32 i = 0; i < steps; ++i) {
    // Strict comparisons leave equal keys in place. Moving 30 in {30, 10, 20} takes two swaps; the
    // third pass returns.
    if (const u32 previous = Previous(entry); previous != 0 && Key(entry) < Key(previous)) {
      SwapNeighbours(list, previous, entry);
    } else if (const u32 next = Next(entry); next != 0 && Key(entry) > Key(next)) {
      SwapNeighbours(list, entry, next);
    } else {
      return;
    }
  }
}
GUEST_FUNCTION(0x8212E9A0, SortedListInsertByKey);
