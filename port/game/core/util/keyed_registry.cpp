/*
 * Finds objects and records by 32-bit key in two kinds of store. Live objects hang in one AVL tree
 * at a fixed guest root, and the wrappers here translate between an object and the node inside it.
 * Static records lie in chains of sorted tables, searched table by table from the head, so the
 * first match hides later ones.
 */
#include "port/game/core/util/keyed_registry.h"

#include "port/game/core/containers/guest_code_call.h"

be<u32>& KeyedRegistryRoot() { return *Translate<be<u32>>(KeyedRegistry::kRootSlot); }

// guest 0x821360D0
u32 KeyedRegistry::Insert(u32 node) { return static_cast<u32>(AvlTree::Insert(kRootSlot, node)); }
GUEST_FUNCTION(0x821360D0, KeyedRegistry::Insert);

// guest 0x821361A0
u32 KeyedRegistry::Remove(u32 node) { return static_cast<u32>(AvlTree::Remove(kRootSlot, node)); }
GUEST_FUNCTION(0x821361A0, KeyedRegistry::Remove);

void KeyedRegistry::Rebalance(u32 node) { AvlTree::Rebalance(kRootSlot, node); }

// guest 0x8242C1B0
u32 KeyedRegistry::Find(u32 key) {
  u32 node = AvlTree::Find(kRootSlot, key);
  // The tree deals in node addresses; callers want the object one word earlier.
  return node != 0 ? node - kNodeOffset : 0;
}
GUEST_FUNCTION(0x8242C1B0, KeyedRegistry::Find);

// guest 0x8242C5D0
u32 KeyedRegistry::DestroyByKey(u32 key) {
  if (u32 object = Find(key); object != 0) {
    CallClassSlotIfKnown(object, 12);
    CallClassSlotIfKnown(object, 0, 0u);
  }
  // Searched again: the two operations may already have unregistered it.
  return Remove(AvlTree::Find(kRootSlot, key));
}
GUEST_FUNCTION(0x8242C5D0, KeyedRegistry::DestroyByKey);

u32 KeyedRegistry::FindResource(u32 key) {
  u32 table = Load<u32>(kResourceTableList);
  // The visit limit ends the walk on a chain that loops.
  for (u32 visited = 0; table != 0 && visited < kMaxTableChainLength; ++visited) {
    const s32 count = Load<s32>(table + 8);
    s32 low = 0;
    s32 high = count > 0 ? count - 1 : -1;
    while (high >= low) {
      const s32 mid = low + (high - low) / 2;
      const u32 record = table + 12 + static_cast<u32>(mid) * 32;
      const u32 k = Load<u32>(record);
      if (k < key) {
        low = mid + 1;
      } else if (k > key) {
        high = mid - 1;
      } else {
        // Answers the 32-byte record's address, whereas BinarySearchTableChain answers the stored
        // value.
        return record;
      }
    }
    table = Load<u32>(table);
  }
  return 0;
}

// guest 0x8242B9C0
u32 BinarySearchTableChain(u32 head, u32 key) {
  // The head is the address of a slot that holds the first table, not the table itself.
  u32 table = head != 0 ? Load<u32>(head) : 0u;
  for (u32 visited = 0; table != 0 && visited < kMaxTableChainLength; ++visited) {
    const s32 count = Load<s32>(table + 8);
    s32 low = 0;
    s32 high = count > 0 ? count - 1 : -1;  // a table without records is skipped
    while (high >= low) {
      const s32 mid = low + (high - low) / 2;
      // Pairs are 8 bytes after a 12-byte header, so pair 1 is at table + 20.
      const u32 pair = table + 12 + static_cast<u32>(mid) * 8;
      const u32 k = Load<u32>(pair);
      if (k < key) {
        low = mid + 1;
      } else if (k > key) {
        high = mid - 1;
      } else {
        return Load<u32>(pair + 4);
      }
    }
    table = Load<u32>(table);
  }
  return 0;
}
GUEST_FUNCTION(0x8242B9C0, BinarySearchTableChain);
