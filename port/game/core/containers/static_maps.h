#pragma once

// The game's static ordered maps. Each lies at a fixed address of the game's
// data and has its own copy of every operation it uses, bound to it: the
// copies take no map argument. Results that are an iterator or an
// (iterator, inserted) pair go to a record the caller passes first.

#include "port/game/core/containers/ordered_map.h"

template <u32 Address, const OrderedMapLayout* Layout>
class StaticOrderedMap {
 public:
  static constexpr u32 kAddress = Address;
  static OrderedMap Map() { return OrderedMap(Address, *Layout); }

  // The global initialiser's step before main: count 0 and a new empty head.
  static void Construct() { Map().Construct(); }

 protected:
  static void WritePair(u32 result, u32 iterator, bool inserted) {
    OrderedMapInsertResult& r = *Translate<OrderedMapInsertResult>(result);
    r.iterator = iterator;
    r.inserted = inserted ? 1 : 0;
  }

  // Writes the element with the key at `key_address`, or the head.
  static void Find(u32 result, u32 key_address) { Store<u32>(result, Map().Find(Load<u32>(key_address))); }
  static u32 Count(u32 key_address) { return Map().CountKey(Load<u32>(key_address)); }

  static void InsertAt(u32 result, u32 add_left, u32 parent, u32 node) {
    Store<u32>(result, Map().InsertAt((add_left & 0xFF) != 0, parent, node));
  }
  // A prepared node with unique keys; a present key releases the node.
  static void InsertNode(u32 result, u32 node) {
    OrderedMap::Inserted r = Map().InsertNode(node);
    WritePair(result, r.iterator, r.inserted);
  }
  static void InsertWithHint(u32 result, u32 hint, u32 node) { Store<u32>(result, Map().InsertWithHint(hint, node)); }
  // Allocates a node for the {key, mapped words} at `value_address`.
  static u32 NodeFor(u32 value_address) {
    return Map().AllocateNode(Load<u32>(value_address), Load<u32>(value_address + 4),
                              Layout->mappedWords > 1 ? Load<u32>(value_address + 8) : 0);
  }
  // Unique keys.
  static void InsertValue(u32 result, u32 value_address) { InsertNode(result, NodeFor(value_address)); }
  // Equal keys allowed: always inserts.
  static void InsertEqualValue(u32 result, u32 value_address) {
    WritePair(result, Map().InsertEqual(NodeFor(value_address)), true);
  }
  // The address of the key's mapped word, inserting the key with 0 when absent.
  static u32 GetOrInsert(u32 key_address) {
    OrderedMap map = Map();
    u32 key = Load<u32>(key_address);
    u32 found = map.LowerBound(key);
    if (found != map.Head() && !(key < map.Key(found))) {
      return found + offsetof(OrderedMapNode, value);
    }
    u32 node = map.AllocateNode(key, 0);
    map.InsertWithHint(found, node);
    return node + offsetof(OrderedMapNode, value);
  }

  static void RotateLeft(u32 node) { Map().RotateLeft(node); }
  static void RotateRight(u32 node) { Map().RotateRight(node); }
  static void Erase(u32 result, u32 iterator) { Store<u32>(result, Map().Erase(iterator)); }
  static void EraseRange(u32 result, u32 first, u32 last) { Store<u32>(result, Map().EraseRange(first, last)); }
  static u32 EraseKey(u32 key_address) { return Map().EraseKey(Load<u32>(key_address)); }
  static void Clear() { Map().Clear(); }
  static void FreeHeadNode() { Map().FreeHeadNode(); }
  static void Destroy() { Map().Destroy(); }
  // The map argument is not read.
  static void DestroySubtree(u32 /*map*/, u32 node) { Map().DestroySubtree(node); }
};

// Asset chunk handlers by four-character code.
struct AssetChunkRegistry : StaticOrderedMap<0x83082BA8, &kWordMapLayout> {
  using StaticOrderedMap::Destroy;
  using StaticOrderedMap::Erase;
  using StaticOrderedMap::Find;
  using StaticOrderedMap::FreeHeadNode;
  using StaticOrderedMap::InsertAt;
  using StaticOrderedMap::InsertNode;
  using StaticOrderedMap::InsertValue;
  using StaticOrderedMap::RotateLeft;
  using StaticOrderedMap::RotateRight;
};
// The name the container code gives the same map and its operations.
using IntMap = AssetChunkRegistry;

