#include "port/game/core/util/keyed_registry.h"

#include "port/game/core/containers/guest_code_call.h"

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
