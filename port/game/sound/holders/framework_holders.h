#pragma once

// The framework's two holders: the table of sound-instance records built
// from definitions, and the collection of objects the definitions' element
// ends fill. Both live from the framework set-up to its teardown and give
// nothing back.

#include <type_traits>

#include "port/game/sound/service/pooled_containers.h"
#include "port/generated/default/orvendrake_pch.h"

// A fixed table of record slots; empty slots hold 0.
struct SoundInstanceTable {
  be<u32> slots;     // +0: `capacity` object pointers
  be<s32> count;     // +4: occupied slots
  be<s32> capacity;  // +8
  be<s32> cursor;    // +12
  be<u32> owner;     // +16: the registry

  static constexpr s32 kCapacity = 24;
  // Empty, owned by the registry, with its 24 cleared slots (none when no
  // memory could be had). Answers the table.
  static u32 Construct(u32 table);
  // Into the lowest empty slot: 0. A null object answers 1; so does a full
  // table, after destroying the object (its Destroy(0)).
  static u32 Add(u32 table, u32 object);
};
static_assert(sizeof(SoundInstanceTable) == 20);
static_assert(std::is_trivially_copyable_v<SoundInstanceTable>);
using ObjectSlotTable = SoundInstanceTable;

struct ObjectCollection {
  be<u32> classTable;  // +0
  be<u32> typeNameId;  // +4
  be<u32> identifier;  // +8: of its fixed name
  PooledList members;  // +12
  be<u32> owner;       // +28: the registry
  u8 flag;             // +32: paused, nonzero forwards no update
  u8 unused33[3];

  // Builds the collection in place with an empty member list (no sentinel
  // when no memory could be had). Answers it.
  static u32 Construct(u32 collection);
  // Appends a non-null object to the members.
  static void Add(u32 collection, u32 object);
  // Identifier 0 and the framework base table; the members stay where
  // their memory lives.
  static void Destruct(u32 collection);
  // The class table's operations: Destroy runs the destructor (the memory
  // belongs to the arena or the framework), the per-frame Update calls
  // every member's Update(elapsed) unless the collection is paused (flag
  // nonzero) and answers 0, and the class's empty operation.
  static u32 Destroy(u32 collection, u32 flags);
  static u32 Update(u32 collection, u32 elapsed);
  static void Nothing(u32 collection);

  // The class's name, which gives its type-name identifier, and the
  // collection's fixed name.
  static constexpr char kClassName[] = "ObjectCollection";
  static constexpr char kName[] = "FrameworkObjectCollection";
};
static_assert(sizeof(ObjectCollection) == 36);
static_assert(offsetof(ObjectCollection, owner) == 28);
static_assert(std::is_trivially_copyable_v<ObjectCollection>);
using UpdateGroup = ObjectCollection;

// The collection's class table and its type-name identifier.
u32 ObjectCollectionClassTable();
u32 ObjectCollectionTypeNameId();
