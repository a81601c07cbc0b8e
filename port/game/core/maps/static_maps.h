#pragma once

// The game's static ordered maps. Each lies at a fixed address of the game's
// data and has its own copy of every operation it uses, bound to it: the
// copies take no map argument. Results that are an iterator or an
// (iterator, inserted) pair go to a record the caller passes first.

#include "port/game/core/maps/ordered_map.h"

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

// The identifier registries of loaded records, beside the maps the rest of
// the engine keeps. The operations that register and unregister loaded
// tables, insert and erase records and answer look-ups by name live with
// the script-running bridge (script/bridge/identifier_registries.cpp).

// A loaded registration table: an entry count, then that many 16-byte
// entries.
struct RegistrationEntry {
  be<u32> identifier;  // +0: the key
  be<u32> name;        // +4: the entry's name text, from the file's start
  be<u32> object;      // +8: an instance list of the render code, or 0
  be<u32> dataOffset;  // +12: from the load base
};
static_assert(sizeof(RegistrationEntry) == 16 && offsetof(RegistrationEntry, object) == 8);

// The registries' shared steps: a node for a record keyed by its first
// word (an allocation that fails is the out-of-memory error; a key already
// present keeps its node), and the destructor's erase of the whole map and
// release of the head.
inline void InsertRecordInto(const OrderedMap& map, u32 record) {
  map.InsertNode(map.AllocateNode(Load<u32>(record), record));
}
inline void DestructMap(const OrderedMap& map) {
  map.EraseRange(map.Begin(), map.Head());
  map.FreeHeadNode();
}

// Registries of objects by their first word; their users destroy them at
// exit with EraseRange over the whole map and FreeHeadNode.
struct ObjectTypeRegistryA : StaticOrderedMap<0x83081820, &kWordMapLayout> {
  using StaticOrderedMap::Erase;
  using StaticOrderedMap::EraseKey;
  using StaticOrderedMap::EraseRange;
  using StaticOrderedMap::FreeHeadNode;
  using StaticOrderedMap::InsertAt;
  using StaticOrderedMap::InsertNode;
  using StaticOrderedMap::RotateLeft;
  using StaticOrderedMap::RotateRight;
  // guest 0x824DC6D0: a node {the record's first word, the record}.
  static void InsertRecord(u32 record) { InsertRecordInto(Map(), record); }
  // guest 0x824DC818: every node erased, then the head node freed.
  static void Destruct() { DestructMap(Map()); }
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
  // guest 0x824DC368
  static void InsertRecord(u32 record) { InsertRecordInto(Map(), record); }
  // guest 0x824DC4A0
  static void Destruct() { DestructMap(Map()); }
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
  // guest 0x824DC1C0: a node {identifier, entry} per entry.
  static void RegisterTable(u32 table);
  // guest 0x824DC0A8: every node of each entry's identifier, whoever
  // registered it.
  static void UnregisterTable(u32 table);
  // guest 0x824DC328
  static void Destruct() { DestructMap(Map()); }
};

// Identifiers to two words, equal keys allowed; 28-byte nodes. Loaded
// tables register their entries here: the value is the entry's address.
struct GlobalIdMap : StaticOrderedMap<0x8308184C, &kPairMapLayout> {
  // Functions called after each entry is registered and before each is
  // unregistered, with (context word, identifier, entry); 0 for none.
  static constexpr u32 kRegisterHook = 0x8267CF54;
  static constexpr u32 kUnregisterHook = 0x8267CF58;
  static constexpr u32 kRegisterHookContext = 0x82663F1C;
  static constexpr u32 kUnregisterHookContext = 0x82663F18;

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

  // guest 0x824D9560
  // The first value word of the first element with the identifier, 0 when
  // the map holds none; inserts nothing. One descent: the first element
  // whose key is not below the identifier is the first of its range.
  static u32 Find(u32 identifier) {
    const u32 head = Load<u32>(kAddress + offsetof(OrderedMapObject, head));
    u32 found = head;
    for (u32 node = Load<u32>(head + offsetof(OrderedMapNode, parent)); node != head;) {
      const OrderedMapNode& n = *Translate<OrderedMapNode>(node);
      if (n.key < identifier) {
        node = n.right;
      } else {
        found = node;
        node = n.left;
      }
    }
    if (found == head || identifier < Translate<OrderedMapNode>(found)->key) {
      return 0;
    }
    return Translate<OrderedMapNode>(found)->value;
  }
  // The name the first users of the map gave the same look-up.
  static u32 FindValue(u32 identifier) { return Find(identifier); }
  // guest 0x824D9630
  // Find with the identifier of a zero-terminated name.
  static u32 FindByName(u32 name);
  // guest 0x824D9848
  // Relocates each entry's instance list, registers the entry under its
  // identifier and calls the register hook, entry by entry.
  static void RegisterTable(u32 table, u32 base);
  // guest 0x824D9718
  // Calls the unregister hook, walks the entry's instance list and erases
  // the entry's own node, entry by entry; nodes of the same identifier that
  // other tables registered stay.
  static void UnregisterTable(u32 table);
  // Whether an entry of a registered table holds `list` as its instance
  // list: the check before a word from outside (a script's argument) is
  // walked as one. 0 is never held.
  static bool HoldsInstanceList(u32 list);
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