// Scene chunk handlers by four-character code.
struct SceneChunkHandlerMap : StaticOrderedMap<0x83081810, &kWordMapLayout> {
  using StaticOrderedMap::Destroy;
  using StaticOrderedMap::Erase;
  using StaticOrderedMap::FreeHeadNode;
  using StaticOrderedMap::GetOrInsert;
  using StaticOrderedMap::InsertAt;
  using StaticOrderedMap::InsertNode;
  using StaticOrderedMap::InsertWithHint;
  using StaticOrderedMap::RotateLeft;
  using StaticOrderedMap::RotateRight;
};
// The name of the scene chunk reader's code for the same map.
using SceneDataChunkRegistry = SceneChunkHandlerMap;

// The script-running bridge's registries of objects by their first word;
// their users destroy them at exit with EraseRange over the whole map and
// FreeHeadNode.
struct ObjectTypeRegistryA : StaticOrderedMap<0x83081820, &kWordMapLayout> {
  using StaticOrderedMap::Erase;
  using StaticOrderedMap::EraseKey;
  using StaticOrderedMap::EraseRange;
  using StaticOrderedMap::FreeHeadNode;
  using StaticOrderedMap::InsertAt;
  using StaticOrderedMap::InsertNode;
  using StaticOrderedMap::RotateLeft;
  using StaticOrderedMap::RotateRight;
};

struct ObjectTypeRegistryB : StaticOrderedMap<0x8308185C, &kWordMapLayout> {
  using StaticOrderedMap::Erase;
  using StaticOrderedMap::EraseKey;
  using StaticOrderedMap::EraseRange;
  using StaticOrderedMap::FreeHeadNode;
  using StaticOrderedMap::InsertAt;
  using StaticOrderedMap::InsertNode;
  using StaticOrderedMap::RotateLeft;
  using StaticOrderedMap::RotateRight;
};

// Keyed by the first word of each 16-byte entry of a registered table.
struct ObjectTypeRegistryC : StaticOrderedMap<0x8308186C, &kWordMapLayout> {
  using StaticOrderedMap::Erase;
  using StaticOrderedMap::EraseRange;
  using StaticOrderedMap::FreeHeadNode;
  using StaticOrderedMap::InsertAt;
  using StaticOrderedMap::InsertNode;
  using StaticOrderedMap::RotateLeft;
  using StaticOrderedMap::RotateRight;
};

// Identifiers to two words, equal keys allowed; 28-byte nodes.
struct GlobalIdMap : StaticOrderedMap<0x8308184C, &kPairMapLayout> {
  using StaticOrderedMap::Count;
  using StaticOrderedMap::Destroy;
  using StaticOrderedMap::DestroySubtree;
  using StaticOrderedMap::Erase;
  using StaticOrderedMap::FreeHeadNode;
  using StaticOrderedMap::InsertAt;
  using StaticOrderedMap::RotateLeft;
  using StaticOrderedMap::RotateRight;
  // Always inserts; an equal key goes after the present ones.
  static void Insert(u32 result, u32 value_address) { InsertEqualValue(result, value_address); }
  // The in-order step over 28-byte nodes, in place.
  static void IncrementIterator(u32 iterator) { Store<u32>(iterator, Map().Next(Load<u32>(iterator))); }
  // The first value word of the first element with the identifier, 0 when
  // the map holds none; inserts nothing.
  static u32 FindValue(u32 identifier) {
    OrderedMap map = Map();
    const u32 found = map.LowerBound(identifier);
    return map.CountKey(identifier) != 0 ? Load<u32>(found + offsetof(OrderedMapNode, value)) : 0;
  }
};

// The renderer's standard vertex layouts by identifier.
struct VertexLayoutMap : StaticOrderedMap<0x8315AFC0, &kWordMapLayout> {
  using StaticOrderedMap::Clear;
  using StaticOrderedMap::Destroy;
  using StaticOrderedMap::Erase;
  using StaticOrderedMap::FreeHeadNode;
  using StaticOrderedMap::InsertAt;
  using StaticOrderedMap::InsertNode;
  using StaticOrderedMap::RotateLeft;
  using StaticOrderedMap::RotateRight;
  static void Insert(u32 result, u32 value_address) { InsertValue(result, value_address); }
};

// The release of a subtree of 24-byte nodes through allocator A; the map
// argument is not read.
struct ObjectTypeRegistry {
  static void DestroySubtree(u32 map, u32 node);
};
