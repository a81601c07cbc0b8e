#pragma once

// The resource manager's map from name identifier to resource entry and its
// list of entries, both members of the manager. Their nodes come from fixed
// pools that the manager carves from its own storage, so registering a
// resource never calls the allocator. The map allows equal keys. Every
// operation takes the map or the list.

#include <type_traits>

#include "port/game/core/maps/ordered_map.h"

// {a word no operation touches, head, count, node pool, a copy of the pool
// address these operations do not use}.
struct ResourceMapObject {
  be<u32> unused;    // +0
  be<u32> head;      // +4
  be<u32> count;     // +8
  be<u32> pool;      // +12
  be<u32> poolCopy;  // +16
};
static_assert(sizeof(ResourceMapObject) == 20 && offsetof(ResourceMapObject, pool) == 12);

// {head, count, node pool, copy of the pool address}; the head closes the ring.
struct ResourceListObject {
  be<u32> head;      // +0
  be<u32> count;     // +4
  be<u32> pool;      // +8
  be<u32> poolCopy;  // +12
};
static_assert(sizeof(ResourceListObject) == 16 && offsetof(ResourceListObject, pool) == 8);

struct ResourceListNode {
  be<u32> next;      // +0
  be<u32> previous;  // +4
  be<u32> value;     // +8
};
static_assert(sizeof(ResourceListNode) == 12);
static_assert(std::is_trivially_copyable_v<ResourceListNode>);

struct ResourceMap {
  static OrderedMap Map(u32 map) { return OrderedMap(map, kWordMapLayout, MapNodeSource::kMapPool); }

  // Writes the first element with the key, or the head.
  static void Find(u32 result, u32 map, u32 key_address);
  static u32 Count(u32 map, u32 key_address);
  // Always inserts {key, value}; an equal key goes after the present ones.
  // Writes the new element and 1; a pool without a free block gives no node,
  // which is written as iterator 0 and 0.
  static void Insert(u32 result, u32 map, u32 value_address);
  static void InsertAt(u32 result, u32 map, u32 add_left, u32 parent, u32 node);
  static void RotateLeft(u32 map, u32 node);
  static void RotateRight(u32 map, u32 node);
  // Every element node goes back to the pool; the head stays.
  static void Clear(u32 map);
  static void EraseSubtree(u32 map, u32 node);
  // Writes the successor; the end position is the out-of-range error.
  static void Erase(u32 result, u32 map, u32 iterator);
};

struct ResourceList {
  // Every node, then the head, goes back to the list's pool.
  static void Destroy(u32 list);
};
