#pragma once

// The reader of entry-table definition texts: a definition reader whose
// events build a table of entries, each with two name identifiers and a
// list of items. The loader constructs it with the object registry's
// address, parses the text and keeps the reader as the loaded data; the
// consumers read the table out of it. Records, items, item arrays and the
// table belong to the loaded resource: the reader never frees them.

#include <string_view>
#include <type_traits>

#include "port/game/sound/definitions/definition_reader.h"
#include "port/generated/default/orvendrake_pch.h"

struct EntryTableItem {
  be<s32> integer;   // +0
  be<u32> firstId;   // +4
  be<u32> secondId;  // +8
  be<f32> value;     // +12
};
static_assert(sizeof(EntryTableItem) == 16);

struct EntryTableRecord {  // 16-byte aligned for its vectors
  be<u32> classTable;      // +0
  be<u32> words[3];        // +4: not set by the reader
  be<u32> items;           // +16: EntryTableItem array
  be<u16> itemCount;       // +20
  u8 further[10];          // +22: not set by the reader
  be<f32> shape[4];        // +32: c0, c1, c0, not set
  be<f32> zero[4];         // +48
  be<u32> firstName;       // +64
  be<u32> secondName;      // +68
  be<u32> tail[2];         // +72: not set by the reader

  // The record class's first operation: clears the item array and count,
  // restores the class table and frees the record with bit 0 of the flags.
  // The items themselves are not released.
  static u32 DeletingDestructor(u32 record, u32 flags);
};
static_assert(sizeof(EntryTableRecord) == 80);
static_assert(offsetof(EntryTableRecord, items) == 16 && offsetof(EntryTableRecord, itemCount) == 20);
static_assert(offsetof(EntryTableRecord, shape) == 32 && offsetof(EntryTableRecord, firstName) == 64);
static_assert(std::is_trivially_copyable_v<EntryTableRecord>);

u32 EntryTableRecordClassTable();

struct EntryTableReader {
  DefinitionReader base;  // +0
  be<u32> registry;       // +1852: the object registry, for the consumers
  u8 flag;                // +1856
  u8 padding[3];
  be<u32> table;         // +1860: PooledArray of finished entries, 0 until counted
  be<s32> tableCount;    // +1864
  be<u32> currentEntry;  // +1868
  be<u32> currentItem;   // +1872
  be<u32> itemArray;     // +1876
  be<s32> itemCapacity;  // +1880
  be<u32> itemCount;     // +1884

  // Items an entry can hold: its record counts them in 16 bits.
  static constexpr s32 kMaxItems = 0xFFFF;

  u32 address() const { return tol::memory::HostToGuest(this); }

  static u32 Construct(u32 reader, u32 registry);
  static u32 Destruct(u32 reader, u32 flags);
  static u32 OnElementStart(u32 reader, u32 name);
  static u32 OnElementEnd(u32 reader);
  static u32 OnAttributeValue(u32 reader, u32 value);
  static u32 IgnoreEvent(u32 reader);
};
static_assert(offsetof(EntryTableReader, registry) == 1852 && offsetof(EntryTableReader, table) == 1860);
static_assert(offsetof(EntryTableReader, itemCount) == 1884 && sizeof(EntryTableReader) == 1888);
static_assert(offsetof(EntryTableReader, registry) == offsetof(ObjectDefinitionReader, registry));
static_assert(sizeof(EntryTableReader) == sizeof(ObjectDefinitionReader));
static_assert(std::is_trivially_copyable_v<EntryTableReader>);

u32 EntryTableReaderClassTable();

// The texts of the elements and attributes, and the constants the records
// and items start with (the game image's; these are the port's).
namespace entry_table {
inline constexpr std::string_view kTableElement = "EntryTable";
inline constexpr std::string_view kEntryElement = "Entry";
inline constexpr std::string_view kItemElement = "Item";
inline constexpr std::string_view kIgnoredElement = "Note";
inline constexpr std::string_view kCountAttribute = "Count";
inline constexpr std::string_view kFirstNameAttribute = "Name";
inline constexpr std::string_view kSecondNameAttribute = "Group";
inline constexpr std::string_view kIgnoredAttribute = "Comment";
inline constexpr std::string_view kIntegerAttribute = "Index";
inline constexpr std::string_view kFirstIdAttribute = "Id";
inline constexpr std::string_view kSecondIdAttribute = "Target";
inline constexpr std::string_view kFloatAttribute = "Value";
inline constexpr f32 kShapeC0 = 1.0f;
inline constexpr f32 kShapeC1 = 0.5f;
inline constexpr f32 kDefaultItemValue = 1.0f;
}  // namespace entry_table
