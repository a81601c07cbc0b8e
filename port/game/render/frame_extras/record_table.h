#pragma once

// Named-record tables: data files of named records, each holding named
// sub-records of typed values. The reader opens one in place in the loaded
// data and turns its stored offsets into addresses.
//
// The stored layout (all words big-endian u32, offsets from the table's
// first byte, every structure on a 4-byte boundary):
//
//   table       +0 state (0: offsets stored, 1: relocated), +4 record count
//               R, then R entries {name identifier, record offset}
//   record      +0 sub-record count S, then S sub-record offsets
//   sub-record  +0 value-table offset, +4 identifier
//   value table +0 entry count N, then N 12-byte entries {identifier, type
//               identifier, value word}; the value word of a text-typed
//               entry is the offset of its 0-terminated text
//
// Relocation rewrites the offsets as addresses and sets the state to 1, so
// a table that is opened twice is relocated once.

#include <string_view>

#include "port/game/core/memory/loaded_block.h"
#include "port/generated/default/orvendrake_pch.h"

// The value types' names (the game image's texts, of lengths 5, 6, 3, 4).
inline constexpr std::string_view kRecordValueTypeNames[4] = {"FLOAT", "STRING", "INT", "BOOL"};
// The type whose value words are texts, which relocation turns into addresses.
inline constexpr u32 kRecordTextType = 1;
// The record FindMainRecord looks for (the game image's 20-character name).
inline constexpr std::string_view kMainRecordName = "PostProcessingParams";
static_assert(kMainRecordName.size() == 20);

struct RecordTableReader {
  be<u32> data;        // +0: the table, 0 when none is open
  be<u32> relocated;   // +4: 1 once the table's offsets are addresses
  be<u32> typeIds[4];  // +8: identifiers of the value types' names

  static void Init(RecordTableReader* reader);
};
static_assert(sizeof(RecordTableReader) == 24);

struct NamedValueEntry {
  be<u32> identifier;
  be<u32> type;
  be<u32> value;
};
static_assert(sizeof(NamedValueEntry) == 12);

struct RecordTable {
  static constexpr u32 kStateOffsets = 0;
  static constexpr u32 kStateRelocated = 1;

  // Relocates the reader's table inside the allocation that holds it.
  // False, with nothing written, when the data is 0 or no allocation holds
  // it, or when a count or an offset leads outside it.
  static bool Relocate(RecordTableReader* reader);
  // The same inside the given bounds.
  static bool RelocateWithin(RecordTableReader* reader, const HoldingAllocation& bounds);
  // The record named by kMainRecordName, or 0 (also when not relocated).
  static u32 FindMainRecord(const RecordTableReader* reader);
  // The record with the name identifier, or 0.
  static u32 FindRecord(const RecordTableReader* reader, u32 identifier);
  // The sub-record of a relocated record with the identifier, or 0.
  static u32 FindSubRecord(u32 record, u32 identifier);
};

struct NamedValueTable {
  // The entry of a relocated sub-record's value table with the identifier,
  // or 0.
  static const NamedValueEntry* Find(u32 sub_record, u32 identifier);
};
