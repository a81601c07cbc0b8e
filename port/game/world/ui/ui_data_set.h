#pragma once

// The UI data set: the chunk read-state record of a loaded UI package, as
// the UI code names its fields. The package's chunk handlers register what
// they build into the set that CurrentUiDataSet designates while the
// package's chunk streams are published.

#include <type_traits>

#include "port/game/world/ui/chunk_read_state.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "port/generated/default/orvendrake_pch.h"

// A list of loaded tables, newest first.
struct UiTableList {
  be<u32> first;  // +0
  be<u32> last;   // +4
};
static_assert(sizeof(UiTableList) == 8);

// The header every loaded record table opens with; the records follow.
struct UiTable {
  be<u32> next;      // +0: the next older table
  be<u32> previous;  // +4: the next newer table
  be<s32> count;     // +8: 0 or below: no records
};
static_assert(sizeof(UiTable) == 12);
inline constexpr u32 kUiTableRecords = 12;

// A table of 20-byte records {u32 key, ...} sorted by key.
struct UiRecordTable {
  be<s32> count;    // +0
  be<u32> records;  // +4
};
static_assert(sizeof(UiRecordTable) == 8);

// One unpacked block of a packed resource.
struct UiBlockSlot {
  be<u32> address;  // +0: 0 when absent
  be<u32> size;     // +4
  be<u32> unused;   // +8
};
static_assert(sizeof(UiBlockSlot) == 12);

struct UiDataSet {
  u8 publishing;                  // +0: set when publication starts
  u8 published;                   // +1: set when it has finished
  u8 kept[2];                     // +2
  UiBlockSlot blocks[6];          // +4
  u8 keptArea[600];               // +76
  UiTextureIndex textureIndex;    // +676
  be<u32> keptWord;               // +724
  UiTableList valueTables;        // +728: {key, value} tables (texts), BinarySearchTableChain
  UiRecordTable keyTracks;        // +736: the 20-byte records of the widgets' key tracks
  UiTableList widgetDefinitions;  // +744: 16-byte widget definitions
};
static_assert(sizeof(UiDataSet) == sizeof(ChunkReadState));
static_assert(offsetof(UiDataSet, blocks) == 4 && offsetof(UiDataSet, textureIndex) == 676);
static_assert(offsetof(UiDataSet, valueTables) == 728 && offsetof(UiDataSet, keyTracks) == 736);
static_assert(offsetof(UiDataSet, widgetDefinitions) == 744);
static_assert(std::is_trivially_copyable_v<UiDataSet>);

// The UI data set that chunk handlers register into, 0 outside a
// publication or an unload.
GuestGlobal<be<u32>>& CurrentUiDataSet();

inline UiDataSet& DataSetAt(u32 address) { return *Translate<UiDataSet>(address); }
