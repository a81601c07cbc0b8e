/*
 * Carries out map and list operations on objects given by guest address. Each map call wraps the
 * address in a temporary OrderedMap that draws nodes from the map's own pool, and iterator results
 * are stored at the caller's `result` address. The list has only its teardown here, which hands
 * nodes straight back to its pool.
 */
#include "port/game/core/maps/resource_map.h"

#include "port/game/core/memory/fixed_pool.h"

void ResourceMap::Find(u32 result, u32 map, u32 key_address) {
  Store<u32>(result, Map(map).Find(Load<u32>(key_address)));
}

u32 ResourceMap::Count(u32 map, u32 key_address) { return Map(map).CountKey(Load<u32>(key_address)); }

void ResourceMap::Insert(u32 result, u32 map, u32 value_address) {
  OrderedMapInsertResult& r = *Translate<OrderedMapInsertResult>(result);
  OrderedMap m = Map(map);
  // The key is the word at value_address and the mapped value the word after it.
  u32 node = m.AllocateNode(Load<u32>(value_address), Load<u32>(value_address + 4));
  if (node == 0) {
    // The manager never checks: an empty pool must not have a node written
    // at address 0.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Resource map {:08X}: the node pool {:08X} has no free node; {:08X} not added",
                  map, Translate<ResourceMapObject>(map)->pool.value(), Load<u32>(value_address));
    r.iterator = 0;
    r.inserted = 0;
    return;
  }
  r.iterator = m.InsertEqual(node);
  r.inserted = 1;
}

void ResourceMap::InsertAt(u32 result, u32 map, u32 add_left, u32 parent, u32 node) {
  // Only the low byte of add_left decides the side: 0x100 counts as false, 0x101 as true.
  Store<u32>(result, Map(map).InsertAt((add_left & 0xFF) != 0, parent, node));
}

void ResourceMap::RotateLeft(u32 map, u32 node) { Map(map).RotateLeft(node); }
void ResourceMap::RotateRight(u32 map, u32 node) { Map(map).RotateRight(node); }
void ResourceMap::Clear(u32 map) { Map(map).Clear(); }
void ResourceMap::EraseSubtree(u32 map, u32 node) { Map(map).DestroySubtree(node); }
void ResourceMap::Erase(u32 result, u32 map, u32 iterator) { Store<u32>(result, Map(map).Erase(iterator)); }

void ResourceList::Destroy(u32 list) {
  ResourceListObject& l = *Translate<ResourceListObject>(list);
  u32 head = l.head;
  // The first element must be read before the head is linked to itself, because that cuts the ring
  // off from the head.
  u32 node = Translate<ResourceListNode>(head)->next;
  Translate<ResourceListNode>(head)->next = head;
  Translate<ResourceListNode>(head)->previous = head;
  l.count = 0;
  while (node != head) {
    // The link is read before Give, as the block belongs to the pool afterwards.
    u32 next = Translate<ResourceListNode>(node)->next;
    FixedPool::Give(l.pool, node);
    node = next;
  }
  FixedPool::Give(l.pool, head);
}
