/*
 * Turns the parse events of an entry-table text into records in guest memory. An element start
 * allocates the current entry or item, attribute values fill it or make room for children, and an
 * element end copies the item into the entry's array or puts the entry into a table slot. What
 * must last from one event to the next sits in the reader itself. The text's order therefore
 * matters: a count has to be read before the children it makes room for. A failed allocation
 * leaves address 0, which the later steps test for.
 */
#include "port/game/sound/definitions/entry_table_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/pooled_containers.h"

namespace {

using namespace entry_table;

EntryTableReader& R(u32 reader) { return *Translate<EntryTableReader>(reader); }

// The framework's allocation switch with the caller's alignment: the
// primary arena while the switch is on (nothing without one), else the
// global allocator.
u32 Obtain(u32 size, u16 alignment) {
  // The global allocator is called with the size alone; the caller's alignment reaches only the
  // arena.
  if (ArenaSwitch() == 0) {
    return AllocateMemoryAlt(size);
  }
  const u32 arena = CurrentArena();
  return arena == 0 ? 0 : MemoryArena::Allocate(arena, size, alignment);
}

// Address 0 gives an empty view. The scan for the terminator stops after 0x10000 bytes, so a text
// without one still ends.
std::string_view Text(u32 address) {
  return address != 0 ? std::string_view(Translate<char>(address), strnlen(Translate<char>(address), 0x10000))
                      : std::string_view();
}

// The C library's atoi, without its undefined overflow: out-of-range
// numbers saturate.
s32 ToInteger(std::string_view text) {
  // A view carries no terminator, so the copy supplies the zero that strtoll stops at. Text
  // without a leading number gives 0 ("abc"), and "3000000000" is cut to 2147483647 by the tests
  // below.
  const std::string copy(text);
  errno = 0;
  const long long n = std::strtoll(copy.c_str(), nullptr, 10);
  if (n > std::numeric_limits<s32>::max()) return std::numeric_limits<s32>::max();
  if (n < std::numeric_limits<s32>::min()) return std::numeric_limits<s32>::min();
  return static_cast<s32>(n);
}

f32 ToFloat(std::string_view text) {
  // Parsed as a double and then rounded to single precision, so "0.1" becomes
  // static_cast<f32>(0.1).
  const std::string copy(text);
  return static_cast<f32>(std::strtod(copy.c_str(), nullptr));
}

u32 RecordDestructorEntry(u32 record, u32 flags) { return EntryTableRecord::DeletingDestructor(record, flags); }

const GuestClassTable<1> g_record_class("EntryTableRecord class table", {GUEST_CLASS_ENTRY(RecordDestructorEntry)});

// An entry's position is its slot number, so the unused events need IgnoreEvent to hold their
// places. Attribute names go to the base's StoreChildName, and OnAttributeValue later depends on
// that stored name.
const GuestClassTable<reader_slot::kCount> g_reader_class(
    "EntryTableReader class table",
    {GUEST_CLASS_ENTRY(EntryTableReader::Destruct), GUEST_CLASS_ENTRY(EntryTableReader::OnElementStart),
     GUEST_CLASS_ENTRY(EntryTableReader::IgnoreEvent), GUEST_CLASS_ENTRY(EntryTableReader::OnElementEnd),
     GUEST_CLASS_ENTRY(EntryTableReader::IgnoreEvent), GUEST_CLASS_ENTRY(EntryTableReader::IgnoreEvent),
     GUEST_CLASS_ENTRY(DefinitionReader::StoreChildName), GUEST_CLASS_ENTRY(EntryTableReader::OnAttributeValue)});

void StartEntry(EntryTableReader& r) {
  const u32 record = Obtain(sizeof(EntryTableRecord), 16);
  // Stored even when it is 0: attributes and FinishEntry then skip the entry, rather than writing
  // into the one before.
  r.currentEntry = record;
  // The item array belongs to the entry whose count made it: a new entry
  // starts without one, so an entry without a count attribute cannot write
  // its items over the previous entry's.
  r.itemArray = 0;
  // Until a count attribute is read, OnElementEnd finds no array and no room, and stores no item.
  r.itemCapacity = 0;
  r.itemCount = 0;
  if (record == 0) {
    return;
  }
  EntryTableRecord& e = *Translate<EntryTableRecord>(record);
  e.classTable = EntryTableRecordClassTable();
  e.items = 0;
  e.itemCount = 0;
  e.shape[0] = kShapeC0;
  e.shape[1] = kShapeC1;
  e.shape[2] = kShapeC0;
  for (auto& f : e.zero) {
    f = 0.0f;
  }
  e.firstName = 0;
}

// An item is built in an allocation of its own and copied into the entry's array when its element
// ends. The values set here are what it keeps for attributes the text leaves out.
void StartItem(EntryTableReader& r) {
  const u32 item = Obtain(sizeof(EntryTableItem), 4);
  r.currentItem = item;
  if (item == 0) {
    return;
  }
  EntryTableItem& i = *Translate<EntryTableItem>(item);
  i.integer = 0;
  i.firstId = 0;
  i.secondId = 0;
  i.value = kDefaultItemValue;
}

void CountItems(EntryTableReader& r, std::string_view value) {
  s32 n = ToInteger(value);
  // The record keeps its item count in 16 bits: more items than that could
  // never be counted, so the capacity stops there.
  if (n > EntryTableReader::kMaxItems) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Entry table: entry asks for {} items; {} are kept", n,
                 EntryTableReader::kMaxItems);
    n = EntryTableReader::kMaxItems;
  }
  r.itemCapacity = n;
  // Zero and negative counts leave the array at 0. OnElementEnd has to test that array as well as
  // the capacity, because a capacity of -4 compared as unsigned would be 4294967292.
  r.itemArray = n > 0 ? Obtain(static_cast<u32>(n) * sizeof(EntryTableItem), 4) : 0;
}

