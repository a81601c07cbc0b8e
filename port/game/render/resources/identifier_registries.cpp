// The identifier registries of loaded records: loaded tables of 16-byte
// entries register in the global identifier map (with their instance lists
// relocated and two hooks told) or in registry C, records in registries A
// and B, and the look-ups by identifier and by name.

#include "port/game/render/resources/identifier_registries.h"

#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/model_file.h"
#include "port/game/script/vm/script_value.h"

namespace {

constexpr u32 kTableHeaderSize = 4;

// Entry i lies at table + 4 + 16 x i, so for a table at 0x1000 entry 2 is at 0x1024. With i equal
// to the count it gives the address just past the table.
u32 EntryAt(u32 table, u32 i) { return table + kTableHeaderSize + i * sizeof(RegistrationEntry); }
RegistrationEntry& Entry(u32 entry) { return *Translate<RegistrationEntry>(entry); }

// A hook word of the image: the function it holds, with its context word.
void CallHook(u32 hook_word, u32 context_word, u32 identifier, u32 entry) {
  // Both words are read at each call, so a hook may be installed or cleared between two entries; a
  // hook word of 0 means that nothing is called.
  if (const u32 hook = Load<u32>(hook_word); hook != 0) {
    GuestCall<void>(hook, Load<u32>(context_word), identifier, entry);
  }
}

}  // namespace

// Finds the block round the table and checks the count word before reading it, then the size that
// count asks for. The four table routines below call it first, so a refused table touches neither
// map nor hook.
bool RegistrationTableFits(u32 table, const char* registry) {
  HoldingAllocation block;
  if (!FindHoldingAllocation(table, &block) || !block.Holds(table, kTableHeaderSize)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "{}: registration table {:08X} lies in no allocation; refused", registry,
                  table);
    return false;
  }
  const u32 count = Load<u32>(table);
  // Computed in 64 bits: a count of 0x10000000 makes the entries 2^32 bytes, which in 32 bits
  // would wrap to 0 and leave a size of 4 that fits.
  const u64 size = kTableHeaderSize + u64{sizeof(RegistrationEntry)} * count;
  if (u64{table} + size > block.end()) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "{}: registration table {:08X} of {} entries needs {} bytes, its {}-byte block at {:08X} holds {}; "
                  "refused",
                  registry, table, count, size, block.size, block.start, block.end() - table);
    return false;
  }
  return true;
}

// guest 0x824D9630
u32 GlobalIdMap::FindByName(u32 name) {
  const u32 length = static_cast<u32>(GuestTextAt(name).size());
  // The hash covers the text without its terminator, and the seed has to be the one the
  // identifiers were made with, or the name is not found.
  return Find(HashNameLookup2(name, length, kNameSeed));
}

// guest 0x824D9848
void GlobalIdMap::RegisterTable(u32 table, u32 base) {
  if (!RegistrationTableFits(table, "GlobalIdMap")) {
    return;
  }
  const OrderedMap map = Map();
  const u32 count = Load<u32>(table);
  // A model file over the table would rewrite identifiers already keyed,
  // and entries not yet read: such a file is refused like a damaged one.
  LoadedRecords held;
  held.Add(table, EntryAt(table, count) - table, "registration table", table);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = EntryAt(table, i);
    RegistrationEntry& e = Entry(entry);
    if (const u32 list = e.object; list != 0) {
      // The result replaces the stored address, so a refused file leaves 0 here and later steps
      // treat the entry as having no object.
      e.object = ModelFile::FixupAfterLoad(list, list, base + e.dataOffset, &held);
    }
    // InsertEqual keeps a node for each entry even where identifiers repeat. The node holds the
    // entry's address and no copy, so the table must stay in memory until it is unregistered.
    map.InsertEqual(map.AllocateNode(e.identifier, entry));
    CallHook(kRegisterHook, kRegisterHookContext, e.identifier, entry);
  }
}

// guest 0x824D9718
void GlobalIdMap::UnregisterTable(u32 table) {
  if (!RegistrationTableFits(table, "GlobalIdMap")) {
    return;
  }
  const OrderedMap map = Map();
  const u32 count = Load<u32>(table);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = EntryAt(table, i);
    const u32 identifier = Entry(entry).identifier;
    // The reverse of registering: the hook runs and the list is walked while the node is still in
    // the map.
    CallHook(kUnregisterHook, kUnregisterHookContext, identifier, entry);
    if (const u32 list = Entry(entry).object; list != 0) {
      InstanceList::ApplyWalkC(list);
    }
    // Erasing moves no other node, so the range's end stays where it is.
    const OrderedMap::Range range = map.EqualRange(identifier);
    // Other tables may share the identifier, so only nodes that hold this very entry go. Erase
    // answers the node after the erased one, which the loop needs because an erased node cannot be
    // followed any further.
    for (u32 node = range.low; node != range.high;) {
      node = map.N(node).value == entry ? map.Erase(node) : map.Next(node);
    }
  }
}

