#pragma once

// The UI's loaded definition tables: lists of fixed-size record tables
// sorted by a 32-bit key, linked and unlinked by the chunk handlers and
// searched table by table, newest first; the widget definitions and the
// instance sizes of the widget kinds.

#include "port/game/core/registry/keyed_registry.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/generated/default/orvendrake_pch.h"

// A widget definition (16 bytes).
struct UiWidgetDefinition {
  be<u32> identifier;  // +0: the widget's key
  be<u32> tag;         // +4: four-character kind tag
  be<u32> kindRecord;  // +8: the kind record, laid out per tag
  be<u32> dataSet;     // +12: the UI data set that owns the table, set when linked
};
static_assert(sizeof(UiWidgetDefinition) == 16);

// The group kind's record, as far as the sizing reads it.
inline constexpr u32 kGroupChildCount = 28;
inline constexpr u32 kGroupChildArray = 32;
inline constexpr u32 kGroupKindRecordSize = 36;

// The widget kinds by their four-character tags.
inline constexpr u32 kTagGroup = 0x47524F50;     // GROP
inline constexpr u32 kTagText = 0x54455854;      // TEXT
inline constexpr u32 kTagTexture = 0x54585452;   // TXTR
inline constexpr u32 kTagScissor = 0x53434953;   // SCIS
inline constexpr u32 kTagMessage = 0x4D534742;   // MSGB
inline constexpr u32 kTagParticle = 0x50415254;  // PART
inline constexpr u32 kTagGord = 0x474F5244;      // GORD
inline constexpr u32 kTagHelp = 0x48454C50;      // HELP
inline constexpr u32 kTagGeneric = 0x474E5243;   // GNRC
inline constexpr u32 kTagPointer = 0x504E5452;   // PNTR

// The bytes of a kind record the widget kind of the tag reads and writes
// (its constructor stores what it resolves in the record); 4 for a tag no
// kind has.
inline constexpr u32 UiKindRecordSize(u32 tag) {
  switch (tag) {
    case kTagGroup:
      return kGroupKindRecordSize;
    case kTagText:
      return 68;
    case kTagTexture:
      return 60;
    case kTagScissor:
    case kTagPointer:
      return 8;
    case kTagMessage:
      return 104;
    case kTagParticle:
      return 36;
    case kTagGord:
      return 24;
    case kTagHelp:
      return 16;
    case kTagGeneric:
      return 44;
    default:
      return 4;
  }
}

// The longest chain a search follows, and the deepest nesting of groups the
// sizing accepts; past either the data is broken (a table linked twice, a
// group inside itself).
inline constexpr u32 kMaxUiTableChain = 1024;
inline constexpr u32 kMaxUiGroupNesting = 32;
// The most widgets one sizing visits; past it the groups name their
// children over and over (the work would grow with each level).
inline constexpr u32 kMaxUiSizedWidgets = 4096;

void InitTableList(u32 list);
void PushTableFront(u32 list, u32 table);
// PushTableFront, then marks every definition with the current UI data set.
void LinkWidgetDefinitionTable(u32 list, u32 table);
// The list holder's operations: the holder is the current UI data set and
// its list the value tables (+728).
namespace ListHolder {
// guest 0x824C9588: `entry` goes to the front of the current set's list;
// the first argument plays no part. Without a current set nothing
// happens (reported once).
void PushFront(u32 object, u32 entry);
// guest 0x824C95F0: a table entry that does nothing.
void EmptyOperation(u32 object);
}  // namespace ListHolder

// The scene record hooks: records hung into the current UI data set's
// lists, and its current table. The object they are called on plays no
// part; without a current set they do nothing (reported once, together
// with the list holder's push).
namespace SceneRecordHooks {
inline void LinkFirst(u32 object, u32 record) { ListHolder::PushFront(object, record); }
// The record off the value tables.
void UnlinkFirst(u32 object, u32 record);
// The record onto the widget-definition tables, its entries stamped.
void LinkSecond(u32 object, u32 record);
// The record off the widget-definition tables.
void UnlinkSecond(u32 object, u32 record);
// The current table: the count from the table's first word, the entries
// from its second word on.
void SetTable(u32 object, u32 table);
inline void EmptyOperationA(u32 object) { ListHolder::EmptyOperation(object); }
void EmptyOperationB(u32 object);
}  // namespace SceneRecordHooks

// A table that is not in the list is left alone (LinkedList::Unlink): one
// without a previous table that is not the list's first, the first of
// another list among them.
void UnlinkTable(u32 list, u32 table);

// The static list of 32-byte resource tables (fonts and other resources by
// key), the third and fourth words of the keyed registry's block; searched
// by KeyedRegistry::FindResource.
inline constexpr u32 kUiResourceTableList = KeyedRegistry::kResourceTableList;
void UnlinkResourceTable(u32 table);

struct UiWidgetDefinitionTable {
  // guest 0x8242BBD0: the definition with that identifier, or 0.
  static u32 Find(u32 list, u32 identifier);
};

// guest 0x8242BB18: the 20-byte record with that key of a {count, records}
// table, or 0.
u32 BinarySearchRecords20(u32 table, u32 key);

inline constexpr u32 AlignUp16(u32 value) { return (value + 15) & ~15u; }

// guest 0x8242C308: the instance bytes the widget `identifier` needs in a
// layout's block, its group children included; 0 without a definition,
// and 0 for a group whose nesting or widget count passes the limits (it is
// refused). The context is only passed on.
u32 ComputeWidgetInstanceSize(u32 context, u32 identifier, u32 data_set);