void CountTable(EntryTableReader& r, std::string_view value) {
  const s32 n = ToInteger(value);
  // Keeps the number as read, while the reserve below takes its low 16 bits: 65537 is kept here
  // but reserves one slot.
  r.tableCount = n;
  const u32 table = Obtain(sizeof(PooledArray), 4);
  r.table = table;
  if (table == 0) {
    return;
  }
  // Gives Reserve an empty array to start from, with size, capacity and data all 0.
  std::memset(Translate<u8>(table), 0, sizeof(PooledArray));
  PooledArray::Reserve(table, static_cast<s32>(static_cast<u32>(n) & 0xFFFF));
}

void FinishEntry(EntryTableReader& r) {
  const u32 entry = r.currentEntry;
  if (entry != 0) {
    EntryTableRecord& e = *Translate<EntryTableRecord>(entry);
    // The narrowing loses nothing: items are stored only below the capacity, which CountItems
    // holds to 65535.
    e.itemCount = static_cast<u16>(r.itemCount.value());
    e.items = r.itemArray.value();
    if (r.table != 0) {
      PooledArray& table = *Translate<PooledArray>(r.table);
      // The entry takes the first slot whose word is 0, so reserved slots must be zero until they
      // are filled. When none is free, as for a fourth entry in a table of three, the entry is not
      // listed and size stays as it is.
      for (s32 slot = 0; slot < table.capacity; ++slot) {
        const u32 address = table.data + static_cast<u32>(slot) * 4;
        if (Load<u32>(address) == 0) {
          Store<u32>(address, entry);
          table.size = table.size + 1;
          break;
        }
      }
    }
  }
  // Cleared whether or not a slot was found, so the same entry cannot be filed twice.
  r.currentEntry = 0;
  r.itemCount = 0;
}

}  // namespace

u32 EntryTableRecordClassTable() { return g_record_class.address(); }
u32 EntryTableReaderClassTable() { return g_reader_class.address(); }

u32 EntryTableRecord::DeletingDestructor(u32 record, u32 flags) {
  EntryTableRecord& e = *Translate<EntryTableRecord>(record);
  e.items = 0;
  e.itemCount = 0;
  e.classTable = EntryTableRecordClassTable();
  return FinishDeletingDestructor(record, flags);
}