// An in-order walk; the count bounds it, so damaged links end it early.
bool GlobalIdMap::HoldsInstanceList(u32 list) {
  // Entries without an object hold 0, so a search for 0 would otherwise match them.
  if (list == 0) {
    return false;
  }
  const OrderedMap map = Map();
  const u32 head = map.Head();
  if (head == 0) {
    return false;  // not constructed yet: nothing is registered
  }
  u32 node = map.Begin();
  for (u32 seen = 0, count = map.Count(); node != head && seen < count; ++seen, node = map.Next(node)) {
    if (const u32 entry = map.N(node).value; entry != 0 && Entry(entry).object == list) {
      return true;
    }
  }
  return false;
}

// guest 0x824DC1C0
void ObjectTypeRegistryC::RegisterTable(u32 table) {
  if (!RegistrationTableFits(table, "ObjectTypeRegistryC")) {
    return;
  }
  const OrderedMap map = Map();
  const u32 count = Load<u32>(table);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = EntryAt(table, i);
    // InsertNode keeps the entry already there when an identifier repeats, unlike the global map,
    // and neither relocation nor a hook takes place here.
    map.InsertNode(map.AllocateNode(Entry(entry).identifier, entry));
  }
}

// guest 0x824DC0A8
void ObjectTypeRegistryC::UnregisterTable(u32 table) {
  if (!RegistrationTableFits(table, "ObjectTypeRegistryC")) {
    return;
  }
  const OrderedMap map = Map();
  const u32 count = Load<u32>(table);
  for (u32 i = 0; i < count; ++i) {
    // Erases by identifier alone, whichever table's entry the node holds, so a shared identifier
    // disappears for the other table as well.
    map.EraseKey(Entry(EntryAt(table, i)).identifier);
  }
}

void GlobalIdMapAdapter::Register(u32, u32 table, u32, u32 base) { GlobalIdMap::RegisterTable(table, base); }
void GlobalIdMapAdapter::Unregister(u32, u32 table) { GlobalIdMap::UnregisterTable(table); }
void ObjectTypeRegistryAAdapter::Insert(u32, u32 record) { ObjectTypeRegistryA::InsertRecord(record); }
// Passes on the number of nodes erased, 0 for an absent key; the key is given by its address.
u32 ObjectTypeRegistryAAdapter::Erase(u32, u32 key_address) { return ObjectTypeRegistryA::EraseKey(key_address); }
void ObjectTypeRegistryBAdapter::Insert(u32, u32 record) { ObjectTypeRegistryB::InsertRecord(record); }
u32 ObjectTypeRegistryBAdapter::Erase(u32, u32 key_address) { return ObjectTypeRegistryB::EraseKey(key_address); }
void ObjectTypeRegistryCAdapter::Register(u32, u32 table) { ObjectTypeRegistryC::RegisterTable(table); }
void ObjectTypeRegistryCAdapter::Unregister(u32, u32 table) { ObjectTypeRegistryC::UnregisterTable(table); }

// Ties each port function to its guest address, through which code in the image, such as the
// handler tables, reaches it.
GUEST_FUNCTION(0x824D9560, GlobalIdMap::Find);
GUEST_FUNCTION(0x824D9630, GlobalIdMap::FindByName);
GUEST_FUNCTION(0x824D9680, GlobalIdMap::Construct);
GUEST_FUNCTION(0x824D9848, GlobalIdMap::RegisterTable);
GUEST_FUNCTION(0x824D9718, GlobalIdMap::UnregisterTable);
GUEST_FUNCTION(0x824DC788, ObjectTypeRegistryA::Construct);
GUEST_FUNCTION(0x824DC410, ObjectTypeRegistryB::Construct);
GUEST_FUNCTION(0x824DC298, ObjectTypeRegistryC::Construct);
GUEST_FUNCTION(0x824DC818, ObjectTypeRegistryA::Destruct);
GUEST_FUNCTION(0x824DC4A0, ObjectTypeRegistryB::Destruct);
GUEST_FUNCTION(0x824DC328, ObjectTypeRegistryC::Destruct);
GUEST_FUNCTION(0x824DC6D0, ObjectTypeRegistryA::InsertRecord);
GUEST_FUNCTION(0x824DC368, ObjectTypeRegistryB::InsertRecord);
GUEST_FUNCTION(0x824DC6C8, ObjectTypeRegistryA::EraseKey);
GUEST_FUNCTION(0x824DC360, ObjectTypeRegistryB::EraseKey);
GUEST_FUNCTION(0x824DC1C0, ObjectTypeRegistryC::RegisterTable);
GUEST_FUNCTION(0x824DC0A8, ObjectTypeRegistryC::UnregisterTable);
GUEST_FUNCTION(0x824DCBA0, GlobalIdMapAdapter::Register);
GUEST_FUNCTION(0x824DCB98, GlobalIdMapAdapter::Unregister);
GUEST_FUNCTION(0x824DC780, ObjectTypeRegistryAAdapter::Insert);
GUEST_FUNCTION(0x824DC778, ObjectTypeRegistryAAdapter::Erase);
GUEST_FUNCTION(0x824DC868, ObjectTypeRegistryBAdapter::Insert);
GUEST_FUNCTION(0x824DC860, ObjectTypeRegistryBAdapter::Erase);
GUEST_FUNCTION(0x824DC858, ObjectTypeRegistryCAdapter::Register);
GUEST_FUNCTION(0x824DC850, ObjectTypeRegistryCAdapter::Unregister);
