/*
 * Implements two holders of guest objects: a fixed-capacity table of slots and a named collection
 * kept as a linked list. The table takes an object into its first free slot or destroys it when
 * there is none. The collection appends objects and passes each update on to them in list order,
 * through their class tables. Both must be constructed before use, and both record the object
 * registry's instance as their owner.
 */
#include "port/game/sound/holders/framework_holders.h"

#include <array>

#include "kit/core/guest_thread.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

constexpr u32 kClassTableSlots = 3;
std::array<be<u32>, kClassTableSlots> MakeClassTable() {
  // Slot constants are byte offsets, hence the division by 4 to get an index. The entries are
  // guest addresses, bound to the methods by the GUEST_FUNCTION lines below.
  std::array<be<u32>, kClassTableSlots> slots{};
  slots[framework_slot::kDestroy / 4] = a::kObjectCollectionDestroy;
  slots[framework_slot::kUpdate / 4] = a::kObjectCollectionUpdate;
  slots[2] = a::kObjectCollectionNothing;
  return slots;
}
GuestGlobal<std::array<be<u32>, kClassTableSlots>> g_class_table("ObjectCollection class table", MakeClassTable());

std::array<char, sizeof(ObjectCollection::kName)> NameText() {
  std::array<char, sizeof(ObjectCollection::kName)> text{};
  // Runs over the whole array, so the terminator is copied with the text.
  for (u32 i = 0; i < text.size(); ++i) {
    text[i] = ObjectCollection::kName[i];
  }
  return text;
}
GuestGlobal<std::array<char, sizeof(ObjectCollection::kName)>> g_name("ObjectCollection name", NameText());

SoundInstanceTable& Table(u32 table) { return *Translate<SoundInstanceTable>(table); }
ObjectCollection& Collection(u32 collection) { return *Translate<ObjectCollection>(collection); }

}  // namespace

u32 ObjectCollectionClassTable() { return g_class_table.address(); }
u32 ObjectCollectionTypeNameId() { return NameId(ObjectCollection::kClassName); }

// guest 0x823DA8B0
u32 SoundInstanceTable::Construct(u32 table) {
  SoundInstanceTable& t = Table(table);
  // Everything is zero before the allocation is tried. If it fails, the capacity stays 0 and Add
  // treats the table as full.
  t.slots = 0;
  t.count = 0;
  t.capacity = 0;
  t.cursor = 0;
  t.owner = ObjectRegistry::Instance();
  const u32 slots = AllocateFrameworkMemory(kCapacity * 4);
  if (slots != 0) {
    tol::memory::Fill(slots, 0, kCapacity * 4);
    t.slots = slots;
    t.capacity = kCapacity;
  }
  return table;
}
GUEST_FUNCTION(0x823DA8B0, SoundInstanceTable::Construct);

// Answers 0 only when the object was stored. On 1 the caller must not use the object again, as it
// was either null or has been sent its destroy operation.
u32 SoundInstanceTable::Add(u32 table, u32 object) {
  if (object == 0) {
    return 1;
  }
  SoundInstanceTable& t = Table(table);
  // Takes the lowest empty slot, so a gap is filled before the slots after it: with slots 0 and 2
  // in use, the next object goes into slot 1.
  for (s32 i = 0; t.slots != 0u && i < t.capacity; ++i) {
    const u32 slot = t.slots + static_cast<u32>(i) * 4;
    if (Load<u32>(slot) == 0) {
      Store<u32>(slot, object);
      t.count = t.count + 1;
      return 0;
    }
  }
  // The caller gives the object up: the table takes its end with it.
  GuestVirtualCall<u32>(object, framework_slot::kDestroy, 0u);
  return 1;
}

// guest 0x823DA708
u32 ObjectCollection::Construct(u32 collection) {
  ObjectCollection& c = Collection(collection);
  // The object is set up as a plain named object first, so SetName runs on a valid base. The
  // collection's own class table and type-name identifier replace the base's afterwards.
  c.classTable = kNamedObjectClassTable;
  c.typeNameId = Load<u32>(kNamedObjectTypeWord);
  NamedObject::SetName(collection, g_name.address(), 1);
  c.classTable = ObjectCollectionClassTable();
  PooledList::Init(collection + offsetof(ObjectCollection, members));
  c.owner = ObjectRegistry::Instance();
  c.flag = 0;
  c.typeNameId = ObjectCollectionTypeNameId();
  return collection;
}
GUEST_FUNCTION(0x823DA708, ObjectCollection::Construct);

void ObjectCollection::Add(u32 collection, u32 object) {
  if (object == 0) {
    return;
  }
  // The list takes a pointer to the value, so the object's address is passed through a guest stack
  // slot.
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), object);
  PooledList::PushBack(collection + offsetof(ObjectCollection, members), frame.address());
}

// Turns the object back into a plain, unnamed base object. The member list is not touched here,
// and the members are not destroyed.
void ObjectCollection::Destruct(u32 collection) {
  ObjectCollection& c = Collection(collection);
  c.identifier = 0;
  c.classTable = kNamedObjectClassTable;
}

// Ignores the flags and releases no memory; the address is handed back to the caller.
u32 ObjectCollection::Destroy(u32 collection, u32 /*flags*/) {
  Destruct(collection);
  return collection;
}
GUEST_FUNCTION(a::kObjectCollectionDestroy, ObjectCollection::Destroy);

u32 ObjectCollection::Update(u32 collection, u32 elapsed) {
  ObjectCollection& c = Collection(collection);
  // A nonzero flag holds back the whole update: no member is called and the list's cursors stay as
  // they were.
  if (c.flag != 0) {
    return 0;
  }
  // The walk keeps the list's cursors on the sentinel's chain as it goes.
  PooledList& members = c.members;
  members.cursor = members.sentinel;
  members.previous = members.sentinel;
  if (members.sentinel == 0u) {
    return 0;
  }
  for (u32 node = Translate<PooledListNode>(members.sentinel)->next; node != 0;) {
    // The cursors trail the walk by one node: after members A and B, the cursor is on B's node and
    // previous on A's.
    members.previous = members.cursor;
    members.cursor = node;
    const PooledListNode& n = *Translate<PooledListNode>(node);
    // Read before the member is called, so the walk does not depend on this node's link once the
    // member's update has run.
    const u32 next = n.next;
    if (const u32 object = n.value; object != 0) {
      GuestVirtualCall<u32>(object, framework_slot::kUpdate, elapsed);
    }
    node = next;
  }
  return 0;
}
GUEST_FUNCTION(a::kObjectCollectionUpdate, ObjectCollection::Update);

void ObjectCollection::Nothing(u32 /*collection*/) {}
GUEST_FUNCTION(a::kObjectCollectionNothing, ObjectCollection::Nothing);