u32 EntryTableReader::Construct(u32 reader, u32 registry) {
  // The base stores the registry and clears every word after it.
  ObjectDefinitionReader::Construct(reader, registry);
  EntryTableReader& r = R(reader);
  // The base construction installs the object reader's class table, so this one must go in after
  // it; otherwise the events would reach that reader's handlers.
  r.base.classTable = EntryTableReaderClassTable();
  return reader;
}

u32 EntryTableReader::Destruct(u32 reader, u32 flags) {
  R(reader).base.classTable = DefinitionReaderClassTable();
  return FinishDeletingDestructor(reader, flags);
}

u32 EntryTableReader::IgnoreEvent(u32 /*reader*/) { return 0; }

// Names are compared exactly, case included. Position is not checked here: a stray item is still
// allocated, and OnElementEnd decides by its parent whether it is stored. The table element makes
// nothing yet, since its count attribute creates the table.
u32 EntryTableReader::OnElementStart(u32 reader, u32 name) {
  EntryTableReader& r = R(reader);
  const std::string_view element = Text(name);
  if (element == kEntryElement) {
    StartEntry(r);
  } else if (element == kItemElement) {
    StartItem(r);
  }
  return 0;
}

u32 EntryTableReader::OnAttributeValue(u32 reader, u32 value) {
  EntryTableReader& r = R(reader);
  const DefinitionReader& b = r.base;
  const std::string_view text = Text(value);
  if (b.IsCurrentElementAndChild(kEntryElement, kIgnoredAttribute)) {
    // nothing
  } else if (b.IsCurrentElementAndChild(kEntryElement, kFirstNameAttribute)) {
    // A null value leaves the name untouched, whereas an empty text is hashed like any other.
    if (r.currentEntry != 0 && value != 0) {
      Translate<EntryTableRecord>(r.currentEntry)->firstName = NameId(text);
    }
  } else if (b.IsCurrentElementAndChild(kEntryElement, kSecondNameAttribute)) {
    if (r.currentEntry != 0 && value != 0) {
      Translate<EntryTableRecord>(r.currentEntry)->secondName = NameId(text);
    }
  } else if (b.IsCurrentElementAndChild(kEntryElement, kCountAttribute)) {
    CountItems(r, text);
  } else if (b.IsCurrentElementAndChild(kTableElement, kCountAttribute)) {
    CountTable(r, text);
  } else if (b.IsCurrentElementAndChild(kItemElement, kIntegerAttribute)) {
    if (r.currentItem != 0) {
      Translate<EntryTableItem>(r.currentItem)->integer = ToInteger(text);
    }
  } else if (b.IsCurrentElementAndChild(kItemElement, kSecondIdAttribute)) {
    if (r.currentItem != 0) {
      Translate<EntryTableItem>(r.currentItem)->secondId = NameId(text);
    }
  } else if (b.IsCurrentElementAndChild(kItemElement, kFirstIdAttribute)) {
    if (r.currentItem != 0) {
      Translate<EntryTableItem>(r.currentItem)->firstId = NameId(text);
    }
  }
  if (b.IsCurrentElementAndChild(kItemElement, kFloatAttribute) && r.currentItem != 0) {
    Translate<EntryTableItem>(r.currentItem)->value = ToFloat(text);
  }
  return 0;
}

u32 EntryTableReader::OnElementEnd(u32 reader) {
  EntryTableReader& r = R(reader);
  const DefinitionReader& b = r.base;
  if (b.IsCurrentElement(kItemElement) && b.IsEnclosingElement(kEntryElement)) {
    // The count test keeps the copy inside the array: with a capacity of 2, items go to offsets 0
    // and 16, and a third is dropped.
    if (r.currentItem != 0 && r.itemArray != 0 && r.itemCount < static_cast<u32>(r.itemCapacity.value())) {
      const u32 slot = r.itemArray + r.itemCount * sizeof(EntryTableItem);
      std::memcpy(Translate<u8>(slot), Translate<u8>(r.currentItem), sizeof(EntryTableItem));
      r.itemCount = r.itemCount + 1;
    }
  } else if (b.IsCurrentElement(kEntryElement) && b.IsEnclosingElement(kTableElement)) {
    FinishEntry(r);
  }
  return 0;
}
